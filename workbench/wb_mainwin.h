// The workbench's main window: one tab per open file, the File, Tools and Help menus,
// drag and drop of files, a status bar.
#pragma once

#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

#include "formats/bm_formats.h"
#include "workbench/wb_files.h"

class QAction;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QStackedWidget;
class QTabWidget;
class QUndoGroup;
class QUrl;

namespace velt {

class TCustGUIProps;
class TWbProgress;
class TWbView;

// The About text of the customisation: caption, "Version <project version>" (what velt
// --version prints), the final message (its "\n" turned into
// line breaks) and the two links as "text: URL" lines where given.
std::string AboutText(const TCustGUIProps& props);

// Makes dir the working directory: WorkDir (with separator), the registry value
// "WorkDir", its standard subdirectories and the palette list. False when dir is not a
// writable directory (nothing changes then).
bool ApplyWorkingDirectory(const std::string& dir);

class TFrmWorkbench : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmWorkbench(QWidget* parent = nullptr);
    ~TFrmWorkbench() override;

    // Opens a file in a new tab (the tab of an already open file is brought forward): the
    // file is read off the GUI thread, the tab comes when it has been read (OpeningEnded
    // follows either way). False when it is refused at once (missing, not a file the
    // workbench shows); failures are reported to the user.
    bool OpenFile(const std::string& path);
    // Files still being read.
    int Opening() const { return FOpening; }
    // Adds a view as a new tab and shows it.
    void AddView(TWbView* view);
    // The view of the current tab (nullptr when none) and of tab i.
    TWbView* CurrentView() const;
    TWbView* View(int i) const;
    int ViewCount() const;
    // Closes tab i, asking about unsaved edits first; false when the user keeps it.
    bool CloseTab(int i);

    // Handlers of the menu items.
    void ActOpenClick();
    void ActSaveAsClick();
    void ActExportCsvClick();
    void ActColorMapsClick();
    void ActWorkDirClick();
    void ActUpdateClick();
    void ActAboutClick();
    // Saves the view to a file the user chooses; false when cancelled or failed.
    bool SaveViewAs(TWbView* view);

    // Opens the local files among dropped URLs; the number opened.
    int OpenDroppedUrls(const QList<QUrl>& urls);

    // The recent files as the File menu and the start page list them.
    void FillRecentMenu();
    // The application's name as the title shows it ("Veltrano", or the maker's caption).
    QString AppTitle() const;

signals:
    // The palette files of the working directory may have changed.
    void ColorMapsChanged();
    // The reading of a file OpenFile started has ended (opened, failed or cancelled).
    void OpeningEnded();

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // The controls (tests find them by their object names).
    QTabWidget* Tabs = nullptr;
    // Shown while no tab is open: the recent files and the samples, each opened by a
    // double-click or Enter.
    QWidget* StartPage = nullptr;
    QListWidget* LstRecent = nullptr;
    QListWidget* LstSamples = nullptr;
    QLabel* LblStatus = nullptr;
    QMenu* MenFile = nullptr;
    QMenu* MenRecent = nullptr;
    QMenu* MenEdit = nullptr;
    QMenu* MenTools = nullptr;
    QMenu* MenHelp = nullptr;
    QAction* ActOpen = nullptr;
    QAction* ActSaveAs = nullptr;
    QAction* ActExportCsv = nullptr;
    QAction* ActCloseTab = nullptr;
    QAction* ActQuit = nullptr;
    // Undo and Redo of the current view's edits (its undo stack in FUndoGroup).
    QAction* ActUndo = nullptr;
    QAction* ActRedo = nullptr;
    QAction* ActColorMaps = nullptr;
    QAction* ActWorkDir = nullptr;
    QAction* ActUpdate = nullptr;
    QAction* ActAbout = nullptr;

    QStackedWidget* FPages = nullptr;
    QUndoGroup* FUndoGroup = nullptr;
    int FOpening = 0;
    // The file goes to the front of the recent files (menu, start page, registry).
    void RememberFile(const std::string& abs);
    void CreateMenus();
    void CreateStartPage();
    void FillSamples();
    void UpdateActions();
    void ReportOpened(const std::string& path, TDataFileKind kind);
};

}  // namespace velt

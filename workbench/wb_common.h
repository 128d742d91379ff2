// Shared pieces of the workbench: text conversion, translated texts, the user's file
// questions and error messages, and the base class of the views that show one open file.
#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QRadioButton;

class QUndoStack;

namespace velt {

// UTF-8 std::string <-> QString.
inline QString QStr(const std::string& s) { return QString::fromStdString(s); }
inline std::string StdStr(const QString& s) { return s.toStdString(); }
// A translated interface text as a QString (see startup/commdata_lang.h).
QString TrQ(const std::string& key, const std::vector<std::string>& params = {});

// Tells the user that something failed with a file: the file and the reason, in an error
// dialog of the suite (answered by the presenter, so tests see it).
void ShowFileError(const std::string& key, const std::string& file, const std::string& reason);

// Asks for a file to open (through the modal presenter, so tests answer it); false when
// cancelled. filter: Qt's form "Cubes (*.hdr *.img);;All files (*)".
bool AskOpenFileName(std::string& path, const std::string& title, const std::string& filter,
                     const std::string& initialDir);

// Lets button ask for a file to open (AskOpenFileName, starting at what field holds) and
// put the answer into field, checking choice: the file fields of the Maps and Classify
// forms.
void ConnectFileBrowse(QPushButton* button, QLineEdit* field, QRadioButton* choice,
                       const std::string& title, const std::string& filter);

// A new file for what is made from dataFile: "<name>_<tag>.img" in dir, or
// "<name>_<tag>2.img" and so on when that (or its header) exists already.
std::string DerivedFileFor(const std::string& dataFile, const std::string& dir,
                           const std::string& tag);

// What a tab shows: one open file (or a spectrum taken from another view).
class TWbView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The file the view shows ("" for data that has no file yet).
    const std::string& FileName() const { return FFileName; }
    // The tab's caption: the file's name without directory, or the view's own name.
    virtual QString Caption() const;
    // True when the view has edits that are not saved.
    virtual bool Modified() const { return false; }
    // The view's undoable edits (Undo and Redo of the Edit menu); nullptr when it has none.
    virtual QUndoStack* UndoStack() { return nullptr; }
    // Save as and CSV export; false when the view cannot (the menu items are then off).
    virtual bool CanSave() const { return false; }
    virtual bool CanExportCsv() const { return false; }
    // Write the file; false with the reason on failure.
    virtual bool SaveAs(const std::string& path, std::string& reason);
    virtual bool ExportCsv(const std::string& path, std::string& reason);
    // The file Save as and Export suggest with extension ext (without the dot): the data's
    // name (the view's file without directory and extension, or the caption for data that
    // have no file yet) in the working directory.
    std::string SuggestedPath(const std::string& ext) const;
    // Default file name extension of Save as (without the dot).
    virtual std::string SaveExtension() const { return ""; }
    // One line for the status bar about what the view shows.
    virtual QString StatusText() const { return QStr(FFileName); }

public slots:
    // The palette files of the working directory may have changed.
    virtual void RefreshColorMaps() {}

signals:
    // Another view should be opened as a tab (a pixel's spectrum, an analysed band).
    void OpenViewRequest(TWbView* view);
    // The view's state changed (modified flag, caption, status text).
    void Changed();
    // A status-bar message (hover positions, values).
    void Message(const QString& text);

protected:
    std::string FFileName;
};

}  // namespace velt

// The working-directory selection: a folder tree to pick a directory from, with a button
// that creates a new subdirectory first. The start-up shows it when a directory of the
// environment cannot be created or written.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;
class QWidget;

namespace velt {

// OK may be pressed only for a directory below a file-system root (a root such as "/" or
// "C:\" cannot be chosen as a working directory).
bool SelDirMayChoose(const std::string& dir);

// Creates the subdirectory `name` in `parent`. False when the name is empty, "." or "..",
// holds a path separator, or the directory cannot be created (for instance because it
// exists already).
bool CreateSubFolder(const std::string& parent, const std::string& name);

class TFrmSelDir : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSelDir(QWidget* parent = nullptr);

    // The directory shown as the current one and selected when the dialog opens.
    std::string IniDir;
    // The directory selected in the tree ("" when none).
    std::string SelectedDir() const { return FSelected; }

    // Event handlers (the form wires the controls to them; tests may call them directly).
    void FormShow();
    void FldTreeChange(const std::string& dir);
    void SbutNewFolderClick();
    void BButOKClick();
    void BButCancelClick();

    QWidget* Panel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* LblCurrentWorkDir;
    QLabel* LblNewWorkDir;
    QTreeView* FldTree;
    QWidget* Panel2;
    QLineEdit* EdNewFolder;
    QToolButton* SbutNewFolder;
    QPushButton* BButOK;
    QPushButton* BButCancel;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void SelectInTree(const std::string& dir);

    QFileSystemModel* FModel;
    std::string FSelected;
    QString FShownDir;  // the directory the tree opened at (clean path)
};

// Installs TFrmSelDir (created once, kept for later selections) as the window of every
// folder question asked through the presenter (AskFolder).
void InstallSelDirWindow();

}  // namespace velt

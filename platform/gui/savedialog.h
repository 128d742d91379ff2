// TUnivSaveDialog: the suite's "save as" dialog. It asks for a file name through the modal
// presenter (platform/gui/presenter.h), adds the default extension, and lets its owner
// answer two questions before a name is accepted: saving into a forbidden directory and
// replacing an existing file.
//
// Replies of OnForbiddenDir and OnOverwrite: mrYes accepts the name, mrNo asks for
// another name, anything else (mrCancel) cancels the dialog.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

namespace velt {

class TUnivSaveDialog : public QObject {
    Q_OBJECT
public:
    explicit TUnivSaveDialog(QObject* parent = nullptr);

    std::string Title;
    std::string Filter;      // "Description|*.ext|..."
    std::string DefaultExt;  // without the dot
    std::string InitialDir;
    std::string FileName;  // the chosen file after a successful Execute
    // Saving into this directory (or below it) asks OnForbiddenDir first; "" allows all.
    std::string ForbiddenDir;

    std::function<void(TUnivSaveDialog* Sender, const std::string& FileName, int32_t& Reply)>
        OnOverwrite;
    std::function<void(TUnivSaveDialog* Sender, const std::string& Path, int32_t& Reply)>
        OnForbiddenDir;

    // Asks for a file name; true when one was accepted (then in FileName).
    bool Execute();

    // The name with DefaultExt appended when it has no extension.
    std::string WithDefaultExt(const std::string& name) const;
    // True when the file's directory is ForbiddenDir or lies below it.
    bool InForbiddenDir(const std::string& name) const;
};

}  // namespace velt

// Shared pieces of the workbench.
#include "workbench/wb_common.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "platform/environment.h"
#include "platform/gui/presenter.h"
#include "startup/commdata_lang.h"
#include "uitext/msgdialogs.h"

namespace velt {

QString TrQ(const std::string& key, const std::vector<std::string>& params) {
    return QStr(TranslateText(key, params));
}

void ShowFileError(const std::string& key, const std::string& file, const std::string& reason) {
    MessageDialog(TranslateText(key, {file, reason}), mtError, MsgDlgButtons({mbOK}), 0);
}

bool AskOpenFileName(std::string& path, const std::string& title, const std::string& filter,
                     const std::string& initialDir) {
    TModalQuestion q;
    q.Kind = qkOther;
    q.Title = title;
    q.Text = "open file";
    q.Value = initialDir;
    q.Filter = filter;
    // Headless the question is cancelled: nothing is opened without a user.
    q.DefaultResult = mrCancel;
    q.ShowWindow = [&]() {
        QString f =
            QFileDialog::getOpenFileName(MainForm(), QStr(title), QStr(initialDir), QStr(filter));
        TModalAnswer a;
        a.Result = f.isEmpty() ? mrCancel : mrOk;
        a.Value = StdStr(f);
        return a;
    };
    TModalAnswer a = AskModal(q);
    if (a.Result != mrOk || a.Value.empty()) return false;
    path = a.Value;
    return true;
}

void ConnectFileBrowse(QPushButton* button, QLineEdit* field, QRadioButton* choice,
                       const std::string& title, const std::string& filter) {
    QObject::connect(button, &QPushButton::clicked, field, [=] {
        std::string path;
        if (!AskOpenFileName(path, title, filter, StdStr(field->text()))) return;
        field->setText(QStr(path));
        choice->setChecked(true);
    });
}

QString TWbView::Caption() const {
    return QStr(std::filesystem::path(FFileName).filename().string());
}

std::string DerivedFileFor(const std::string& dataFile, const std::string& dir,
                           const std::string& tag) {
    namespace fs = std::filesystem;
    const std::string stem = fs::path(dataFile).stem().string() + "_" + tag;
    std::error_code ec;
    for (int n = 1;; ++n) {
        const fs::path p =
            fs::path(dir) / (stem + (n == 1 ? std::string() : std::to_string(n)) + ".img");
        if (!fs::exists(p, ec) && !fs::exists(fs::path(p).replace_extension(".hdr"), ec))
            return p.string();
    }
}

std::string TWbView::SuggestedPath(const std::string& ext) const {
    namespace fs = std::filesystem;
    // The data's name: that of its file, or the caption for data that have no file yet.
    std::string name = FFileName.empty() ? StdStr(Caption()) : fs::path(FFileName).stem().string();
    for (char& c : name)
        if (c == '/' || c == ' ') c = '_';
    if (name.empty()) name = "untitled";
    return (fs::path(WorkDir) / (name + "." + ext)).string();
}

bool TWbView::SaveAs(const std::string&, std::string& reason) {
    reason = "not supported";
    return false;
}

bool TWbView::ExportCsv(const std::string&, std::string& reason) {
    reason = "not supported";
    return false;
}

}  // namespace velt

// The suite's save dialog, asked through the modal presenter.
#include "platform/gui/savedialog.h"

#include <QFileDialog>
#include <filesystem>

#include "platform/gui/presenter.h"

namespace velt {
namespace fs = std::filesystem;
namespace {

// "Text files|*.txt|All|*" -> "Text files (*.txt);;All (*)".
QString QtFilter(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pat = parts[i + 1];
        pat.replace(';', ' ');
        out << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + pat + ")");
    }
    return out.join(";;");
}

fs::path Normal(const std::string& p) {
    std::error_code ec;
    fs::path n = fs::weakly_canonical(fs::path(p), ec);
    if (ec) n = fs::path(p).lexically_normal();
    // "dir/" and "dir" name the same directory.
    if (!n.empty() && !n.has_filename()) n = n.parent_path();
    return n;
}

}  // namespace

TUnivSaveDialog::TUnivSaveDialog(QObject* parent) : QObject(parent) {}

std::string TUnivSaveDialog::WithDefaultExt(const std::string& name) const {
    if (DefaultExt.empty() || fs::path(name).has_extension()) return name;
    return name + "." + DefaultExt;
}

bool TUnivSaveDialog::InForbiddenDir(const std::string& name) const {
    if (ForbiddenDir.empty()) return false;
    const fs::path dir = Normal(fs::path(name).parent_path().string());
    const fs::path forbidden = Normal(ForbiddenDir);
    auto d = dir.begin();
    for (auto f = forbidden.begin(); f != forbidden.end(); ++f, ++d)
        if (d == dir.end() || *d != *f) return false;
    return true;
}

bool TUnivSaveDialog::Execute() {
    std::string initial = FileName.empty() ? InitialDir : FileName;
    for (;;) {
        TModalQuestion q;
        q.Kind = qkSaveFile;
        q.Title = Title;
        q.DefaultResult = mrCancel;  // without a user nothing is saved
        q.Value = initial;
        q.Filter = Filter;
        q.DefaultExt = DefaultExt;
        q.ShowWindow = [&]() {
            QFileDialog dlg(MainForm(), QString::fromStdString(Title),
                            QString::fromStdString(q.Value), QtFilter(Filter));
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            // The owner's own question replaces the file dialog's.
            if (OnOverwrite) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
            if (!DefaultExt.empty()) dlg.setDefaultSuffix(QString::fromStdString(DefaultExt));
            if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
                return TModalAnswer{mrCancel, {}};
            return TModalAnswer{mrOk, dlg.selectedFiles().first().toStdString()};
        };
        const TModalAnswer a = AskModal(q);
        if (a.Result != mrOk || a.Value.empty()) return false;
        const std::string name = WithDefaultExt(a.Value);

        int32_t reply = mrYes;
        if (InForbiddenDir(name) && OnForbiddenDir)
            OnForbiddenDir(this, fs::path(name).parent_path().string(), reply);
        if (reply == mrYes) {
            std::error_code ec;
            if (fs::exists(name, ec) && OnOverwrite) OnOverwrite(this, name, reply);
        }
        if (reply == mrYes) {
            FileName = name;
            return true;
        }
        if (reply != mrNo) return false;
        initial = name;  // ask again, starting from the rejected name
    }
}

}  // namespace velt

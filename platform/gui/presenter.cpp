// The replaceable presenter of modal questions, its headless fallback and common dialogs.
#include "platform/gui/presenter.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <charconv>
#include <iostream>

namespace velt {
namespace {

TModalPresenter* gPresenter = nullptr;
TFolderWindow gFolderWindow;
QPointer<QWidget> gMainForm;

std::string PlainCaption(const std::string& caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        out += caption[i];
    }
    return out;
}

std::string ColorHex(TColor c) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(c) & 0xFFFFFFu, 16);
    std::string h(buf, r.ptr);
    for (char& ch : h) ch = (ch >= 'a' && ch <= 'f') ? static_cast<char>(ch - 32) : ch;
    return std::string(6 - h.size(), '0') + h;
}

bool ParseColorHex(const std::string& s, TColor& c) {
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || p != s.data() + s.size() || v > 0xFFFFFFu) return false;
    c = static_cast<TColor>(v);
    return true;
}

// "Text files (*.txt)|*.txt|All files|*" -> "Text files (*.txt);;All files (*)".
QString QtFilter(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        QString pat = parts[i + 1];
        pat.replace(';', ' ');
        out << (desc.contains('(') ? desc : desc + " (" + pat + ")");
    }
    return out.join(";;");
}

class TWindowPresenter : public TModalPresenter {
public:
    TModalAnswer Ask(const TModalQuestion& q) override {
        if (HaveDisplay() && q.ShowWindow) return q.ShowWindow();
        TModalAnswer a = AnswerWithDefault(q);
        WriteQuestion(std::cerr, q, a);
        return a;
    }
};

}  // namespace

TModalAnswer AskModal(const TModalQuestion& q) {
    static TWindowPresenter windowPresenter;
    TModalPresenter* p = gPresenter ? gPresenter : &windowPresenter;
    return p->Ask(q);
}

TModalPresenter* SetModalPresenter(TModalPresenter* p) {
    TModalPresenter* old = gPresenter;
    gPresenter = p;
    return old;
}

bool HaveDisplay() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QString name = QGuiApplication::platformName();
    return name != "offscreen" && name != "minimal";
}

TModalAnswer AnswerWithDefault(const TModalQuestion& q) {
    TModalAnswer a;
    a.Result = q.DefaultResult;
    a.Value = q.Value;
    return a;
}

void WriteQuestion(std::ostream& out, const TModalQuestion& q, const TModalAnswer& a) {
    out << "=== " << q.Title << " ===\n" << q.Text << "\n[";
    std::string answer = std::to_string(a.Result);
    for (size_t i = 0; i < q.Choices.size(); ++i) {
        std::string c = PlainCaption(q.Choices[i].Caption);
        out << (i ? " " : "") << c;
        if (q.Choices[i].Result == a.Result) answer = c;
    }
    out << "] -> " << answer;
    if (q.Kind != qkMessage) out << " " << a.Value;
    out << "\n" << std::flush;
}

TModalAnswer TScriptedPresenter::Ask(const TModalQuestion& q) {
    Questions.push_back(q);
    if (!Answers.empty()) {
        TModalAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    if (OnAsk) return OnAsk(q);
    return AnswerWithDefault(q);
}

void SetMainForm(QWidget* form) { gMainForm = form; }
QWidget* MainForm() { return gMainForm.data(); }

bool AskColor(TColor& color, const std::string& title) {
    TModalQuestion q;
    q.Kind = qkColor;
    q.Title = title;
    q.Value = ColorHex(color);
    q.ShowWindow = [&]() {
        TModalAnswer a;
        QColor initial(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
        QColor c = QColorDialog::getColor(initial, MainForm(), QString::fromStdString(title));
        if (!c.isValid()) return TModalAnswer{mrCancel, {}};
        a.Result = mrOk;
        a.Value = ColorHex(c.red() | (c.green() << 8) | (c.blue() << 16));
        return a;
    };
    TModalAnswer a = AskModal(q);
    TColor chosen = 0;
    if (a.Result != mrOk || !ParseColorHex(a.Value, chosen)) return false;
    color = chosen;
    return true;
}

bool AskSaveFileName(std::string& path, const std::string& title, const std::string& filter,
                     const std::string& defaultExt, const std::string& initial) {
    TModalQuestion q;
    q.Kind = qkSaveFile;
    q.Title = title;
    q.DefaultResult = mrCancel;  // headless, never pick a file to overwrite on our own
    q.Value = initial.empty() ? path : initial;
    q.Filter = filter;
    q.DefaultExt = defaultExt;
    q.ShowWindow = [&]() {
        QFileDialog dlg(MainForm(), QString::fromStdString(title), QString::fromStdString(q.Value),
                        QtFilter(filter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        if (!defaultExt.empty()) dlg.setDefaultSuffix(QString::fromStdString(defaultExt));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) {
            return TModalAnswer{mrCancel, {}};
        }
        return TModalAnswer{mrOk, dlg.selectedFiles().first().toStdString()};
    };
    TModalAnswer a = AskModal(q);
    if (a.Result != mrOk || a.Value.empty()) return false;
    path = a.Value;
    return true;
}

void SetFolderWindow(TFolderWindow w) { gFolderWindow = std::move(w); }

bool AskFolder(std::string& dir, const std::string& title, const std::string& initial) {
    TModalQuestion q;
    q.Kind = qkFolder;
    q.Title = title;
    q.DefaultResult = mrCancel;  // headless, never choose a directory on the user's behalf
    q.Value = initial.empty() ? dir : initial;
    q.ShowWindow = [&]() {
        if (gFolderWindow) return gFolderWindow(q);
        QString d = QFileDialog::getExistingDirectory(MainForm(), QString::fromStdString(title),
                                                      QString::fromStdString(q.Value));
        if (d.isEmpty()) return TModalAnswer{mrCancel, {}};
        return TModalAnswer{mrOk, d.toStdString()};
    };
    TModalAnswer a = AskModal(q);
    if (a.Result != mrOk || a.Value.empty()) return false;
    dir = a.Value;
    return true;
}

}  // namespace velt

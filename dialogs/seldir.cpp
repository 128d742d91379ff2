// The working-directory selection.
#include "dialogs/seldir.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/gui/presenter.h"
#include "startup/commdata_env.h"
#include "startup/commdata_lang.h"
#include "uitext/msgdialogs.h"

namespace fs = std::filesystem;

namespace velt {

bool SelDirMayChoose(const std::string& dir) {
    std::string d = dir;
    while (!d.empty() && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    // What is left of a root is nothing ("/") or a drive letter with its colon ("C:\\").
    bool driveRoot = d.size() == 2 && d[1] == ':' && std::isalpha(static_cast<unsigned char>(d[0]));
    return !d.empty() && !driveRoot;
}

bool CreateSubFolder(const std::string& parent, const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return false;
    std::error_code ec;
    return fs::create_directory(fs::path(parent) / name, ec) && !ec;
}

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int x, int y, bool bold,
                  bool rightAligned) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    l->adjustSize();
    l->move(x, y);
    l->setAlignment(rightAligned ? Qt::AlignRight | Qt::AlignVCenter
                                 : Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

}  // namespace

TFrmSelDir::TFrmSelDir(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmSelDir");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);
    resize(442, 343);
    setMinimumSize(450, 300);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(49);
    Label1 = MakeLabel(Panel1, "Label1", "BF_Current Directory:", 3, 7, true, true);
    Label2 = MakeLabel(Panel1, "Label2", "BF_New Directory:", 26, 27, true, true);
    LblCurrentWorkDir = MakeLabel(Panel1, "LblCurrentWorkDir", "-", 151, 7, false, false);
    LblNewWorkDir = MakeLabel(Panel1, "LblNewWorkDir", "-", 151, 27, false, false);

    FModel = new QFileSystemModel(this);
    // Symbolic links and system folders are shown too.
    FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    FModel->setRootPath(QDir::rootPath());
    FldTree = new QTreeView(this);
    FldTree->setObjectName("FldTree");
    FldTree->setModel(FModel);
    for (int c = 1; c < FModel->columnCount(); ++c) FldTree->hideColumn(c);
    FldTree->header()->hide();
    FldTree->setFrameShape(QFrame::NoFrame);
    FldTree->setIndentation(19);
    FldTree->setStyleSheet(QStringLiteral("QTreeView { background: #DFEEDF; }"));

    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    Panel2->setFixedHeight(37);
    EdNewFolder = new QLineEdit(QStringLiteral("New Folder"), Panel2);
    EdNewFolder->setObjectName("EdNewFolder");
    EdNewFolder->setGeometry(8, 7, 121, 24);
    EdNewFolder->setToolTip(QStringLiteral("BF_name of new subdirectory"));
    SbutNewFolder = new QToolButton(Panel2);
    SbutNewFolder->setObjectName("SbutNewFolder");
    SbutNewFolder->setGeometry(131, 4, 27, 27);
    SbutNewFolder->setAutoRaise(true);
    SbutNewFolder->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    SbutNewFolder->setToolTip(QStringLiteral("BF_create a new subdirectory"));
    SbutNewFolder->setEnabled(false);
    BButOK = new QPushButton(QStringLiteral("BF_OK"), Panel2);
    BButOK->setObjectName("BButOK");
    BButOK->setEnabled(false);
    BButOK->setFixedSize(90, 25);
    BButCancel = new QPushButton(QStringLiteral("BF_Cancel"), Panel2);
    BButCancel->setObjectName("BButCancel");
    BButCancel->setFixedSize(90, 25);
    // OK and Cancel are anchored to the right edge: a layout keeps them there.
    auto* bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(0, 6, 5, 6);
    bottom->addSpacing(158);
    bottom->addStretch(1);
    bottom->addWidget(BButOK);
    bottom->addSpacing(6);
    bottom->addWidget(BButCancel);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(Panel1);
    outer->addWidget(FldTree, 1);
    outer->addWidget(Panel2);

    connect(FModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
        if (FShownDir.isEmpty() || !FShownDir.startsWith(loaded)) return;
        const QModelIndex idx = FModel->index(FShownDir);
        if (idx.isValid()) FldTree->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    });
    connect(FldTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur) { FldTreeChange(FModel->filePath(cur).toStdString()); });
    connect(SbutNewFolder, &QToolButton::clicked, this, [this] { SbutNewFolderClick(); });
    connect(BButOK, &QPushButton::clicked, this, [this] { BButOKClick(); });
    connect(BButCancel, &QPushButton::clicked, this, [this] { BButCancelClick(); });
}

void TFrmSelDir::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TFrmSelDir::FormShow() {
    if (Babelfish) Babelfish->TranslateComponent(this);
    // The captions are right-aligned at x = 148 as designed, further right when a
    // translation is wider, and the directories follow them.
    Label1->adjustSize();
    Label2->adjustSize();
    const int right = std::max(148, std::max(Label1->width(), Label2->width()) + 3);
    Label1->move(right - Label1->width(), Label1->y());
    Label2->move(right - Label2->width(), Label2->y());
    LblCurrentWorkDir->move(right + 3, LblCurrentWorkDir->y());
    LblNewWorkDir->move(right + 3, LblNewWorkDir->y());
    SelectInTree(IniDir);
    LblCurrentWorkDir->setText(QString::fromStdString(IniDir));
    LblCurrentWorkDir->adjustSize();
}

void TFrmSelDir::SelectInTree(const std::string& dir) {
    // The model knows a directory by its clean path: "/home/u/data/" (the working
    // directory keeps its separator) would give no index and leave the tree at "/".
    const QString clean = QDir::cleanPath(QString::fromStdString(dir));
    const QModelIndex idx = FModel->index(clean);
    if (!idx.isValid()) return;
    FldTree->setCurrentIndex(idx);
    FldTree->expand(idx);  // its subdirectories are what the user picks from next
    FldTree->scrollTo(idx, QAbstractItemView::PositionAtCenter);  // opens its parents
    FldTreeChange(clean.toStdString());
    // The model reads the directories in the background: once the parent's entries are
    // in, the tree is scrolled to the directory again (its row may have moved).
    FShownDir = clean;
}

void TFrmSelDir::FldTreeChange(const std::string& dir) {
    FSelected = dir;
    SbutNewFolder->setEnabled(!dir.empty());
    BButOK->setEnabled(SelDirMayChoose(dir));
    LblNewWorkDir->setText(QString::fromStdString(dir));
    LblNewWorkDir->adjustSize();
}

void TFrmSelDir::SbutNewFolderClick() {
    std::string name = EdNewFolder->text().toStdString();
    if (CreateSubFolder(FSelected, name)) return;  // the tree's model shows it by itself
    MessageDialog(TranslateText("MSG_CANNOT_CREATE_FOLDER", {name}), mtError, MsgDlgButtons({mbOK}),
                  0);
}

void TFrmSelDir::BButOKClick() { done(QDialog::Accepted); }

void TFrmSelDir::BButCancelClick() { done(QDialog::Rejected); }

void TFrmSelDir::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (EscClosesDialogs && !EscBlocked) BButCancelClick();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void InstallSelDirWindow() {
    SetFolderWindow([](const TModalQuestion& q) {
        // Created once and kept for later selections (it lives until the program ends).
        static TFrmSelDir* form = nullptr;
        if (!form) form = new TFrmSelDir(MainForm());
        form->IniDir = q.Value;
        form->setWindowTitle(QString::fromStdString(q.Title));
        if (form->exec() != QDialog::Accepted || form->SelectedDir().empty())
            return TModalAnswer{mrCancel, {}};
        return TModalAnswer{mrOk, form->SelectedDir()};
    });
}

}  // namespace velt

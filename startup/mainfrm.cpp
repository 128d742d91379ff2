// Unit mainfrm: the 32/64-bit decision, the start-up window and the launch.
#include "startup/mainfrm.h"

#include <sys/utsname.h>

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstring>

#include "platform/environment.h"
#include "platform/gui/presenter.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "startup/commdata.h"
#include "startup/commdata_home.h"
#include "uitext/msgdialogs.h"

namespace velt {

std::string MainExeName(MainExe32);

std::string ReadRegString(TRegRootKey root, std::string_view keyPath, std::string_view valueName) {
    (void)root;  // both roots name the user's registry
    return RegReadString(keyPath, valueName);
}

int32_t LaunchFile(QWidget* owner, const std::string& file, const std::string& params,
                   int32_t showCmd) {
    (void)owner;
    (void)showCmd;
    return ShellOpen(file, params);
}

std::string ShellErrorText(int32_t code) {
    switch (code) {
        case 2:
            return "file not found";
        case 3:
            return "path not found";
        case 5:
            return "access denied";
        case 8:
            return "out of memory";
        case 26:
            return "share problems";
        case 27:
            return "incomplete association";
        case 28:
            return "DDE timeout";
        case 29:
            return "DDE fail";
        case 30:
            return "DDE busy";
        case 31:
            return "no association";
        case 32:
            return "DLL not found";
        default:
            return "unknown system error";
    }
}

bool NativeIsAMD64() {
    utsname u{};
    if (::uname(&u) != 0) return false;
    return std::strcmp(u.machine, "x86_64") == 0;
}

bool AlwaysUse32BitFromText(std::string_view value) { return LowerCase(value) == "true"; }

std::string ChooseMainExeName(bool alwaysUse32Bit, bool amd64) {
    return std::string(!alwaysUse32Bit && amd64 ? MainExe64 : MainExe32);
}

void InitMainFrm(const char* argv0) {
    HomeDir = HomeDirFor(ExecutableDir(argv0));
    MainExeName = MainExe32;
    AlwaysUse32Bit =
        AlwaysUse32BitFromText(ReadRegString(rkCurrentUser, RegKeyVeltrano, "AlwaysUse32Bit"));
    MainExeName = ChooseMainExeName(AlwaysUse32Bit, NativeIsAMD64());
}

std::string LaunchParams(const std::vector<std::string>& args) {
    return args.empty() ? std::string() : QuoteArgument(args[0]);
}

std::string LaunchFailureMessage(int32_t result, const std::string& exeName,
                                 const std::string& params) {
    return "[KT201511280906] Veltrano cannot start, please contact Tovani. [Error #" +
           std::to_string(result) + ":" + ShellErrorText(result) + "]\r\n" + "FName: " + exeName +
           "\r\n" + "PStr: " + params;
}

namespace {

// The suite's icon: a blue tile with a white spectrum curve.
QIcon SuiteIcon() {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 64);
    g.setColorAt(0, QColor(40, 110, 200));
    g.setColorAt(1, QColor(15, 50, 120));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(2, 2, 60, 60, 12, 12);
    QPainterPath curve(QPointF(8, 50));
    curve.cubicTo(20, 50, 22, 12, 32, 12);
    curve.cubicTo(42, 12, 44, 50, 56, 50);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
    return QIcon(pm);
}

}  // namespace

TFrmMain::TFrmMain(std::vector<std::string> args, QWidget* parent)
    : QDialog(parent), FArgs(std::move(args)) {
    setObjectName("FrmMain");
    setWindowTitle("Veltrano Starter");
    setWindowIcon(SuiteIcon());
    QFont f("Tahoma");
    f.setPixelSize(13);
    setFont(f);
    // Dialog border: a fixed client area, no resizing.
    setFixedSize(483, 159);
    LblMsg = new QLabel(this);
    LblMsg->setObjectName("LblMsg");
    LblMsg->setGeometry(8, 24, 472, 132);
    LblMsg->setWordWrap(true);
    LblMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LblMsg->setText("Veltrano Starter application is preparing the startup of Veltrano.");
}

void TFrmMain::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (FShown) return;
    FShown = true;
    // The launch runs as the window is about to appear, before it is first painted.
    FormShow();
}

void TFrmMain::FormShow() {
    const std::string params = LaunchParams(FArgs);
    const std::string file = HomeDir + MainExeName;
    FLaunchResult = LaunchFile(nullptr, file, params, SW_SHOWNORMAL);
    if (FLaunchResult <= 32 && FLaunchResult != -1) {
        MessageDialog(LaunchFailureMessage(FLaunchResult, MainExeName, params), mtError,
                      MsgDlgButtons({mbOK}), 0);
    }
    // Orderly halt: the program never enters (or returns to) the message loop; should a
    // loop run anyway, it ends at once with 0 and the finalisations run.
    FFinished = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace velt

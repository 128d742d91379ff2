// Helpers of the workbench tests: the sample files, waiting for work on other threads
// while the event loop runs, and screenshots where VELT_SCREENSHOT_DIR says.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "startup/commdata_lang.h"
#include "workbench/wb_task.h"

namespace velt {

inline std::string SamplePath(const std::string& name) {
    return (std::filesystem::path(VELT_BINARY_DIR) / "data" / "samples" / name).string();
}

// Runs the event loop until done() holds; false when it did not within a minute (the
// reads it waits for take milliseconds; the limit only stops a hung test).
inline bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs the event loop until every long work (wb_task.h) has ended and reported.
inline bool WaitForLongWork() {
    return WaitUntil([] { return RunningLongWorks() == 0; });
}

// A gate the test opens: work on another thread waits at it, so the test acts while the
// work runs.
struct TGate {
    std::mutex M;
    std::condition_variable Cv;
    bool Open = false;
    void Wait() {
        std::unique_lock<std::mutex> l(M);
        Cv.wait(l, [this] { return Open; });
    }
    void Release() {
        {
            const std::lock_guard<std::mutex> l(M);
            Open = true;
        }
        Cv.notify_all();
    }
};

// The control of w named name (its object name), of type T; fails the test when there is
// none (the test then stops at the null pointer it gets).
template <class T>
T* Child(const QObject& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << "no " << name;
    return c;
}

// Height of the title bar drawn above pictures of windows.
constexpr int kTitleBarHeight = 26;

// The picture of a window under a title bar that shows its title as a window manager
// would ("[*]" is "*" while the window is modified): the offscreen platform and a bare X
// server draw no decorations of their own.
inline QImage WithTitleBar(const QImage& body, const QWidget& w) {
    QImage out(body.width(), body.height() + kTitleBarHeight, QImage::Format_ARGB32);
    out.fill(QColor(60, 63, 65));
    QPainter p(&out);
    p.drawImage(0, kTitleBarHeight, body);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    p.setFont(f);
    QString title = w.windowTitle();
    title.replace("[*]", w.isWindowModified() ? "*" : "");
    p.drawText(QRect(0, 0, out.width(), kTitleBarHeight), Qt::AlignCenter, title);
    return out;
}

// Saves a picture of w as <VELT_SCREENSHOT_DIR>/<name>.png when the variable is set
// (windows with their title bar).
inline void Screenshot(QWidget* w, const std::string& name) {
    const char* dir = std::getenv("VELT_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    std::filesystem::create_directories(dir);
    // Charts lay out and repaint their scenes from the event loop.
    // Items of removed axes go away through deferred deletes, which only a running event
    // loop (or this call) carries out.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QImage shot = w->grab().toImage();
    if (w->isWindow() && !w->windowTitle().isEmpty()) shot = WithTitleBar(shot, *w);
    // An open menu of the window is a window of its own: drawn where it stands.
    if (QWidget* popup = QApplication::activePopupWidget(); popup && w->isWindow()) {
        QPainter p(&shot);
        p.drawImage(popup->pos() - w->pos() + QPoint(0, kTitleBarHeight), popup->grab().toImage());
    }
    shot.save(QString::fromStdString((std::filesystem::path(dir) / (name + ".png")).string()));
}

// One application for the test program, the English texts of the language master file
// (so messages carry their parameters) and the factory line database of the build for the
// detection.
class TWbTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("VELT_DB",
                 (std::filesystem::path(VELT_BINARY_DIR) / "data" / "veltdb_libs_orig.bin").c_str(),
                 1);
        static int argc = 1;
        static char name[] = "workbench_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) FApp = new QApplication(argc, argv);
        std::string itl;
        ReadFileBytes(std::filesystem::path(VELT_SOURCE_DIR) / "data" / "lang" / "veltrano-eng.itl",
                      itl);
        Babelfish = new TBabelfish2000("Veltrano");
        Babelfish->LoadFromBytes(itl);
    }
    void TearDown() override {
        delete Babelfish;
        Babelfish = nullptr;
        delete FApp;
        FApp = nullptr;
    }

private:
    QApplication* FApp = nullptr;
};

}  // namespace velt

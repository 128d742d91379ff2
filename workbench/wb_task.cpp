// Long work off the GUI thread.
#include "workbench/wb_task.h"

#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>

#include "workbench/wb_common.h"

namespace velt {

namespace {

int RunningWorks = 0;  // GUI thread only

QProgressDialog* NewProgressDialog(QWidget* parent, const QString& label,
                                   const std::shared_ptr<TWbProgress>& progress) {
    auto* dlg = new QProgressDialog(label, TrQ("Cancel"), 0, 100, parent);
    dlg->setObjectName("WbProgress");
    dlg->setWindowTitle(TrQ("Please wait"));
    dlg->setWindowModality(Qt::WindowModal);
    dlg->setMinimumDuration(400);
    dlg->setAutoClose(false);
    dlg->setAutoReset(false);
    dlg->setValue(0);
    QObject::connect(dlg, &QProgressDialog::canceled, [progress] { progress->Cancel(); });
    // The dialog comes up once setValue sees the minimum duration passed.
    auto* poll = new QTimer(dlg);
    QObject::connect(poll, &QTimer::timeout, dlg,
                     [dlg, progress] { dlg->setValue(progress->Percent()); });
    poll->start(50);
    return dlg;
}

}  // namespace

int RunningLongWorks() { return RunningWorks; }

void StartLongWork(QWidget* parent, const QString& label, std::function<void(TWbProgress&)> work,
                   TWbWorkDone done) {
    auto progress = std::make_shared<TWbProgress>();
    QProgressDialog* dlg = NewProgressDialog(parent, label, progress);
    auto* watcher = new QFutureWatcher<std::string>(dlg);
    ++RunningWorks;
    // Counted off once: when the work ends, or when the parent (and with it the dialog and
    // the watcher) goes first.
    auto counted = std::make_shared<bool>(true);
    auto countOff = [counted] {
        if (*counted) --RunningWorks;
        *counted = false;
    };
    QObject::connect(watcher, &QObject::destroyed, countOff);
    QObject::connect(watcher, &QFutureWatcherBase::finished, dlg,
                     [dlg, watcher, progress, countOff, done = std::move(done)] {
                         countOff();
                         const std::string error = watcher->result();
                         // Hidden now, not only when deleted: done may close the window,
                         // and a dialog still showing would keep the application running.
                         dlg->reset();
                         dlg->hide();
                         dlg->deleteLater();
                         done(!progress->Cancelled(), error);
                     });
    watcher->setFuture(QtConcurrent::run([progress, work = std::move(work)]() -> std::string {
        try {
            work(*progress);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "unexpected failure";
        }
        return {};
    }));
}

}  // namespace velt

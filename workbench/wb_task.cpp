// Long work off the GUI thread.
#include "workbench/wb_task.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

#include "workbench/wb_common.h"

namespace velt {

bool RunLongWork(QWidget* parent, const QString& label,
                 const std::function<void(TWbProgress&)>& work) {
    TWbProgress progress;
    std::exception_ptr error;
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);

    QProgressDialog dlg(label, TrQ("Cancel"), 0, 100, parent);
    dlg.setObjectName("WbProgress");
    dlg.setWindowTitle(TrQ("Please wait"));
    dlg.setWindowModality(Qt::WindowModal);
    dlg.setMinimumDuration(400);
    dlg.setAutoClose(false);
    dlg.setAutoReset(false);
    dlg.setValue(0);
    QObject::connect(&dlg, &QProgressDialog::canceled, [&] { progress.Cancel(); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { dlg.setValue(progress.Percent()); });
    poll.start(50);

    watcher.setFuture(QtConcurrent::run([&] {
        try {
            work(progress);
        } catch (...) {
            error = std::current_exception();
        }
    }));
    if (!watcher.isFinished()) loop.exec();
    watcher.waitForFinished();
    poll.stop();
    dlg.reset();
    if (error) std::rethrow_exception(error);
    return !progress.Cancelled();
}

}  // namespace velt

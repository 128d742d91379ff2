// Long work off the GUI thread: a progress dialog with a Cancel button while a function
// runs on a worker thread; the GUI thread goes on with its own event loop (no loop of its
// own is started) and learns of the end through a callback.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <string>

class QWidget;

namespace velt {

// What the work sees: it reports percent done and looks at Cancelled() between steps.
class TWbProgress {
public:
    void SetPercent(int p) { FPercent.store(p, std::memory_order_relaxed); }
    int Percent() const { return FPercent.load(std::memory_order_relaxed); }
    bool Cancelled() const { return FCancelled.load(std::memory_order_relaxed); }
    void Cancel() { FCancelled.store(true, std::memory_order_relaxed); }

private:
    std::atomic<int> FPercent{0};
    std::atomic<bool> FCancelled{false};
};

// How long work ended: completed false when the user cancelled (the work was told through
// TWbProgress and its result is to be dropped); error the message of an exception the
// work threw, "" otherwise.
using TWbWorkDone = std::function<void(bool completed, const std::string& error)>;

// Starts work on a worker thread and returns at once. A window-modal progress dialog
// labelled `label` comes up once the work takes longer than a moment. done runs on the
// GUI thread when the work has ended, unless parent was destroyed before: the work must
// therefore own what it uses (shared pointers, copies), never refer to the parent.
void StartLongWork(QWidget* parent, const QString& label, std::function<void(TWbProgress&)> work,
                   TWbWorkDone done);

// Long works started whose done has not run yet (nor their parent gone).
int RunningLongWorks();

}  // namespace velt

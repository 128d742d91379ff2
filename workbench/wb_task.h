// Long work off the GUI thread: a progress dialog with a Cancel button while a function
// runs on a worker thread; the window stays responsive.
#pragma once

#include <QString>
#include <atomic>
#include <functional>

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

// Runs work on a worker thread and waits for it in a local event loop, showing a
// progress dialog labelled `label` once the work takes longer than a moment. False when
// the user cancelled (the work is then told through TWbProgress and its result must be
// dropped); an exception of the work is passed on to the caller.
bool RunLongWork(QWidget* parent, const QString& label,
                 const std::function<void(TWbProgress&)>& work);

}  // namespace velt

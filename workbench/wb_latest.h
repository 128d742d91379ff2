// Reads off the GUI thread where only the latest request counts: one read runs at a time;
// a request made while it runs replaces the one waiting (the slider dragged over fifty
// layers reads the first and the last, not all fifty). The read is a callable given by
// the user of the class, so how the data are read is that code's own business.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velt {

template <class Key, class Value>
class TWbLatestRead {
public:
    // Runs on a worker thread; it must not touch what the GUI thread owns, only what it
    // holds itself (shared pointers to the data). An exception is reported as the error.
    using TRead = std::function<Value(const Key&)>;
    // Runs on the GUI thread when a read ended: the value, or nullptr and the reason.
    using TArrived =
        std::function<void(const Key&, std::shared_ptr<Value>, const std::string& error)>;

    TWbLatestRead(TRead read, TArrived arrived)
        : FRead(std::move(read)), FArrived(std::move(arrived)), FContext(new QObject) {}
    // Nothing arrives after the destruction; a read that still runs ends on its own.
    ~TWbLatestRead() = default;
    TWbLatestRead(const TWbLatestRead&) = delete;
    TWbLatestRead& operator=(const TWbLatestRead&) = delete;

    // Reads key now when no read runs, else after the running one (replacing any request
    // still waiting). A waiting request equal to the key just read is dropped.
    void Request(const Key& key) {
        if (FBusy) {
            FWaiting = key;
            return;
        }
        Start(key);
    }
    // True while a read runs.
    bool Busy() const { return FBusy; }

private:
    struct TOutcome {
        std::shared_ptr<Value> Data;
        std::string Error;
    };

    void Start(const Key& key) {
        FBusy = true;
        auto* w = new QFutureWatcher<TOutcome>(FContext.get());
        QObject::connect(w, &QFutureWatcherBase::finished, FContext.get(), [this, w, key] {
            const TOutcome r = w->result();
            w->deleteLater();
            FBusy = false;
            FArrived(key, r.Data, r.Error);
            if (!FWaiting) return;
            const Key next = *FWaiting;
            FWaiting.reset();
            if (!(next == key)) Start(next);
        });
        w->setFuture(QtConcurrent::run([read = FRead, key]() {
            TOutcome r;
            try {
                r.Data = std::make_shared<Value>(read(key));
            } catch (const std::exception& e) {
                r.Error = e.what();
            }
            return r;
        }));
    }

    TRead FRead;
    TArrived FArrived;
    std::unique_ptr<QObject> FContext;  // owns the watchers; gone, nothing arrives
    bool FBusy = false;
    std::optional<Key> FWaiting;
};

}  // namespace velt

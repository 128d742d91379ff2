// TMappingGuard: SIGBUS of guarded file mappings answered with pages of zeros.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/files.h"

namespace velt {
namespace {

// A guarded range; Begin == End when the slot is free. The handler reads the slots without
// a lock, so every field is atomic.
struct TGuardSlot {
    std::atomic<bool> Taken{false};
    std::atomic<uintptr_t> Begin{0}, End{0};
    std::atomic<bool> Damaged{false};
};

constexpr size_t kSlots = 4096;
std::array<TGuardSlot, kSlots> Slots;
struct sigaction Previous {};
uintptr_t PageSize = 4096;

// Passes a signal that is not ours to the handler that was there before.
void PassOn(int sig, siginfo_t* info, void* context) {
    if ((Previous.sa_flags & SA_SIGINFO) && Previous.sa_sigaction) {
        Previous.sa_sigaction(sig, info, context);
    } else if (Previous.sa_handler == SIG_DFL) {
        // Returning re-runs the faulting access, which now ends the process as it would have.
        ::signal(sig, SIG_DFL);
    } else if (Previous.sa_handler != SIG_IGN && Previous.sa_handler) {
        Previous.sa_handler(sig);
    }
}

void OnBusError(int sig, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (TGuardSlot& s : Slots) {
        if (at < s.Begin.load(std::memory_order_acquire) ||
            at >= s.End.load(std::memory_order_acquire))
            continue;
        // The page past the file's end becomes zeros; the read goes on and its reader
        // learns of the damage from the guard.
        void* page = reinterpret_cast<void*>(at & ~(PageSize - 1));
        if (::mmap(page, PageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
            MAP_FAILED)
            break;
        s.Damaged.store(true, std::memory_order_release);
        return;
    }
    PassOn(sig, info, context);
}

void InstallHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        PageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction sa {};
        sa.sa_sigaction = OnBusError;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &Previous);
    });
}

}  // namespace

void TMappingGuard::Add(const void* addr, size_t size) {
    if (!addr || size == 0) return;
    InstallHandler();
    for (size_t i = 0; i < kSlots; ++i) {
        TGuardSlot& s = Slots[i];
        bool free = false;
        if (!s.Taken.compare_exchange_strong(free, true)) continue;
        s.Damaged.store(false);
        const auto begin = reinterpret_cast<uintptr_t>(addr);
        s.Begin.store(begin, std::memory_order_release);
        s.End.store(begin + size, std::memory_order_release);
        FSlots.push_back(static_cast<int32_t>(i));
        return;
    }
}

void TMappingGuard::Clear() {
    for (const int32_t i : FSlots) {
        TGuardSlot& s = Slots[static_cast<size_t>(i)];
        s.End.store(0, std::memory_order_release);
        s.Begin.store(0, std::memory_order_release);
        s.Taken.store(false, std::memory_order_release);
    }
    FSlots.clear();
}

bool TMappingGuard::Damaged() const {
    for (const int32_t i : FSlots)
        if (Slots[static_cast<size_t>(i)].Damaged.load(std::memory_order_acquire)) return true;
    return false;
}

}  // namespace velt

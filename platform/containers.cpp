// Memory of the dense arrays.
#include "platform/containers.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELT_ASAN 1
#endif
#ifdef VELT_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace velt {

namespace {

constexpr size_t kPage = 4096;

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

void* AllocZeroedArray(size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes < kHugeArrayBytes) {
        void* p = std::calloc(bytes, 1);
        if (p == nullptr) throw std::bad_alloc();
        return p;
    }
    if (bytes > SIZE_MAX - 2 * kHugeArrayBytes) throw std::bad_alloc();
    // Over-allocate by one huge page, keep the aligned part and give back the rest, so
    // that the kernel can back the whole block with 2 MB pages.
    const size_t len = RoundUp(bytes, kPage);
    const size_t span = len + kHugeArrayBytes;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = RoundUp(start, kHugeArrayBytes);
    if (aligned > start) ::munmap(raw, aligned - start);
    const uintptr_t end = aligned + len;
    if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
    void* p = reinterpret_cast<void*>(aligned);
    // Only a hint: where huge pages are off, the block works with small ones.
    ::madvise(p, len, MADV_HUGEPAGE);
#ifdef VELT_ASAN
    // The tail of the last page is no element; reading it is an overflow.
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + bytes, len - bytes);
#endif
    return p;
}

void FreeZeroedArray(void* p, size_t bytes) {
    if (p == nullptr) return;
    if (bytes < kHugeArrayBytes) {
        std::free(p);
        return;
    }
    const size_t len = RoundUp(bytes, kPage);
#ifdef VELT_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, len);
#endif
    ::munmap(p, len);
}

}  // namespace velt

// Reading the spectrum blocks of a collection file on two threads.
#include "spectra/bm_speccoll_blocks.h"

#include <algorithm>
#include <system_error>

#include "spectra/bm_speccoll_numbers.h"

namespace velt {
namespace {

void ReadFixedBlock(const TFixedBlock& b) {
    b.Values->Spec.reserve(b.Len);  // filled once, without zeroing first
    b.Values->SDev.reserve(b.Len);
    AppendFixedSpecLines(b.First, b.Len, b.Values->Spec, b.Values->SDev);
}

}  // namespace

TFixedBlockReader::~TFixedBlockReader() {
    if (!FHelper.joinable()) return;
    Close();
    FHelper.join();  // the helper reads what is left
}

void TFixedBlockReader::Add(const TFixedBlock& b) {
    FLines += b.Len;
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        FBlocks.push_back(b);
        wake = FHelperWaits && FBlocks.size() - FNext >= kBatch;
    }
    if (wake) FWake.notify_one();
    if (!FHelper.joinable() && !FNoHelper && FLines >= kLinesForHelper) StartHelper();
}

void TFixedBlockReader::Drain() {
    ReadBatches(false);
    std::unique_lock<std::mutex> g(FLock);
    FAllRead.wait(g, [this] { return FRead == FNext; });
}

void TFixedBlockReader::Finish() {
    Close();
    try {
        ReadBatches(false);
    } catch (...) {
        if (FHelper.joinable()) FHelper.join();
        throw;
    }
    if (FHelper.joinable()) FHelper.join();
    if (FHelperError) std::rethrow_exception(FHelperError);
}

void TFixedBlockReader::Close() {
    {
        std::lock_guard<std::mutex> g(FLock);
        FClosed = true;
    }
    FWake.notify_all();
}

void TFixedBlockReader::StartHelper() {
    try {
        FHelper = std::thread([this] {
            try {
                ReadBatches(true);
            } catch (...) {  // the blocks left are read by the scanning thread
                FHelperError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        FNoHelper = true;  // no thread to be had: all is read at the end
    }
}

// Takes batches of blocks and reads them until none is left. The helper waits for a full
// batch while the scan goes on and ends when the scan is over.
void TFixedBlockReader::ReadBatches(bool helper) {
    TFixedBlock batch[kBatch];
    for (;;) {
        size_t n = 0;
        {
            std::unique_lock<std::mutex> g(FLock);
            if (helper) {
                FHelperWaits = true;
                FWake.wait(g, [this] { return FClosed || FBlocks.size() - FNext >= kBatch; });
                FHelperWaits = false;
            }
            n = std::min(kBatch, FBlocks.size() - FNext);
            std::copy_n(FBlocks.begin() + static_cast<std::ptrdiff_t>(FNext), n, batch);
            FNext += n;
        }
        if (n == 0) return;
        struct TCount {  // taken blocks count as read however reading them ends
            TFixedBlockReader& r;
            size_t n;
            ~TCount() {
                {
                    std::lock_guard<std::mutex> g(r.FLock);
                    r.FRead += n;
                }
                r.FAllRead.notify_all();
            }
        } count{*this, n};
        for (size_t i = 0; i < n; ++i) ReadFixedBlock(batch[i]);
    }
}

}  // namespace velt

// Reading the spectrum blocks of a collection file on two threads: blocks in the writer's
// fixed layout are checked by the scan and their values read on the side.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/containers.h"

namespace velt {

// The values of a spectrum block whose lines are all in the writer's fixed layout. The
// scan only checks the block and moves on; the values are read on the side and handed to
// the items that the block's end lines append (Uses of them) once reading is over.
struct TFixedValues {
    TDoubleArray Spec, SDev;
    int Uses = 0;  // scanning thread only
};

struct TFixedBlock {
    TFixedValues* Values;
    const char* First;  // first spectrum line
    size_t Len;         // number of lines (layers)
};

// Reads the values of the checked blocks while the scan goes on. Once a collection has
// shown itself large, a second thread takes the blocks as the scan hands them over; before
// the file's window moves on, and at the end, the scanning thread joins in. Much of the
// time goes into the first touch of the fresh memory of the vectors; meanwhile the other
// thread scans or converts. A block cannot fail to read (bar lack of memory), so results
// and errors stay those of reading line by line.
class TFixedBlockReader {
public:
    TFixedBlockReader() = default;
    TFixedBlockReader(const TFixedBlockReader&) = delete;
    TFixedBlockReader& operator=(const TFixedBlockReader&) = delete;
    ~TFixedBlockReader();

    // Hands a checked block over; its bytes must stay until the next Drain or Finish.
    void Add(const TFixedBlock& b);
    // Reads every block handed over so far and waits until the helper has read the ones it
    // took: the bytes they lie in are about to be reused.
    void Drain();
    // Reads every block not yet read; rethrows what stopped the helper.
    void Finish();

private:
    static constexpr size_t kBatch = 16;                // blocks taken at a time
    static constexpr size_t kLinesForHelper = 1 << 16;  // below that a thread does not pay

    void Close();
    void StartHelper();
    void ReadBatches(bool helper);

    std::mutex FLock;
    std::condition_variable FWake;     // a batch for the helper, or the end of the scan
    std::condition_variable FAllRead;  // FRead has caught up with FNext
    std::vector<TFixedBlock> FBlocks;  // guarded by FLock, as the four below
    size_t FNext = 0;                  // first block not yet taken
    size_t FRead = 0;                  // blocks taken and read
    bool FClosed = false;              // the scan is over
    bool FHelperWaits = false;
    size_t FLines = 0;  // scanning thread only, as FNoHelper
    bool FNoHelper = false;
    std::thread FHelper;
    std::exception_ptr FHelperError;  // written by the helper before it ends
};

}  // namespace velt

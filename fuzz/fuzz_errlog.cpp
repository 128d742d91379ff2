// Feeds arbitrary bytes to the start-up's reading of the error log file, then adds an
// entry as a failure would; the log must keep its four columns and its bound.
// velt-fuzz-libs: velt_startup
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_scratch_dir.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "startup/commdata_env.h"
#include "startup/commdata_logs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt::WorkDir = velt_fuzz::ScratchDir().string() + "/";
    velt::ErrLogMaxEntries = 5;
    if (!velt::WriteFileAtomic(velt_fuzz::ScratchDir() / std::string(velt::kErrorLogFile), bytes))
        std::abort();
    velt::LoadErrorLog();
    if (velt::ErrorLog.NumCols() < 4) std::abort();
    velt::LogError("E1", "MSG_FUZZ", "param", true, 45000.5);
    if (velt::ErrorLog.NumRows() > 5) std::abort();
    velt::LoadErrorLog();
    if (velt::ErrorLog.NumRows() < 1 || velt::ErrorLog.Elem(2, velt::ErrorLog.NumRows()) != "E1")
        std::abort();
    return 0;
}

// Feeds arbitrary bytes to the report-table reader, with and without a required data
// identifier, and checks that a table it accepted writes and reads back the same.
// velt-fuzz-libs: velt_platform
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/rltable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt::TRLData any;
    bool ok = any.ReadFromXML(bytes, "");
    velt::TRLData log;
    log.ReadFromXML(bytes, "VELTERRLOG");
    if (ok) {
        // Everything the reader gave must survive the writer unchanged (check-box columns
        // excepted: their mark slot is rewritten as a blank).
        bool hasChecked = false;
        for (int c = 1; c <= any.NumCols(); ++c) hasChecked = hasChecked || any.CheckedColumn(c);
        velt::TRLData back;
        if (!back.ReadFromXML(any.FormatXML("ID"), "ID")) std::abort();
        if (back.NumCols() != any.NumCols() || back.NumRows() != any.NumRows() ||
            back.Comment != any.Comment || back.CommonHeader != any.CommonHeader)
            std::abort();
        if (!hasChecked)
            for (int r = 1; r <= any.NumRows(); ++r)
                for (int c = 0; c <= any.NumCols(); ++c)
                    if (back.Elem(c, r) != any.Elem(c, r)) std::abort();
    }
    return 0;
}

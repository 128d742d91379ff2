// velt-fuzz-libs: velt_platform
// Feeds arbitrary text to the number, hexadecimal, date, code page and text-file decoding
// readers that every file reader relies on.
#include <cstdint>
#include <string_view>

#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/numbers.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view s(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    bool found = false;
    while (pos < s.size()) {
        size_t before = pos;
        velt::ScanReal(s, pos, &found);
        if (pos == before) ++pos;
    }
    int32_t i = 0;
    velt::TryStrToInt(s, i);
    try {
        velt::StrToInt(s);
    } catch (const velt::EConvertError&) {
    }
    uint32_t h = 0;
    velt::TryHexToInt(s, h);
    velt::TDateTime t = 0;
    velt::TryParseDateTime(s, "yyyy-MM-dd HH:mm:ss", t);
    velt::TryParseDateTime("2024-01-01", s, t);
    std::string back = velt::Cp1252ToUtf8(velt::Utf8ToCp1252(s));
    velt::SplitLines(back);
    velt::DecodeTextFileBytes(s);  // byte-order marks, UTF-16 of either order
    return 0;
}

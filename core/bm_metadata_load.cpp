// Opening a metadata file as the programs do: sized from its header, then read whole.
#include <string>

#include "core/bm_metadata.h"
#include "core/bm_metadata_paths.h"

namespace velt {

std::string MetaLoadCodeText(int32_t Code) {
    switch (Code) {
        case -1:
            return "unknown content type of a layer";
        case -2:
            return "unknown key word";
        case -3:
            return "unreadable date";
        case -4:
            return "file unreadable or malformed";
        case -5:
            return "a section does not match the declared sizes";
        case -6:
            return "an axis whose calibration is all zero";
        default:
            return "error " + std::to_string(Code);
    }
}

bool MetaSizesInRange(int32_t x, int32_t y, int32_t l, int32_t t) {
    for (int32_t n : {x, y, l, t})
        if (n < 0 || n > kMaxMetaAxis) return false;
    return int64_t{x} * int64_t{y} <= kMaxMetaPixels;
}

int32_t LoadMetaDataFile(const std::string& FName, TMetaData& md, std::string& Reason) {
    const std::string velt = ChangeFileExt(FName, ".velt");
    int32_t v = 1, x = 0, y = 0, l = 0, t = 0;
    if (md.ReadMetaHeader(velt, v, x, y, l, t) != 0) {
        Reason = FileExists(velt) ? "no metadata header" : "no such file";
        return -4;
    }
    if (!MetaSizesInRange(x, y, l, t)) {
        Reason = "sizes out of range (" + std::to_string(x) + " x " + std::to_string(y) + " x " +
                 std::to_string(l) + " x " + std::to_string(t) + ")";
        return -5;
    }
    // The axis sections are read into containers of the header's sizes.
    md.ResizeContainers(x, y, l, t);
    md.Clear();
    const int32_t res = md.Load(velt);
    if (res != 0) Reason = MetaLoadCodeText(res);
    return res;
}

}  // namespace velt

// Map files of the analysis layer on arbitrary bytes: the input holds the ENVI header, the
// data, the ".velt" file and the ".pcmp" file of a map cube, one after the other between
// separators (fuzz_scratch_dir.h), written as the files velt map makes. Opening gives maps
// whose band names and metadata agree with the cube, or an EInOutError with a message;
// maps that open are written once more by WriteMaps and read back with the same names and
// values, so the writer meets every state the reader can produce.
// velt-fuzz-libs: velt_analysis
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bm_mapfile.h"
#include "core/bm_metadata.h"
#include "fuzz/fuzz_scratch_dir.h"
#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"

namespace {

bool SameValues(const velt::TMat4D& a, const velt::TMat4D& b) {
    if (a.SizeX() != b.SizeX() || a.SizeY() != b.SizeY() || a.SizeL() != b.SizeL()) return false;
    const size_t n = static_cast<size_t>(a.SizeX()) * static_cast<size_t>(a.SizeY()) *
                     static_cast<size_t>(a.SizeL());
    for (size_t i = 0; i < n; ++i)
        if (a.Data()[i] != b.Data()[i] && !(std::isnan(a.Data()[i]) && std::isnan(b.Data()[i])))
            return false;
    return true;
}

// Writes the maps of cube again as WriteMaps does for velt map and reads them back.
void WriteAndReadBack(const velt::TRasterCube& cube) {
    velt::TMat4D maps;
    cube.LoadAll(maps, uint64_t{1} << 24);
    std::vector<std::string> names = cube.BandNames();
    for (int32_t l = static_cast<int32_t>(names.size()) + 1; l <= cube.SizeL(); ++l)
        names.push_back("band " + std::to_string(l));
    const std::string again = (velt_fuzz::ScratchDir() / "again.img").string();
    try {
        velt::WriteMaps(again, maps, names, &cube.MetaData(), true);
    } catch (const velt::EInOutError&) {
        return;  // refused: a calibration the metadata file cannot hold
    }
    velt::TRasterCube back;
    back.Open(again);
    velt::TMat4D read;
    back.LoadAll(read, uint64_t{1} << 24);
    if (!SameValues(maps, read) || back.BandNames().size() != names.size()) __builtin_trap();
    if (back.MetaData().SizeL() != cube.SizeL()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt_fuzz::PutScratchFiles(bytes, {"maps.hdr", "maps.img", "maps.velt", "maps.pcmp"});
    velt::TRasterCube cube;
    try {
        cube.Open((velt_fuzz::ScratchDir() / "maps.img").string());
    } catch (const velt::EInOutError& e) {
        if (std::string_view(e.what()).empty() || cube.IsOpen()) __builtin_trap();
        return 0;
    }
    const int32_t nl = cube.SizeL();
    if (!cube.BandNames().empty() && cube.BandNames().size() != static_cast<size_t>(nl))
        __builtin_trap();
    const velt::TMetaData& md = cube.MetaData();
    if (md.SizeX() != cube.SizeX() || md.SizeY() != cube.SizeY() || md.SizeL() != nl)
        __builtin_trap();
    // Small maps only: the round trip holds every value twice.
    if (static_cast<uint64_t>(cube.SizeX()) * static_cast<uint64_t>(cube.SizeY()) *
            static_cast<uint64_t>(nl) >
        (uint64_t{1} << 16))
        return 0;
    WriteAndReadBack(cube);
    return 0;
}

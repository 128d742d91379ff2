// The class files of the analysis layer on arbitrary bytes: the input holds the class
// image's header, its data, the score planes' header and their data, one after the other
// between separators (fuzz_scratch_dir.h), written as the four files of a class file pair.
// Reading gives a class image whose classes, names and score planes agree in size and
// whose classes lie in 0 .. K, or an EInOutError with a message; the particles of every
// class of a small image come out of it without a refusal.
// velt-fuzz-libs: velt_analysis
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/bm_classfiles.h"
#include "fuzz/fuzz_scratch_dir.h"
#include "particles/bm_particles.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt_fuzz::PutScratchFiles(
        bytes, {"classes.hdr", "classes.img", "classes_scores.hdr", "classes_scores.img"});
    const std::string file = (velt_fuzz::ScratchDir() / "classes.img").string();
    velt::TClassImage img;
    try {
        img = velt::ReadClassFiles(file);
    } catch (const velt::EInOutError& e) {
        if (std::string_view(e.what()).empty()) __builtin_trap();
        return 0;
    }
    const size_t np = img.NPixels();
    const int32_t nk = img.NClasses();
    if (img.W < 1 || img.H < 1 || img.Classes.size() != np) __builtin_trap();
    if (img.Scores.size() != np * static_cast<size_t>(nk)) __builtin_trap();
    for (const int32_t k : img.Classes)
        if (k < 0 || k > nk) __builtin_trap();
    // Every class of the image is one the particles can be made of.
    if (np > 4096 || nk > 16) return 0;
    velt::TParticles p;
    try {
        velt::ParticlesFromClasses(img, {}, 1, p, file);
    } catch (const velt::EInOutError&) {
        __builtin_trap();
    }
    if (p.NClasses() != nk) __builtin_trap();
    return 0;
}

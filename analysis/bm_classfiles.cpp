// Class files and the particles of a class image.
#include "analysis/bm_classfiles.h"

#include <algorithm>
#include <filesystem>

#include "core/bm_metadata.h"
#include "core/bm_metadata_paths.h"
#include "particles/bm_particles.h"
#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"

namespace velt {

std::string ScoreFileName(const std::string& classFile) {
    const std::string noExt = ChangeFileExt(classFile, "");
    return noExt + "_scores" + classFile.substr(noExt.size());
}

std::array<uint8_t, 3> ClassLookupColor(int32_t k) {
    if (k <= 0) return {0, 0, 0};
    // TColor is 00BBGGRR.
    const auto c = static_cast<uint32_t>(DefaultClassColors[static_cast<size_t>(k) % 32]);
    return {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
            static_cast<uint8_t>((c >> 16) & 0xFF)};
}

void WriteClassFiles(const std::string& path, const TClassImage& img) {
    const int32_t nk = img.NClasses();
    if (img.Scores.size() != img.NPixels() * static_cast<size_t>(nk))
        throw EInOutError(path + ": the score planes do not match the class image");
    TMat4D scores;
    scores.Resize(img.W, img.H, nk, 1);
    // TMat4D's time slot 1 is x fastest, then y, then the layer: the planes' own order.
    std::copy(img.Scores.begin(), img.Scores.end(), scores.Data());
    TMetaData md;
    md.ResizeContainers(img.W, img.H, nk, 1);
    md.Clear();  // identity calibrations: the plane of class k lies at position k
    md.DFileSampleID = "class scores";
    TEnviWriteOptions opt;
    opt.WavelengthUnits = "";
    opt.BandNames = img.ClassNames;
    opt.WriteVeltFile = false;
    WriteEnviCube(ScoreFileName(path), scores, md, opt);
    TEnviClassImage ci;
    ci.W = img.W;
    ci.H = img.H;
    ci.Classes = img.Classes;
    ci.Names.push_back("Unclassified");
    for (const std::string& n : img.ClassNames) ci.Names.push_back(n);
    for (int32_t k = 0; k <= nk; ++k) ci.Colors.push_back(ClassLookupColor(k));
    WriteEnviClassImage(path, ci);
}

TClassImage ReadClassFiles(const std::string& path) {
    const TEnviClassImage ci = ReadEnviClassImage(path);
    TClassImage img;
    img.W = ci.W;
    img.H = ci.H;
    img.Classes = ci.Classes;
    img.ClassNames.assign(ci.Names.begin() + 1, ci.Names.end());
    const std::string sf = ScoreFileName(path);
    if (!std::filesystem::exists(sf) && !std::filesystem::exists(ChangeFileExt(sf, ".hdr")))
        throw EInOutError(sf + ": the score planes of " + path + " are missing");
    TRasterCube s;
    s.Open(sf);
    if (s.SizeX() != img.W || s.SizeY() != img.H || s.SizeL() != img.NClasses())
        throw EInOutError(sf + ": " + std::to_string(s.SizeX()) + " x " +
                          std::to_string(s.SizeY()) + " x " + std::to_string(s.SizeL()) +
                          " scores for a class image of " + std::to_string(img.W) + " x " +
                          std::to_string(img.H) + " pixels and " + std::to_string(img.NClasses()) +
                          " classes");
    const size_t np = img.NPixels();
    img.Scores.resize(np * static_cast<size_t>(img.NClasses()));
    for (int32_t k = 1; k <= img.NClasses(); ++k) {
        const TDouble2DArray b = s.ReadBand(k);
        for (int32_t y = 0; y < img.H; ++y)
            for (int32_t x = 0; x < img.W; ++x)
                img.Scores[static_cast<size_t>(k - 1) * np + static_cast<size_t>(y) * img.W + x] =
                    static_cast<float>(b[x][y]);
    }
    return img;
}

void ParticlesFromClasses(const TClassImage& img, const std::vector<int32_t>& classes,
                          int32_t minSize, TParticles& p, const std::string& source) {
    std::vector<int32_t> chosen = classes;
    if (chosen.empty())
        for (int32_t k = 1; k <= img.NClasses(); ++k) chosen.push_back(k);
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i] < 1 || chosen[i] > img.NClasses())
            throw EInOutError(source + ": no class " + std::to_string(chosen[i]) +
                              " (the image has classes 1 .. " + std::to_string(img.NClasses()) +
                              ")");
        if (std::find(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(i), chosen[i]) !=
            chosen.begin() + static_cast<std::ptrdiff_t>(i))
            throw EInOutError(source + ": class " + std::to_string(chosen[i]) + " is named twice");
    }
    p.Clear();
    const size_t np = img.NPixels();
    TDouble2DArray classImg(img.W, img.H);
    for (int32_t x = 0; x < img.W; ++x)
        for (int32_t y = 0; y < img.H; ++y)
            classImg[x][y] = img.Classes[static_cast<size_t>(y) * img.W + x];
    TDouble3DArray planes(img.W, img.H, img.NClasses());
    for (int32_t k = 0; k < img.NClasses(); ++k)
        for (int32_t x = 0; x < img.W; ++x)
            for (int32_t y = 0; y < img.H; ++y)
                planes[x][y][k] =
                    img.Scores[static_cast<size_t>(k) * np + static_cast<size_t>(y) * img.W + x];
    int32_t current = 0;
    // The relevance of a pixel is its score in the plane of the class being analysed.
    p.SetOnPixelRelevanceRequest([&](TComponent*, const TDouble2DArray&, int32_t x, int32_t y,
                                     double& relevance) { relevance = planes[x][y][current - 1]; });
    const TBool2DArray noMask;
    for (int32_t k : chosen) {
        current = k;
        int32_t idx = 0;
        const double kd = k;
        if (p.AnalyseAndAppend(classImg, noMask, kd - 0.25, kd + 0.25, std::max(minSize, 1), idx,
                               img.ClassNames[static_cast<size_t>(k - 1)],
                               "C" + std::to_string(k)) < 0)
            throw EInOutError(source + ": the particle analysis of class " + std::to_string(k) +
                              " failed");
        const auto rgb = ClassLookupColor(k);
        p.SetClassColor(idx, TColor{rgb[0]} | TColor{rgb[1]} << 8 | TColor{rgb[2]} << 16);
    }
    p.SetOnPixelRelevanceRequest(nullptr);
    p.LoadCFRawData(planes, chosen);
}

}  // namespace velt

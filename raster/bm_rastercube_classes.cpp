// ENVI classification files: the class image with its class names and colours, written and
// read through GDAL (category names and colour table of band 1).
#include <cpl_conv.h>

#include <algorithm>
#include <cmath>

#include "core/bm_metadata_paths.h"
#include "raster/bm_rastercube.h"
#include "raster/raster_gdal.h"

namespace velt {

using raster::Fail;

namespace {

void CheckClassImage(const std::string& path, const TEnviClassImage& img) {
    const int32_t k = img.NClasses();
    if (img.W < 1 || img.H < 1) Fail(path, "the class image is empty");
    if (img.Classes.size() != static_cast<size_t>(img.W) * static_cast<size_t>(img.H))
        Fail(path, "the class image does not hold W x H pixels");
    if (k < 0 || k > 65535) Fail(path, "a class image holds 0 .. 65535 classes");
    if (img.Colors.size() != img.Names.size())
        Fail(path, std::to_string(img.Colors.size()) + " colours for " +
                       std::to_string(img.Names.size()) + " classes");
    for (int32_t c : img.Classes)
        if (c < 0 || c > k)
            Fail(path, "a pixel holds class " + std::to_string(c) +
                           ", the image has classes 0 .. " + std::to_string(k));
}

bool WriteClassesWithGdal(const std::string& tmp, const TEnviClassImage& img, std::string& err) {
    raster::EnsureGdal();
    raster::TQuietGdal quiet;
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("ENVI");
    const GDALDataType type = img.NClasses() <= 255 ? GDT_Byte : GDT_UInt16;
    GDALDataset* ds = drv ? drv->Create(tmp.c_str(), img.W, img.H, 1, type, nullptr) : nullptr;
    bool ok = ds != nullptr;
    if (ok) {
        ds->SetDescription("classification");
        GDALRasterBand* b = ds->GetRasterBand(1);
        GDALColorTable ct;
        char** names = nullptr;
        for (size_t k = 0; k < img.Names.size(); ++k) {
            const GDALColorEntry e{img.Colors[k][0], img.Colors[k][1], img.Colors[k][2], 255};
            ct.SetColorEntry(static_cast<int>(k), &e);
            names = CSLAddString(names, raster::ListName(img.Names[k]).c_str());
        }
        ok = b->SetColorTable(&ct) == CE_None && b->SetCategoryNames(names) == CE_None;
        CSLDestroy(names);
        ok = ok &&
             b->RasterIO(GF_Write, 0, 0, img.W, img.H, const_cast<int32_t*>(img.Classes.data()),
                         img.W, img.H, GDT_Int32, 0, 0, nullptr) == CE_None;
    }
    return raster::FinishEnviWrite(ds, ok, err);
}

}  // namespace

void WriteEnviClassImage(const std::string& path, const TEnviClassImage& img) {
    CheckClassImage(path, img);
    const std::string tmp = raster::TempNameBeside(path);
    const std::string tmpHdr = ChangeFileExt(tmp, ".hdr");
    auto cleanup = [&] {
        raster::RemoveQuietly(tmp);
        raster::RemoveQuietly(tmpHdr);
        raster::RemoveQuietly(tmp + ".aux.xml");
    };
    std::string err;
    if (!WriteClassesWithGdal(tmp, img, err)) {
        cleanup();
        Fail(path, err);
    }
    try {
        raster::RenameOrFail(tmp, path);
        raster::RenameOrFail(tmpHdr, ChangeFileExt(path, ".hdr"));
    } catch (...) {
        cleanup();
        throw;
    }
}

namespace {

// Category names and colour table of band 1 of the file GDAL opens for path.
void ReadCategories(const std::string& dataFile, std::vector<std::string>& names,
                    std::vector<std::array<uint8_t, 3>>& colors) {
    raster::EnsureGdal();
    raster::TQuietGdal quiet;
    GDALDatasetUniquePtr ds(GDALDataset::Open(dataFile.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                              raster::ImageDrivers()));
    if (!ds || ds->GetRasterCount() < 1) return;
    GDALRasterBand* b = ds->GetRasterBand(1);
    for (char** n = b->GetCategoryNames(); n && *n; ++n) names.emplace_back(*n);
    if (const GDALColorTable* ct = b->GetColorTable())
        for (int i = 0; i < std::min(ct->GetColorEntryCount(), 65536); ++i) {
            const GDALColorEntry* e = ct->GetColorEntry(i);
            colors.push_back({static_cast<uint8_t>(std::clamp<int>(e->c1, 0, 255)),
                              static_cast<uint8_t>(std::clamp<int>(e->c2, 0, 255)),
                              static_cast<uint8_t>(std::clamp<int>(e->c3, 0, 255))});
        }
}

}  // namespace

TEnviClassImage ReadEnviClassImage(const std::string& path) {
    TRasterCube c;
    c.Open(path);
    if (c.SizeL() != 1) Fail(path, "a class image has one band, not " + std::to_string(c.SizeL()));
    TEnviClassImage img;
    img.W = c.SizeX();
    img.H = c.SizeY();
    const TDouble2DArray band = c.ReadBand(1);
    img.Classes.resize(static_cast<size_t>(img.W) * static_cast<size_t>(img.H));
    int32_t top = 0;
    for (int32_t y = 0; y < img.H; ++y)
        for (int32_t x = 0; x < img.W; ++x) {
            const double v = band[x][y];
            if (!(v >= 0 && v <= 65535) || v != std::floor(v))
                Fail(path, "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                               ") holds no class number");
            const auto k = static_cast<int32_t>(v);
            img.Classes[static_cast<size_t>(y) * img.W + x] = k;
            top = std::max(top, k);
        }
    ReadCategories(c.FileName(), img.Names, img.Colors);
    const size_t n = std::max({img.Names.size(), img.Colors.size(), static_cast<size_t>(top) + 1});
    for (size_t k = img.Names.size(); k < n; ++k) img.Names.push_back("class " + std::to_string(k));
    img.Colors.resize(n, {0, 0, 0});
    img.Names.resize(n);
    return img;
}

}  // namespace velt

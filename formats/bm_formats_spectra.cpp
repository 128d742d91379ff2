// Spectra of any file that holds them, and the spectrum of a cube's pixel.
#include "formats/bm_formats.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"

namespace velt {

namespace {

int32_t Refuse(std::string& error, std::string why) {
    error = std::move(why);
    return -1;
}

}  // namespace

int32_t LoadSpectraOf(const std::string& FName, TSpectraCsv& Out, std::string& Error) {
    Out = TSpectraCsv();
    const TDataFileKind kind = RecogniseDataFileAt(FName);
    if (FileSize(FName) < 0) return Refuse(Error, "no such file");
    try {
        if (kind == dfSpecColl) {
            std::string bytes;
            if (!ReadFileBytes(FName, bytes)) return Refuse(Error, "cannot be read");
            TSpecCollection c;
            c.LoadFromBytes(bytes);
            Out = CollectionToSpectraCsv(c);
            return 0;
        }
        if (kind == dfEnviSpecLib) {
            ReadEnviSpecLib(FName, Out);
            return 0;
        }
    } catch (const Exception& e) {
        return Refuse(Error, e.what());
    }
    if (kind == dfRasterCube) return Refuse(Error, "a raster cube: name the pixel with --at X,Y");
    if (LoadSpectraCsv(FName, Out, &Error) == csvOk) return 0;
    if (kind != dfUnknown && kind != dfSpectraCsv)
        Error = std::string("a ") + DataFileKindNames[kind] + " file holds no spectra";
    return -1;
}

int32_t LoadCubeSpectrum(const std::string& FName, int32_t X, int32_t Y, TSpectraCsv& Out,
                         std::string& Error) {
    Out = TSpectraCsv();
    try {
        TRasterCube c;
        c.Open(FName);
        if (X < 0 || Y < 0 || X >= c.SizeX() || Y >= c.SizeY())
            return Refuse(Error, "pixel " + std::to_string(X) + "," + std::to_string(Y) +
                                     " lies outside the cube of " + std::to_string(c.SizeX()) +
                                     " x " + std::to_string(c.SizeY()) + " pixels");
        Out.WlName = "wavelength";
        for (int32_t l = 1; l <= c.SizeL(); ++l)
            Out.Wl.push_back(c.MetaData().IndexToWorld(dimL, l));
        Out.Names.push_back(std::to_string(X) + "," + std::to_string(Y));
        Out.Spectra.push_back(c.ReadSpectrum(X, Y));
        return 0;
    } catch (const Exception& e) {
        return Refuse(Error, e.what());
    }
}

}  // namespace velt

// Core vocabulary: constant tables and the element lookup.
#include "core/bm_defs.h"

#include "platform/text.h"

namespace velt {

const std::array<const char*, kLayerTypeCount> LayerTypeKeywords = {
    "undefined", "irspec",     "mspos",    "msposraw",  "msneg",     "msnegraw",  "mssim",
    "raman",     "uvvis",      "color",    "rgbcolors", "bwimg",     "pixmask",   "physprop",
    "thzspec",   "impulse",    "oesraw",   "oessl",     "edx",       "edxraw",    "sims",
    "afmdata",   "irdiscrete", "classmap", "chemmap",   "specdesc",  "phasespec", "magspec",
    "powerspec", "libsraw",    "libssl",   "time",      "invalid ct"};

const std::array<const char*, kLayerTypeCount> LayerTypeCaptions = {"undefined",
                                                                    "IR Spectrum",
                                                                    "MS Pos. Ions",
                                                                    "MS Pos. Raw Data",
                                                                    "MS Neg. Ions",
                                                                    "MS Neg. Raw Data",
                                                                    "MS Single Ions",
                                                                    "Raman Spectrum",
                                                                    "UV/VIS/NIR Spectrum",
                                                                    "Color",
                                                                    "RGB Colors",
                                                                    "B&W Image",
                                                                    "Pixel Mask",
                                                                    "Physical Property",
                                                                    "THz Spectrum",
                                                                    "Impulse",
                                                                    "OES Raw Data",
                                                                    "OES Lines",
                                                                    "EDX",
                                                                    "EDX Raw Data",
                                                                    "SIMS",
                                                                    "AFM Data",
                                                                    "IR Lines",
                                                                    "Class Map",
                                                                    "Chemical Map",
                                                                    "Spectral Descriptor",
                                                                    "Phase Spectrum",
                                                                    "Magnitude Spectrum",
                                                                    "Power Spectrum",
                                                                    "LIBS Spectrum",
                                                                    "LIBS Lines",
                                                                    "Time",
                                                                    "invalid ct"};

bool IsLineSpecType(TLayerType t) {
    switch (t) {
        case ctMSPos:
        case ctMSNeg:
        case ctMSsim:
        case ctColor:
        case ctRGBcolors:
        case ctBwImg:
        case ctPixMask:
        case ctPhysProp:
        case ctOESsl:
        case ctEDX:
        case ctSIMS:
        case ctAFM:
        case ctIRdiscrete:
        case ctClassMap:
        case ctSpecDesc:
        case ctLibssl:
            return true;
        default:
            return false;
    }
}

bool FindLayerTypeKeyword(std::string_view kw, TLayerType& t) {
    for (int i = 0; i < kLayerTypeCount; ++i) {
        if (kw == LayerTypeKeywords[static_cast<size_t>(i)]) {
            t = static_cast<TLayerType>(i);
            return true;
        }
    }
    return false;
}

TLibsSpdcLines LibsSpdcLines;

const std::array<const char*, kElementCount> ElementSymbols = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr"};

int ElementIndex(std::string_view Symbol) {
    for (int i = 0; i < kElementCount; ++i)
        if (Symbol == ElementSymbols[static_cast<size_t>(i)]) return i + 1;
    return 0;
}

int ElementIndexAnyCase(std::string_view Symbol) {
    for (int i = 0; i < kElementCount; ++i)
        if (SameText(Symbol, ElementSymbols[static_cast<size_t>(i)])) return i + 1;
    return 0;
}

}  // namespace velt

// Spectra as CSV text: a wavelength column and one column per spectrum, read into
// wavelengths and named spectra (or a spectra collection with its layer calibration) and
// written from a collection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/containers.h"

namespace velt {

class TSpecCollection;
struct TWaveCalibReport;

// Spectra of a CSV file: row r of the data gives Wl[r] and Spectra[c][r] of every
// spectrum column c (0-based).
struct TSpectraCsv {
    std::string WlName;                 // header of the wavelength column ("" without header)
    TDoubleArray Wl;                    // first column, in file order
    std::vector<std::string> Names;     // header of each spectrum column (UTF-8)
    std::vector<TDoubleArray> Spectra;  // one per spectrum column, Wl.size() values each
};

// Result codes of the CSV reader.
enum TSpectraCsvCode : int32_t {
    csvOk = 0,
    csvNoFile = -1,    // the file does not exist or cannot be read
    csvNoData = -2,    // no data row (empty file, or a header alone)
    csvColumns = -3,   // fewer than two columns, or a row with another column count
    csvNumber = -4,    // a field that is not a number
    csvTooLarge = -5,  // more columns or cells than kSpectraCsvMaxCells
};

// Largest number of cells (rows x columns) the reader accepts.
constexpr int64_t kSpectraCsvMaxCells = int64_t{1} << 31;

// Reads CSV text. The separator is the first of tab, ";" and "," found in the first
// non-empty line. A first line whose fields are not all numbers, or that holds a field in
// double quotes (text, even where it reads as a number), is the header (names, surrounding
// double quotes removed; missing names become "spectrum <column>"). Lines
// end in CR LF, LF or CR; empty lines and lines starting with "#" are skipped; a UTF-8
// byte-order mark is skipped, text that is not UTF-8 is read as Windows-1252. Numbers are
// read without the locale: "." is the decimal separator, and with ";" or tab as separator
// a "," too. Returns a TSpectraCsvCode; on failure Error (when given) names the line
// (1-based) and the reason, for example "line 7, column 3: 'x' is not a number", and Out
// is empty.
int32_t ReadSpectraCsv(std::string_view Bytes, TSpectraCsv& Out, std::string* Error = nullptr);
// As ReadSpectraCsv from a file.
int32_t LoadSpectraCsv(const std::string& FName, TSpectraCsv& Out, std::string* Error = nullptr);

// Fills Coll (cleared first) with one reference item per spectrum column (caption: the
// column's name) and the layer calibration that CalibrateLayerAxis derives from the
// wavelengths (one layer group per spectrometer range). Returns its result (0 on success;
// Coll is then empty on failure); Report receives the ranges and the fit's largest error.
int32_t SpectraCsvToCollection(const TSpectraCsv& Csv, TSpecCollection& Coll,
                               TWaveCalibReport* Report = nullptr);

// The spectra of a collection: WlName "wavelength", Wl the wavelength of each layer
// 1 .. NLayers (IndexToWL), one spectrum per item named by its caption ("spectrum
// <ItemId>" when it has none) with the item's value at every layer (0 beyond its length).
TSpectraCsv CollectionToSpectraCsv(const TSpecCollection& Coll);

// The CSV text of a collection: CollectionToSpectraCsv written as below. Numbers in their
// shortest exact form, lines end in CR LF, UTF-8. Sep is ",", ";" or tab.
std::string WriteSpectraCsv(const TSpecCollection& Coll, char Sep = ',');
// The same for wavelengths and named spectra.
std::string WriteSpectraCsv(const TSpectraCsv& Csv, char Sep = ',');

}  // namespace velt

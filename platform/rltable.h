// The report table TRLData (the table behind a report list view) and its XML table file.
//
// A table has NumCols columns (1 .. NumCols; column 0 is the row header) and NumRows rows
// (1 .. NumRows). Every cell holds a UTF-8 text and a check-box state; each column has a
// name, an optional format text and may be shown with check boxes. Out-of-range indices
// read "" / false and are ignored on writing.
//
// Table file (Windows-1252, CR LF):
//   <?xml version="1.0"?>
//   (empty line)
//   <!-- TRLData / SDL Component Suite -->
//   <replist sig="SDLCSuite" vers="1200" id="DATAID">
//   <comment>..</comment> <numcols>..</numcols> <numrows>..</numrows>
//   <commonheader>..</commonheader> <colname ix="c">..</colname> ...
//   <columnformat ix="c">..</columnformat> ... <checkedcolumn ix="c" /> ...
//   <cell ix="c" iy="r"[ checked=""]>..</cell> ...   (rows outer, columns 0 .. NumCols inner)
//   </replist>
// Texts are escaped: "&" as "&amp;", "<" as "&lt;", ">" as "&gt;", every character from
// code 128 up as "&#<decimal code point>;", so the file itself is plain ASCII. The reader
// decodes named and numeric character references and keeps an ampersand that starts no
// reference as it is, so files of writers that left "&" unescaped still read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

class TRLData {
public:
    // A declared table larger than this many cells is rejected by the reader: empty
    // cells cost memory but no bytes in the file, so the size cannot be checked against
    // the input's length.
    static constexpr int64_t kMaxCells = int64_t{1} << 18;

    TRLData() = default;

    // Removes all rows and columns, the comment, the common header and the formats.
    void Clear();

    int NumCols() const { return FNumCols; }
    int NumRows() const { return static_cast<int>(FRows.size()); }
    // Resizing keeps the cells that still fit; new cells are empty. Negative counts
    // count as 0.
    void SetNumCols(int n);
    void SetNumRows(int n);
    // Appends an empty row; returns its number.
    int AddRow();
    // Removes row r (1 .. NumRows); the rows below move up. Ignored outside.
    void RemoveRow(int r);

    // Cell text; col 0 .. NumCols, row 1 .. NumRows.
    std::string Elem(int col, int row) const;
    void SetElem(int col, int row, std::string_view text);
    bool CellChecked(int col, int row) const;
    void SetCellChecked(int col, int row, bool v);

    // Column properties; col 1 .. NumCols.
    std::string ColName(int col) const;
    void SetColName(int col, std::string_view name);
    std::string ColumnFormat(int col) const;
    void SetColumnFormat(int col, std::string_view fmt);
    // Shown with check boxes: the first character of such a column's cell text is the
    // slot of the check mark; it is not written, and the reader puts a blank there.
    bool CheckedColumn(int col) const;
    void SetCheckedColumn(int col, bool v);

    std::string Comment;
    std::string CommonHeader;

    // The whole table file (bytes as they go to disk).
    std::string FormatXML(std::string_view dataID) const;
    // Writes the table file, replacing an existing one atomically; false on failure.
    bool SaveAsXMLFile(const std::filesystem::path& fname, std::string_view dataID) const;

    // Reads a table file from its bytes (text before the "<replist" line is skipped, so a
    // table may follow other lines). With a non-empty dataID only a replist whose id
    // equals it (letter case ignored) is taken. The table is cleared first and keeps what
    // was read when the input ends early or is damaged. True when "</replist>" was reached.
    bool ReadFromXML(std::string_view bytes, std::string_view dataID);
    // As ReadFromXML on the file's contents; false (table cleared) when it cannot be read.
    bool ReadFromXMLFile(const std::filesystem::path& fname, std::string_view dataID);

private:
    bool ApplyXmlElement(std::string_view name, std::string_view tag, const std::string& content);

    struct TCell {
        std::string Text;
        bool Checked = false;
    };
    struct TColumn {
        std::string Name;
        std::string Format;
        bool Checked = false;
    };

    bool ValidCell(int col, int row) const {
        return col >= 0 && col <= FNumCols && row >= 1 && row <= NumRows();
    }

    int FNumCols = 0;
    std::vector<TColumn> FCols;             // index c-1 for column c
    std::vector<std::vector<TCell>> FRows;  // FRows[r-1][c] for row r, column c (0 .. NumCols)
};

// Escapes a UTF-8 text for the table file (see above); malformed UTF-8 bytes become "?".
std::string RLEscapeText(std::string_view utf8);
// Decodes character references ("&lt;", "&#228;", "&#xE4;", ...) of a UTF-8 text;
// anything that is no valid reference stays as it is.
std::string RLDecodeText(std::string_view text);

}  // namespace velt

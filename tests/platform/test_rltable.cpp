// The report table TRLData and its XML table file: writer layout, escaping, reader
// tolerance and damaged input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/rltable.h"

namespace velt {
namespace {

// Hand-written bytes of a small table file as the format lays it out.
const char kGolden[] =
    "<?xml version=\"1.0\"?>\r\n"
    "\r\n"
    "<!-- TRLData / SDL Component Suite -->\r\n"
    "<replist sig=\"SDLCSuite\" vers=\"1200\" id=\"VELTERRLOG\">\r\n"
    "<comment>errors</comment>\r\n"
    "<numcols>2</numcols>\r\n"
    "<numrows>2</numrows>\r\n"
    "<commonheader></commonheader>\r\n"
    "<colname ix=\"1\">Error ID</colname>\r\n"
    "<colname ix=\"2\">Gr&#246;&#223;e</colname>\r\n"
    "<columnformat ix=\"2\">%d</columnformat>\r\n"
    "<cell ix=\"0\" iy=\"1\">1</cell>\r\n"
    "<cell ix=\"1\" iy=\"1\">KT202208140934</cell>\r\n"
    "<cell ix=\"2\" iy=\"1\">a &lt; b &amp; c &gt; d</cell>\r\n"
    "<cell ix=\"2\" iy=\"2\">&#228;&#8364;&#128512;</cell>\r\n"
    "</replist>\r\n";

TRLData GoldenTable() {
    TRLData t;
    t.Comment = "errors";
    t.SetNumCols(2);
    t.SetNumRows(2);
    t.SetColName(1, "Error ID");
    t.SetColName(2, "Größe");
    t.SetColumnFormat(2, "%d");
    t.SetElem(0, 1, "1");
    t.SetElem(1, 1, "KT202208140934");
    t.SetElem(2, 1, "a < b & c > d");
    t.SetElem(2, 2, "ä€😀");
    return t;
}

void ExpectSameTable(const TRLData& a, const TRLData& b) {
    ASSERT_EQ(a.NumCols(), b.NumCols());
    ASSERT_EQ(a.NumRows(), b.NumRows());
    EXPECT_EQ(a.Comment, b.Comment);
    EXPECT_EQ(a.CommonHeader, b.CommonHeader);
    for (int c = 1; c <= a.NumCols(); ++c) {
        EXPECT_EQ(a.ColName(c), b.ColName(c)) << c;
        EXPECT_EQ(a.ColumnFormat(c), b.ColumnFormat(c)) << c;
        EXPECT_EQ(a.CheckedColumn(c), b.CheckedColumn(c)) << c;
    }
    for (int r = 1; r <= a.NumRows(); ++r)
        for (int c = 0; c <= a.NumCols(); ++c) {
            EXPECT_EQ(a.Elem(c, r), b.Elem(c, r)) << c << "," << r;
            EXPECT_EQ(a.CellChecked(c, r), b.CellChecked(c, r)) << c << "," << r;
        }
}

TEST(RLTableWrite, MatchesHandWrittenFile) {
    EXPECT_EQ(GoldenTable().FormatXML("VELTERRLOG"), kGolden);
}

TEST(RLTableRead, HandWrittenFileGivesTheTable) {
    TRLData t;
    ASSERT_TRUE(t.ReadFromXML(kGolden, "VELTERRLOG"));
    ExpectSameTable(t, GoldenTable());
}

TEST(RLTableRoundTrip, LessThanAndUmlautAreReferencesAndComeBackUnchanged) {
    TRLData t;
    t.SetNumCols(1);
    t.SetNumRows(1);
    t.SetElem(1, 1, "x < 5 \xC3\xA4");  // "x < 5 ä"
    std::string xml = t.FormatXML("ID");
    EXPECT_NE(xml.find("<cell ix=\"1\" iy=\"1\">x &lt; 5 &#228;</cell>"), std::string::npos);
    TRLData back;
    ASSERT_TRUE(back.ReadFromXML(xml, "ID"));
    EXPECT_EQ(back.Elem(1, 1), "x < 5 \xC3\xA4");
}

// Texts that look like references must survive a write and a read.
TEST(RLTableRoundTrip, TextsThatLookLikeReferences) {
    const char* texts[] = {"a &lt; b", "&amp;", "&#228;", "R&D", "&", "&&;", "x&#;y", "&#x41;"};
    for (const char* s : texts) {
        TRLData t;
        t.SetNumCols(1);
        t.SetNumRows(1);
        t.SetElem(1, 1, s);
        t.Comment = s;
        t.SetColName(1, s);
        TRLData back;
        ASSERT_TRUE(back.ReadFromXML(t.FormatXML("ID"), "ID")) << s;
        EXPECT_EQ(back.Elem(1, 1), s);
        EXPECT_EQ(back.Comment, s);
        EXPECT_EQ(back.ColName(1), s);
    }
}

TEST(RLTableRoundTrip, FileOnDisk) {
    auto path = std::filesystem::temp_directory_path() / "velt_rltable_roundtrip.xml";
    TRLData t = GoldenTable();
    t.SetCheckedColumn(1, true);
    t.SetElem(1, 1, " first");
    t.SetCellChecked(1, 1, true);
    ASSERT_TRUE(t.SaveAsXMLFile(path, "DATA"));
    TRLData back;
    ASSERT_TRUE(back.ReadFromXMLFile(path, "data"));
    ExpectSameTable(back, t);
    std::filesystem::remove(path);
}

// Files of earlier writers left "&" as it was; bare ampersands must read as they stand.
TEST(RLTableRead, BareAmpersandsOfOlderFiles) {
    std::string xml =
        "<replist sig=\"SDLCSuite\" id=\"X\">\r\n<numcols>1</numcols><numrows>1</numrows>\r\n"
        "<cell ix=\"1\" iy=\"1\">R&D & co &unknown; &#xE4;&#246;&#0;&#99999999;</cell>\r\n"
        "</replist>\r\n";
    TRLData t;
    ASSERT_TRUE(t.ReadFromXML(xml, "X"));
    EXPECT_EQ(t.Elem(1, 1), "R&D & co &unknown; \xC3\xA4\xC3\xB6&#0;&#99999999;");
}

TEST(RLTableRead, SurrogatePairReferencesFormOneCharacter) {
    std::string xml =
        "<replist sig=\"SDLCSuite\">\n<numcols>1</numcols><numrows>1</numrows>\n"
        "<cell ix=\"1\" iy=\"1\">&#55357;&#56832;|&#55357;|&#56832;</cell>\n</replist>\n";
    TRLData t;
    ASSERT_TRUE(t.ReadFromXML(xml, ""));
    EXPECT_EQ(t.Elem(1, 1), "\xF0\x9F\x98\x80|&#55357;|&#56832;");
}

TEST(RLTableRead, TableAfterOtherLinesAndDataIdentifierChoice) {
    // As in an update definition: a version line first; a foreign table is passed over.
    std::string xml =
        "1.05\r\n"
        "<replist sig=\"SDLCSuite\" vers=\"1200\" id=\"OTHER\">\r\n<numcols>1</numcols>\r\n"
        "</replist>\r\n"
        "<REPLIST SIG=\"sdlcsuite\" ID=\"Wanted\">\r\n<!-- a comment <cell> -->\r\n"
        "<NumCols>3</NumCols>\r\n<numrows>1</numrows>\r\n<Cell ix=\"3\" iy=\"1\">v</Cell>\r\n"
        "</replist>\r\n";
    TRLData t;
    ASSERT_TRUE(t.ReadFromXML(xml, "WANTED"));
    EXPECT_EQ(t.NumCols(), 3);
    EXPECT_EQ(t.Elem(3, 1), "v");
    TRLData any;
    ASSERT_TRUE(any.ReadFromXML(xml, ""));
    EXPECT_EQ(any.NumCols(), 1);
    TRLData none;
    EXPECT_FALSE(none.ReadFromXML(xml, "VELTERRLOG"));
    EXPECT_EQ(none.NumCols(), 0);
}

TEST(RLTableRead, Windows1252BytesAndUtf8WithMark) {
    std::string body = "<numcols>1</numcols><numrows>1</numrows><cell ix=\"1\" iy=\"1\">";
    std::string cp = "<replist sig=\"SDLCSuite\">" + body + "\xE4\x80</cell></replist>";
    TRLData t;
    ASSERT_TRUE(t.ReadFromXML(cp, ""));
    EXPECT_EQ(t.Elem(1, 1), "\xC3\xA4\xE2\x82\xAC");  // ä€
    std::string u8 =
        "\xEF\xBB\xBF<replist sig=\"SDLCSuite\">" + body + "\xC3\xA4\xFF</cell></replist>";
    ASSERT_TRUE(t.ReadFromXML(u8, ""));
    EXPECT_EQ(t.Elem(1, 1), "\xC3\xA4?");
}

// Damaged input: reading stops without success and keeps what it read so far.
struct TDamaged {
    const char* Name;
    std::string Tail;  // after the opening tag and two good cells
};

TEST(RLTableRead, DamagedInputKeepsWhatWasRead) {
    const std::string head =
        "<replist sig=\"SDLCSuite\" id=\"E\">\r\n<numcols>2</numcols>\r\n<numrows>3</numrows>\r\n"
        "<cell ix=\"1\" iy=\"1\">one</cell>\r\n<cell ix=\"2\" iy=\"1\">two</cell>\r\n";
    const TDamaged cases[] = {
        {"truncated", "<cell ix=\"1\" iy=\"2\">thr"},
        {"no end tag", ""},
        {"unknown tag", "<row>x</row>\r\n<cell ix=\"1\" iy=\"2\">late</cell>\r\n</replist>\r\n"},
        {"tag never closed", "<cell ix=\"1\" iy=\"2\""},
        {"bad count", "<numrows>many</numrows>\r\n</replist>\r\n"},
        {"negative count", "<numcols>-1</numcols>\r\n</replist>\r\n"},
        {"huge table", "<numrows>2000000000</numrows>\r\n</replist>\r\n"},
        {"unclosed comment", "<!-- \r\n</replist>\r\n"},
    };
    for (const auto& c : cases) {
        TRLData t;
        EXPECT_FALSE(t.ReadFromXML(head + c.Tail, "E")) << c.Name;
        EXPECT_EQ(t.NumRows(), 3) << c.Name;
        EXPECT_EQ(t.Elem(1, 1), "one") << c.Name;
        EXPECT_EQ(t.Elem(2, 1), "two") << c.Name;
        EXPECT_EQ(t.Elem(1, 2), "") << c.Name;
    }
}

TEST(RLTableRead, CellsOutsideTheTableAreIgnored) {
    std::string xml =
        "<replist sig=\"SDLCSuite\">\n<numcols>1</numcols><numrows>1</numrows>\n"
        "<cell ix=\"2\" iy=\"1\">a</cell><cell ix=\"1\" iy=\"0\">b</cell>"
        "<cell ix=\"-1\" iy=\"1\">c</cell><cell iy=\"1\">d</cell><colname ix=\"9\">e</colname>"
        "<cell ix=\"1\" iy=\"1\" />\n</replist>\n";
    TRLData t;
    ASSERT_TRUE(t.ReadFromXML(xml, ""));
    EXPECT_EQ(t.Elem(0, 1), "");
    EXPECT_EQ(t.Elem(1, 1), "");
}

TEST(RLTableWrite, CheckedColumnsLeaveOutTheMarkSlotAndBlankCells) {
    TRLData t;
    t.SetNumCols(1);
    t.SetNumRows(3);
    t.SetCheckedColumn(1, true);
    t.SetElem(1, 1, "Xdone");
    t.SetCellChecked(1, 1, true);
    t.SetElem(1, 2, " ");
    t.SetCellChecked(1, 2, true);
    t.SetElem(1, 3, "\xE2\x9C\x93open");  // a multi-byte mark
    std::string xml = t.FormatXML("C");
    EXPECT_NE(xml.find("<checkedcolumn ix=\"1\" />\r\n"), std::string::npos);
    EXPECT_NE(xml.find("<cell ix=\"1\" iy=\"1\" checked=\"\">done</cell>"), std::string::npos);
    EXPECT_EQ(xml.find("iy=\"2\""), std::string::npos);
    EXPECT_NE(xml.find("<cell ix=\"1\" iy=\"3\">open</cell>"), std::string::npos);
    TRLData back;
    ASSERT_TRUE(back.ReadFromXML(xml, "C"));
    EXPECT_EQ(back.Elem(1, 1), " done");
    EXPECT_TRUE(back.CellChecked(1, 1));
    EXPECT_EQ(back.Elem(1, 3), " open");
    EXPECT_FALSE(back.CellChecked(1, 3));
}

TEST(RLTableModel, RowsAndColumnsResizeKeepingCells) {
    TRLData t;
    t.SetNumCols(2);
    EXPECT_EQ(t.AddRow(), 1);
    EXPECT_EQ(t.AddRow(), 2);
    t.SetElem(2, 1, "a");
    t.SetElem(2, 2, "b");
    t.RemoveRow(1);
    EXPECT_EQ(t.NumRows(), 1);
    EXPECT_EQ(t.Elem(2, 1), "b");
    t.SetNumCols(3);
    EXPECT_EQ(t.Elem(2, 1), "b");
    t.SetElem(3, 1, "c");
    EXPECT_EQ(t.Elem(3, 1), "c");
    t.SetNumCols(1);
    EXPECT_EQ(t.Elem(2, 1), "");
    t.RemoveRow(5);
    EXPECT_EQ(t.NumRows(), 1);
}

}  // namespace
}  // namespace velt

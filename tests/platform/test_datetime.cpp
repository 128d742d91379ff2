// Dates: serial numbers, formatting with picture letters, parsing by pattern.
#include <gtest/gtest.h>

#include "platform/datetime.h"

namespace velt {
namespace {

TEST(DateTime, SerialNumbersCountDaysFrom1899_12_30) {
    EXPECT_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDateTime(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDateTime(2024, 2, 8), 45330.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2024, 2, 8, 18), 45330.75);
    TDateParts p = DecodeDateTime(EncodeDateTime(2000, 2, 29, 23, 59, 58, 999));
    EXPECT_EQ(p.Year, 2000);
    EXPECT_EQ(p.Day, 29);
    EXPECT_EQ(p.Second, 58);
    EXPECT_EQ(p.MilliSecond, 999);
}

TEST(DateTime, FormatPictures) {
    TDateTime t = EncodeDateTime(2024, 3, 7, 9, 5, 4);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", t), "2024-03-07 09:05:04");
    EXPECT_EQ(FormatDateTime("yyyymmddhhnnss", t), "20240307090504");
    EXPECT_EQ(FormatDateTime("hh:mm", t), "09:05") << "mm after an hour means minutes";
    EXPECT_EQ(FormatDateTime("d.m.yy 'at' h", t), "7.3.24 at 9");
}

TEST(DateTime, ParseByPattern) {
    struct Row {
        const char* text;
        const char* pattern;
        bool ok;
        TDateTime v;
    } rows[] = {
        {"08.02.2024", "dd.MM.yyyy", true, EncodeDateTime(2024, 2, 8)},
        {"20240307090504", "yyyyMMddHHmmss", true, EncodeDateTime(2024, 3, 7, 9, 5, 4)},
        {"2024-03-07 09:05:04", "yyyy-MM-dd HH:mm:ss", true, EncodeDateTime(2024, 3, 7, 9, 5, 4)},
        {"2024-02-30 00:00:00", "yyyy-MM-dd HH:mm:ss", false, 0},
        {"2024-03-07 24:00:00", "yyyy-MM-dd HH:mm:ss", false, 0},
        {"2024-03-07", "yyyy-MM-dd HH:mm:ss", false, 0},
        {"2024-03-07 09:05:04 ", "yyyy-MM-dd HH:mm:ss", false, 0},
        {"2024/03/07", "yyyy-MM-dd", false, 0},
        {"8.2.2024", "dd.MM.yyyy", false, 0},
        {"8.2.2024", "d.M.yyyy", true, EncodeDateTime(2024, 2, 8)},
    };
    for (const auto& r : rows) {
        TDateTime v = -1;
        EXPECT_EQ(TryParseDateTime(r.text, r.pattern, v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_DOUBLE_EQ(v, r.v) << r.text;
        }
    }
}

}  // namespace
}  // namespace velt

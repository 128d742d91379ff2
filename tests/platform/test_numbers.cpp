// Number scanning and the fixed number texts of the files, also under a German locale.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "platform/exceptions.h"
#include "platform/numbers.h"

namespace velt {
namespace {

struct ExpRow {
    const char* name;
    double v;
    int sig, expDigits;
    bool blank;
    int overflow;
    const char* text;
};

const ExpRow kExpRows[] = {
    {"one, 8 digits", 1.0, 8, 2, true, 13, " 1.0000000E+00"},
    {"negative quarter", -0.25, 8, 2, true, 13, "-2.5000000E-01"},
    {"no sign position", 1500, 8, 2, false, 13, "1.5000000E+03"},
    {"long real 1500", 1500, 10, 2, true, 16, " 1.500000000E+03"},
    {"long real zero", 0.0, 10, 2, true, 16, " 0.000000000E+00"},
    {"negative zero is zero", -0.0, 10, 2, true, 16, " 0.000000000E+00"},
    {"1-digit exponent padded", 3e-7, 6, 2, true, 12, " 3.00000E-07"},
    {"2-digit exponent", 1.23456789e42, 6, 2, true, 12, " 1.23457E+42"},
    {"3-digit exponent overflows", 1e100, 10, 2, true, 16, "****************"},
    {"tiny 3-digit exponent overflows", -1e-100, 8, 2, true, 13, "*************"},
    {"rounding carries into a 3-digit exponent", 9.9999999999e99, 8, 2, true, 13, "*************"},
    {"rounding carries the exponent", 9.99999999, 8, 2, true, 13, " 1.0000000E+01"},
    {"four-digit exponent", 12.5, 15, 4, true, 23, " 1.25000000000000E+0001"},
    {"four-digit negative", -0.0003, 15, 4, true, 23, "-3.00000000000000E-0004"},
    {"3-digit exponent fits in four", 1e100, 15, 4, true, 23, " 1.00000000000000E+0100"},
    {"half away from zero", 0.125, 2, 2, false, 8, "1.3E-01"},
    {"negative half away from zero", -2.5, 1, 2, false, 5, "-3E+00"},
};

TEST(NumberFormat, ExponentForms) {
    for (const auto& r : kExpRows)
        EXPECT_EQ(FormatExp(r.v, r.sig, r.expDigits, r.blank, r.overflow), r.text) << r.name;
}

TEST(NumberFormat, FixedForms) {
    struct Row {
        double v;
        int dec;
        const char* text;
    } rows[] = {
        {123.456, 12, "123.456000000000"},
        {0.5, 14, "0.50000000000000"},
        {0.125, 2, "0.13"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {-0.001, 2, "0.00"},
        {9.995, 2, "10.00"},
        {0.0, 4, "0.0000"},
        {-0.0, 1, "0.0"},
        {1e20, 1, "100000000000000000000.0"},
        {0.0004, 3, "0.000"},
        {0.0005, 3, "0.001"},
        {12345.678, 1, "12345.7"},
    };
    for (const auto& r : rows) EXPECT_EQ(FormatFixed(r.v, r.dec), r.text) << r.v << " " << r.dec;
}

TEST(NumberScan, LenientReals) {
    const std::string kTinyNoExponent = "0." + std::string(400, '0') + "1";
    struct Row {
        const char* text;
        TScanOptions opt;
        double v;
        bool found;
        size_t end;
    } rows[] = {
        {"  -1,5e3xyz", {}, -1500, true, 8},
        {"-1,5e3", {false, true}, -1, true, 2},
        {"2.5E+2", {true, false}, 2.5, true, 3},
        {"1e", {}, 1, true, 1},
        {"1e400", {}, 1.7e308, true, 5},
        {"-1e400", {}, -1.7e308, true, 6},
        {".5", {}, 0.5, true, 2},
        {"+2.5", {}, 2.5, true, 4},
        {"5.x", {}, 5, true, 2},
        {"1E-400", {}, 0, true, 6},
        {"-3,25E-1 ", {}, -0.325, true, 8},
        // Out of range without an exponent, or with one that points the other way.
        {kTinyNoExponent.c_str(), {}, 0, true, kTinyNoExponent.size()},
        {"-0.00001e-400", {}, 0, true, 13},
        {"0.00001e312", {}, 1e307, true, 11},
        {"123456e-400", {}, 0, true, 11},
        {"0.0001e400", {}, 1.7e308, true, 10},
        {"-.", {}, 0, false, 0},
        {"abc", {}, 0, false, 0},
        {"", {}, 0, false, 0},
    };
    for (const auto& r : rows) {
        size_t pos = 0;
        bool found = !r.found;
        EXPECT_EQ(ScanReal(r.text, pos, &found, r.opt), r.v) << r.text;
        EXPECT_EQ(found, r.found) << r.text;
        if (r.found) {
            EXPECT_EQ(pos, r.end) << r.text;
        }
    }
}

TEST(NumberScan, StrictIntegersAndHex) {
    struct Row {
        const char* text;
        bool ok;
        int32_t v;
    } rows[] = {{" 42", true, 42}, {"+7", true, 7},          {"-2147483648", true, INT32_MIN},
                {"42 ", false, 0}, {"2147483648", false, 0}, {"-", false, 0},
                {"", false, 0},    {"0x10", false, 0},       {"1.0", false, 0},
                {"- 1", false, 0}};
    for (const auto& r : rows) {
        int32_t v = 0;
        EXPECT_EQ(TryStrToInt(r.text, v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(v, r.v) << r.text;
        }
    }
    EXPECT_THROW(StrToInt("12a"), EConvertError);

    uint32_t h = 0;
    EXPECT_TRUE(TryHexToInt("$FF", h));
    EXPECT_EQ(h, 255u);
    EXPECT_TRUE(TryHexToInt("  cc00bbzz", h));
    EXPECT_EQ(h, 0xCC00BBu);
    EXPECT_FALSE(TryHexToInt("$", h));
    EXPECT_FALSE(TryHexToInt("123456789", h));
    EXPECT_EQ(IntToHex(0xCC00BB, 8), "00CC00BB");

    double d = 0;
    EXPECT_TRUE(TryStrToFloat(" 1.5e-3 ", d));
    EXPECT_EQ(d, 1.5e-3);
    EXPECT_FALSE(TryStrToFloat("1,5", d));
    EXPECT_FALSE(TryStrToFloat("1.5x", d));
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(2.6), 3);
}

// Number texts must not follow the user's locale: a German locale uses "," as decimal
// separator in the C library's and the C++ streams' conversions.
TEST(NumberFormat, SameTextsUnderAGermanLocale) {
    const char* name = "de_DE.UTF-8";
    ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << "the German locale is installed by test.sh";
    std::locale::global(std::locale(name));
    for (const auto& r : kExpRows)
        EXPECT_EQ(FormatExp(r.v, r.sig, r.expDigits, r.blank, r.overflow), r.text) << r.name;
    EXPECT_EQ(FormatFixed(123.456, 3), "123.456");
    EXPECT_EQ(ScanReal("1.25"), 1.25);
    EXPECT_EQ(ScanReal("1,25"), 1.25);
    double d = 0;
    EXPECT_TRUE(TryStrToFloat("2.5", d));
    EXPECT_EQ(d, 2.5);
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace velt

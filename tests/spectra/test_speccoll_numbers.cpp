// Spectrum reals: the fast writer and reader agree with the platform's number forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "spectra/bm_speccoll_numbers.h"

namespace velt {
namespace {

std::string Fmt(double v) {
    char b[kSpecRealWidth];
    FormatSpecReal(v, b);
    return std::string(b, kSpecRealWidth);
}

TEST(SpecReals, DocumentedForms) {
    struct Row {
        const char* name;
        double v;
        const char* text;
    } rows[] = {
        {"positive", 1500.0, " 1.50000E+03"},
        {"negative", -0.25, "-2.50000E-01"},
        {"zero", 0.0, " 0.00000E+00"},
        {"negative zero", -0.0, " 0.00000E+00"},
        {"carry into a new digit", 9.999995, " 1.00000E+01"},
        {"half away from zero on the shortest text", 0.1234565, " 1.23457E-01"},
        {"largest two-digit exponent", 9.99999e99, " 9.99999E+99"},
        {"rounds into a three-digit exponent", 9.999995e99, "************"},
        {"tiny", 1e-100, "************"},
        {"not a number", NAN, "************"},
        {"infinite", -INFINITY, "************"},
    };
    for (const auto& r : rows) EXPECT_EQ(Fmt(r.v), r.text) << r.name;
}

TEST(SpecReals, WriterMatchesFormatExpOnRandomValues) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mant(-10.0, 10.0);
    std::uniform_int_distribution<int> ex(-110, 110);
    for (int i = 0; i < 200000; ++i) {
        double v = mant(rng) * std::pow(10.0, ex(rng));
        if (i % 7 == 0) v = std::round(v * 1e6) / 1e6;  // many ties on the sixth digit
        ASSERT_EQ(Fmt(v), FormatExp(v, 6, 2, true, kSpecRealWidth)) << v;
    }
}

// The double nearest to the text.
double FromText(const std::string& t) { return std::strtod(t.c_str(), nullptr); }

// v, its neighbours one and two steps either way, and their negatives.
void AddWithNeighbours(std::vector<double>& out, double v) {
    double up = v, down = v;
    out.push_back(v);
    for (int i = 0; i < 2; ++i) {
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
        out.push_back(up);
        out.push_back(down);
    }
    const size_t end = out.size();
    for (size_t i = end - 5; i < end; ++i) out.push_back(-out[i]);
}

// Values where six-digit rounding is hardest to get right: halves of the sixth digit
// (seven-digit texts ending in 5) in every decade the field can show and beyond,
// powers of ten, the edges of the two-digit exponents and of the doubles, and arbitrary
// bit patterns.
std::vector<double> HardValues(const std::string& kind) {
    std::vector<double> v;
    std::mt19937_64 rng(2024);
    if (kind == "ties") {
        std::uniform_int_distribution<int> m(100000, 999999);
        for (int e = -108; e <= 108; ++e) {
            for (int fixed : {100000, 999999, 123456, 500000})
                AddWithNeighbours(v, FromText(std::to_string(fixed) + "5e" + std::to_string(e)));
            for (int i = 0; i < 40; ++i)
                AddWithNeighbours(v, FromText(std::to_string(m(rng)) + "5e" + std::to_string(e)));
        }
    } else if (kind == "powers of ten") {
        for (int e = -330; e <= 310; ++e) AddWithNeighbours(v, FromText("1e" + std::to_string(e)));
    } else if (kind == "range edges") {
        for (const char* t :
             {"9.99999e99", "9.999994999999e99", "9.999995e99", "9.999995e-100",
              "9.999994999999e-100", "1e-99", "1e-100", "1e-101", "1e100", "1e101", "9.99999e-101",
              "1.000005e-99", "4.9e-324", "2.2250738585072014e-308", "1.7976931348623157e308"})
            AddWithNeighbours(v, FromText(t));
    } else if (kind == "bit patterns") {
        std::uniform_int_distribution<uint64_t> bits;
        while (v.size() < 300000) {
            const uint64_t b = bits(rng);
            double d = 0;
            std::memcpy(&d, &b, sizeof d);
            if (std::isfinite(d)) v.push_back(d);
        }
    }
    return v;
}

TEST(SpecReals, WriterMatchesFormatExpWhereRoundingIsHardest) {
    for (const char* kind : {"ties", "powers of ten", "range edges", "bit patterns"}) {
        const std::vector<double> values = HardValues(kind);
        ASSERT_FALSE(values.empty()) << kind;
        for (double v : values) {
            if (!std::isfinite(v)) continue;  // the writer's asterisks: DocumentedForms
            ASSERT_EQ(Fmt(v), FormatExp(v, 6, 2, true, kSpecRealWidth)) << kind << " " << v;
        }
    }
}

TEST(SpecReals, ReaderMatchesThePlatformOnWrittenAndOtherTexts) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> mant(1.0, 9.9);
    std::uniform_int_distribution<int> ex(-98, 98);  // inside the two-digit exponents
    for (int i = 0; i < 200000; ++i) {
        double sign = i % 2 ? -1.0 : 1.0;
        std::string t = Fmt(sign * mant(rng) * std::pow(10.0, ex(rng)));
        std::string tok = t[0] == ' ' ? t.substr(1) : t;
        double a = 0, b = 0;
        ASSERT_TRUE(ParseSpecReal(tok, a)) << tok;
        ASSERT_TRUE(TryStrToFloat(tok, b)) << tok;
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << tok;
    }
    struct Row {
        const char* text;
        bool ok;
        double v;
    } rows[] = {
        {"1.5", true, 1.5}, {"+2.00000E+00", true, 2.0}, {"-3e2", true, -300.0},
        {"7", true, 7.0},   {".5", true, 0.5},           {"1,5", false, 0},
        {"nan", false, 0},  {"inf", false, 0},           {"1.0E", false, 0},
        {"", false, 0},     {"1.00000E+0a", false, 0},   {"x1", false, 0},
    };
    for (const auto& r : rows) {
        double v = -1;
        EXPECT_EQ(ParseSpecReal(r.text, v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(v, r.v) << r.text;
        }
    }
}

// Reference for the fixed line layout, character by character.
bool LooksFixed(const std::string& l) {
    auto field = [&l](size_t o) {
        auto dig = [&l](size_t i) { return l[i] >= '0' && l[i] <= '9'; };
        if ((l[o] != ' ' && l[o] != '-') || !dig(o + 1) || l[o + 2] != '.' || l[o + 8] != 'E' ||
            (l[o + 9] != '+' && l[o + 9] != '-') || !dig(o + 10) || !dig(o + 11))
            return false;
        for (size_t i = o + 3; i < o + 8; ++i)
            if (!dig(i)) return false;
        int e = (l[o + 10] - '0') * 10 + (l[o + 11] - '0');
        return l[o + 9] == '+' ? e <= 27 : e <= 17;  // exponent - 5 within 10^-22 .. 10^22
    };
    return l.size() == kSpecFixedLineLen && field(0) && l[12] == ' ' && field(13) &&
           l[25] == '\r' && l[26] == '\n';
}

// The token of a field as the line-by-line reader sees it.
double ByToken(const std::string& field) {
    double v = 0;
    EXPECT_TRUE(ParseSpecReal(field[0] == ' ' ? field.substr(1) : field, v)) << field;
    return v;
}

void ExpectSameAsTokens(const std::string& l) {
    double a = FixedSpecField(l.data()), b = FixedSpecField(l.data() + kSpecRealWidth + 1);
    double ra = ByToken(l.substr(0, kSpecRealWidth)), rb = ByToken(l.substr(13, kSpecRealWidth));
    ASSERT_EQ(std::memcmp(&a, &ra, sizeof a), 0) << l;
    ASSERT_EQ(std::memcmp(&b, &rb, sizeof b), 0) << l;
}

TEST(SpecFixedLines, EveryCharacterOfTheLayoutIsChecked) {
    // Each position of a valid line replaced by each byte value: accepted exactly when the
    // reference accepts, and then read as the token reader reads it.
    const std::string base = " 1.23456E+02 -9.87654E-03\r\n";
    ASSERT_TRUE(IsFixedSpecLine(base.data()));
    size_t accepted = 0;
    for (size_t i = 0; i < base.size(); ++i) {
        for (int c = 0; c < 256; ++c) {
            std::string l = base;
            l[i] = static_cast<char>(c);
            ASSERT_EQ(IsFixedSpecLine(l.data()), LooksFixed(l))
                << "position " << i << " byte " << c;
            if (LooksFixed(l)) {
                ++accepted;
                ExpectSameAsTokens(l);
            }
        }
    }
    // Per field: two signs, ten digits at each of the six mantissa places, "." and "E",
    // both exponent signs, exponent tens limited by the range (0-2 after "+", 0-1 after
    // "-") and ten units; then the blank, CR and LF.
    EXPECT_EQ(accepted, (2 + 60 + 2 + 2 + 3 + 10) + (2 + 60 + 2 + 2 + 2 + 10) + 3u);
}

TEST(SpecFixedLines, ExponentsAtTheEdgeOfExactPowers) {
    struct Row {
        const char* line;
        bool fixed;
    } rows[] = {
        {" 9.99999E+27  1.00000E-17\r\n", true},  {" 9.99999E+28  1.00000E-17\r\n", false},
        {" 9.99999E+27  1.00000E-18\r\n", false}, {"-0.00000E+00 -1.00000E+00\r\n", true},
        {" 1.00000E+00  1.00000E+00\n\r", false}, {"+1.00000E+00  1.00000E+00\r\n", false},
        {" 1.00000e+00  1.00000E+00\r\n", false},
    };
    for (const auto& r : rows) {
        std::string l = r.line;
        EXPECT_EQ(IsFixedSpecLine(l.data()), r.fixed) << l;
        EXPECT_EQ(LooksFixed(l), r.fixed) << l;
        if (r.fixed) ExpectSameAsTokens(l);
    }
    double z = FixedSpecField("-0.00000E+00");
    EXPECT_TRUE(std::signbit(z));  // as the token reader gives it
}

TEST(SpecFixedLines, WrittenValuesReadBackAsTheTokenReaderReadsThem) {
    std::mt19937_64 rng(4711);
    std::uniform_real_distribution<double> mant(1.0, 9.99);
    std::uniform_int_distribution<int> ex(-25, 32);  // around the edges of the exact range
    std::string l(kSpecFixedLineLen, ' ');
    size_t fixed = 0;
    for (int i = 0; i < 200000; ++i) {
        FormatSpecReal((i % 3 ? 1 : -1) * mant(rng) * std::pow(10.0, ex(rng)), l.data());
        FormatSpecReal(mant(rng) * std::pow(10.0, ex(rng)), l.data() + kSpecRealWidth + 1);
        l[kSpecRealWidth] = ' ';
        l[25] = '\r';
        l[26] = '\n';
        ASSERT_EQ(IsFixedSpecLine(l.data()), LooksFixed(l)) << l;
        if (IsFixedSpecLine(l.data())) {
            ++fixed;
            ExpectSameAsTokens(l);
        }
    }
    EXPECT_GT(fixed, 100000u);
    EXPECT_LT(fixed, 200000u);
}

}  // namespace
}  // namespace velt

// Spectrum reals: the fast writer and reader agree with the platform's number forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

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
        {"1.5", true, 1.5},          {"+2.00000E+00", true, 2.0}, {"-3e2", true, -300.0},
        {"7", true, 7.0},            {".5", true, 0.5},           {"1,5", false, 0},
        {"nan", false, 0},           {"inf", false, 0},           {"1.0E", false, 0},
        {"", false, 0},              {"1.00000E+0a", false, 0},   {"x1", false, 0},
    };
    for (const auto& r : rows) {
        double v = -1;
        EXPECT_EQ(ParseSpecReal(r.text, v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(v, r.v) << r.text;
        }
    }
}

}  // namespace
}  // namespace velt

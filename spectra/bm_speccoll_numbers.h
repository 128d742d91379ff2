// Fast, locale-free conversion of the spectrum reals of the collection file.
#pragma once

#include <string_view>

namespace velt {

// Width of a spectrum real: sign position, d.ddddd, "E", exponent sign, two digits.
constexpr int kSpecRealWidth = 12;

// Writes exactly kSpecRealWidth characters: the value with six significant digits,
// rounded half away from zero on its shortest exact text (as FormatExp does), for
// example " 1.50000E+03". A value whose exponent needs three digits, and a value that is
// not finite, is written as asterisks.
void FormatSpecReal(double v, char* out);

// Strict real of the platform's standard text form ("." as separator, optional sign and
// exponent); the whole token must be the number. False when it is none.
bool ParseSpecReal(std::string_view tok, double& v);

// Both values of a spectrum line exactly as the writer lays it out: two fields of
// kSpecRealWidth characters separated by one blank (f[0] .. f[2 * kSpecRealWidth]).
// False for anything else, which the caller then reads with ParseSpecReal; the values
// agree with ParseSpecReal on the two fields.
bool ParseSpecPairFixed(const char* f, double& a, double& b);

}  // namespace velt

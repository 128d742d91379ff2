// Fast, locale-free conversion of the spectrum reals of the collection file.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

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

// A spectrum line exactly as the writer lays it out: two fields of kSpecRealWidth
// characters, one blank between them, CR LF.
constexpr int kSpecFixedLineLen = 2 * kSpecRealWidth + 3;

// True when the kSpecFixedLineLen bytes at p form such a line and both fields are of the
// form " d.dddddE±dd" / "-d.dddddE±dd" with an exponent that FixedSpecField reads exactly.
// Anything else is left to ParseSpecReal.
bool IsFixedSpecLine(const char* p);

// True when all n lines from p pass IsFixedSpecLine (the caller has checked that the
// n * kSpecFixedLineLen bytes exist).
bool AllFixedSpecLines(const char* p, size_t n);

// The value of a field of a line that IsFixedSpecLine accepted (f: the field's first
// character); equal to ParseSpecReal on the field's text.
double FixedSpecField(const char* f);

// Appends the two values of each of n lines that AllFixedSpecLines accepted.
void AppendFixedSpecLines(const char* p, size_t n, std::vector<double>& first,
                          std::vector<double>& second);

}  // namespace velt

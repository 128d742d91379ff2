// Locale-free number scanning and formatting in the fixed forms the system's files use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velt {

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
int64_t RoundHalfEven(double v);

// Strict decimal integer: leading blanks allowed, optional sign, digits, nothing after.
// Values beyond 32 bits fail.
bool TryStrToInt(std::string_view s, int32_t& v);
// As TryStrToInt; raises EConvertError ("'<s>' is not a valid integer value") on failure.
int32_t StrToInt(std::string_view s);

// Lenient real scanning from s[pos]: leading blanks are skipped, then an optional sign,
// digits, one decimal separator ("." and, when allowComma, ","), digits and, when
// allowExponent, an exponent ("E"/"e", optional sign, digits; an incomplete exponent is
// not taken). Scanning stops at the first character that does not fit; pos is left
// after the number. Returns 0 (found = false) when no digit was seen. Results beyond
// +-1.7E308 are clamped to that value.
struct TScanOptions {
    bool allowComma = true;
    bool allowExponent = true;
};
double ScanReal(std::string_view s, size_t& pos, bool* found = nullptr, TScanOptions opt = {});
double ScanReal(std::string_view s, TScanOptions opt = {});

// Strict real: the whole text (blanks around allowed) is one decimal number with "." as
// separator and an optional exponent.
bool TryStrToFloat(std::string_view s, double& v);

// Hexadecimal: leading blanks skipped, an optional "$", hex digits in either case up to
// the first other character. False when there is no digit; more than 8 digits fail.
bool TryHexToInt(std::string_view s, uint32_t& v);
// Upper-case hexadecimal text of at least `digits` digits.
std::string IntToHex(uint64_t v, int digits);

// Scientific form: [sign] d.ddd…E±xx with `sigDigits` significant digits (one before the
// point) and at least `expDigits` exponent digits. A non-negative value gets a leading
// blank when signBlank is true; negative zero counts as zero. When the exponent needs
// more than `expDigits` digits the result is `overflowWidth` asterisks. Decimal digits
// are rounded half away from zero on the shortest exact text of the value (0.15 with
// one digit gives 2E-01).
std::string FormatExp(double v, int sigDigits, int expDigits, bool signBlank, int overflowWidth);
// Fixed-point form with `decimals` digits after ".", rounded like FormatExp, no blanks.
std::string FormatFixed(double v, int decimals);
// Shortest text that reads back as the same double ("1.5", "1E+100" style is not used:
// exponent written as "e").
std::string FormatShortest(double v);

// Decimal exponent of v as it would appear in scientific notation with `sigDigits`
// digits after rounding (0 for v == 0); lets callers choose between notations.
int DecimalExponent(double v, int sigDigits);

}  // namespace velt

// Fast conversion of spectrum reals; results equal those of the platform's FormatExp and
// TryStrToFloat, which stay the reference for every unusual text.
#include "spectra/bm_speccoll_numbers.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/numbers.h"

namespace velt {
namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- Lines in the writer's fixed layout, eight characters at a time.

// The layout of such a line: 'd' a digit, '?' a sign checked on its own, anything else
// that very character.
constexpr char kFixedLine[] = "?d.dddddE?dd ?d.dddddE?dd\r\n";
static_assert(sizeof kFixedLine == kSpecFixedLineLen + 1);

constexpr uint64_t EveryByte(unsigned char c) { return 0x0101010101010101ull * c; }

static_assert(std::endian::native == std::endian::little, "Load8 reads little-endian words");

inline uint64_t Load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);  // little-endian: byte i is p[i]
    return w;
}

// What the eight characters from kFixedLine[Offset] require.
struct TWordLayout {
    int Offset;
    uint64_t DigitMask = 0, FixedMask = 0, Fixed = 0;
    constexpr explicit TWordLayout(int o) : Offset(o) {
        for (int i = 0; i < 8; ++i) {
            const uint64_t byte = uint64_t{0xFF} << (8 * i);
            const char c = kFixedLine[o + i];
            if (c == 'd') {
                DigitMask |= byte;
            } else if (c != '?') {
                FixedMask |= byte;
                Fixed |= uint64_t{static_cast<unsigned char>(c)} << (8 * i);
            }
        }
    }
};
// Four overlapping words cover the 27 characters.
constexpr TWordLayout kLineWords[] = {TWordLayout(0), TWordLayout(8), TWordLayout(16),
                                      TWordLayout(kSpecFixedLineLen - 8)};

// Non-zero when a word breaks its layout (signs aside).
inline uint64_t WordMismatch(uint64_t w, const TWordLayout& l) {
    // Bytes that are no digit position become '0'; a byte is a digit when its high nibble
    // is 3 both before and after adding 6 (no byte can carry into the next when the
    // first test passes).
    const uint64_t x = (w & l.DigitMask) | (EveryByte('0') & ~l.DigitMask);
    const uint64_t hi = EveryByte(0xF0);
    const uint64_t notDigit =
        ((x & hi) ^ EveryByte('0')) | (((x + EveryByte(6)) & hi) ^ EveryByte('0'));
    return notDigit | ((w & l.FixedMask) ^ l.Fixed);
}

// Signs of a field whose characters otherwise match, and an exponent whose power of ten
// (exponent - 5, the mantissa being read as a six-digit integer) is exact in a double.
inline bool FieldSignsAndRange(const char* f) {
    const int e = (f[10] - '0') * 10 + (f[11] - '0');
    return (f[0] == ' ' || f[0] == '-') &&
           (f[9] == '+' ? e - 5 <= 22 : f[9] == '-' && -e - 5 >= -22);
}

}  // namespace

bool IsFixedSpecLine(const char* p) {
    uint64_t mismatch = 0;
    for (const TWordLayout& l : kLineWords) mismatch |= WordMismatch(Load8(p + l.Offset), l);
    return mismatch == 0 && FieldSignsAndRange(p) && FieldSignsAndRange(p + kSpecRealWidth + 1);
}

bool AllFixedSpecLines(const char* p, size_t n) {
    for (size_t k = 0; k < n; ++k, p += kSpecFixedLineLen)
        if (!IsFixedSpecLine(p)) return false;
    return true;
}

double FixedSpecField(const char* f) {
    // " d.ddddd" as the eight digits 00dddddd: '.' dropped, the first digit moved next to
    // the others, then pairs, quadruples and the whole combined by three multiplications.
    const uint64_t t = Load8(f) ^ EveryByte('0');
    uint64_t m = (t & 0xFFFFFFFFFF000000ull) | ((t & 0xFF00ull) << 8);
    m = (m * 2561) >> 8;
    m = ((m & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    m = ((m & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
    const int e = (f[10] - '0') * 10 + (f[11] - '0');
    const int k = (f[9] == '-' ? -e : e) - 5;
    // A six-digit integer times or divided by an exact power of ten: one correctly
    // rounded operation, as exact as a full conversion.
    double r = static_cast<double>(m);
    r = k >= 0 ? r * kPow10[k] : r / kPow10[-k];
    return f[0] == '-' ? -r : r;
}

void AppendFixedSpecLines(const char* p, size_t n, std::vector<double>& first,
                          std::vector<double>& second) {
    // Sized first and filled through pointers: no capacity check per value.
    const size_t at = first.size(), at2 = second.size();
    first.resize(at + n);
    second.resize(at2 + n);
    double* a = first.data() + at;
    double* b = second.data() + at2;
    for (size_t k = 0; k < n; ++k, p += kSpecFixedLineLen) {
        a[k] = FixedSpecField(p);
        b[k] = FixedSpecField(p + kSpecRealWidth + 1);
    }
}

namespace {

// ---- Writing: six significant digits with integer arithmetic where that is certain.

// Powers of ten 10^-110 .. 10^110, each the double nearest to it; index k + 110.
const double* Pow10Wide() {
    static const std::array<double, 221> table = [] {
        std::array<double, 221> t{};
        for (int k = -110; k <= 110; ++k) {
            const std::string s = "1e" + std::to_string(k);
            std::from_chars(s.data(), s.data() + s.size(), t[static_cast<size_t>(k + 110)]);
        }
        return t;
    }();
    return table.data() + 110;
}

// The six significant digits of d > 0 rounded half away from zero, as N (100000 ..
// 999999) and its decimal exponent E, from one multiplication by a power of ten. The
// writer rounds d's shortest text, which lies within half a unit in the last place of d;
// the two roundings can only differ when a tie lies that close. The product is off by a
// few units in the last place at most, so it decides wherever it is more than 1e-6 of a
// unit of the sixth digit away from a tie; false otherwise (and outside 1e-101 .. 1e101),
// and the shortest text decides.
bool SixDigitsFast(double d, int32_t& N, int& E) {
    if (!(d >= 1e-101 && d < 1e101)) return false;
    const int binExp = static_cast<int>((std::bit_cast<uint64_t>(d) >> 52) & 0x7FF) - 1023;
    const double* pow10 = Pow10Wide();
    int e = (binExp * 78913) >> 18;  // floor(binExp * log10(2)): E or E - 1
    e += d >= pow10[e + 1] ? 1 : 0;  // near a power of ten either choice rounds alike
    const double scaled = d * pow10[5 - e];
    const auto whole = static_cast<int32_t>(scaled);
    const double frac = scaled - whole;
    if (std::fabs(frac - 0.5) < 1e-6) return false;
    N = whole + (frac > 0.5 ? 1 : 0);
    if (N >= 1000000) {  // 999999.5 and above carry into the next power of ten
        N = 100000;
        ++e;
    }
    E = e;
    return true;
}

// The six digits and exponent from d's shortest text, rounded half away from zero on its
// digits; the exponent may leave two digits.
void SixDigitsShortest(double d, int32_t& N, int& E) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    char digits[24];
    int nd = 0;
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (IsDigit(*p) && nd < 20) digits[nd++] = *p;
    int ex = 0;
    ++p;  // 'e'
    const bool negEx = *p == '-';
    ++p;
    for (; p < res.ptr; ++p) ex = ex * 10 + (*p - '0');
    for (int i = nd; i < 6; ++i) digits[i] = '0';
    int32_t n = 0;
    for (int i = 0; i < 6; ++i) n = n * 10 + (digits[i] - '0');
    if (nd > 6 && digits[6] >= '5') ++n;
    E = negEx ? -ex : ex;
    if (n == 1000000) {
        n = 100000;
        ++E;
    }
    N = n;
}

constexpr char kTwoDigits[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243"
    "4445464748495051525354555657585960616263646566676869707172737475767778798081828384858687"
    "888990919293949596979899";

inline void TwoDigits(uint32_t v, char* out) { std::memcpy(out, kTwoDigits + 2 * v, 2); }

}  // namespace

void FormatSpecReal(double v, char* out) {
    if (!std::isfinite(v)) {
        std::memset(out, '*', kSpecRealWidth);
        return;
    }
    if (v == 0.0) {
        std::memcpy(out, " 0.00000E+00", kSpecRealWidth);
        return;
    }
    const double d = std::fabs(v);
    int32_t n = 0;
    int ex = 0;
    if (!SixDigitsFast(d, n, ex)) SixDigitsShortest(d, n, ex);
    if (ex > 99 || ex < -99) {
        std::memset(out, '*', kSpecRealWidth);
        return;
    }
    // d.ddddd from n = dd dd dd, in unsigned arithmetic (divisions by constants become
    // multiplications).
    const auto u = static_cast<uint32_t>(n);
    const uint32_t hi = u / 10000, lo = u % 10000;
    out[0] = v < 0 ? '-' : ' ';
    out[1] = kTwoDigits[2 * hi];
    out[2] = '.';
    out[3] = kTwoDigits[2 * hi + 1];
    TwoDigits(lo / 100, out + 4);
    TwoDigits(lo % 100, out + 6);
    out[8] = 'E';
    out[9] = ex < 0 ? '-' : '+';
    TwoDigits(static_cast<uint32_t>(ex < 0 ? -ex : ex), out + 10);
}

bool ParseSpecReal(std::string_view tok, double& v) {
    // The writer's own form [-]d.dddddE±dd: six digits times an exact power of ten is
    // one correctly rounded operation, as exact as a full conversion.
    size_t i = 0;
    bool neg = false;
    if (i < tok.size() && (tok[i] == '-' || tok[i] == '+')) neg = tok[i++] == '-';
    if (tok.size() - i == 11 && IsDigit(tok[i]) && tok[i + 1] == '.' &&
        (tok[i + 7] == 'E' || tok[i + 7] == 'e') && (tok[i + 8] == '+' || tok[i + 8] == '-') &&
        IsDigit(tok[i + 9]) && IsDigit(tok[i + 10])) {
        int64_t m = tok[i] - '0';
        bool ok = true;
        for (size_t k = i + 2; k < i + 7; ++k) {
            ok = ok && IsDigit(tok[k]);
            m = m * 10 + (tok[k] - '0');
        }
        if (ok) {
            int e = (tok[i + 9] - '0') * 10 + (tok[i + 10] - '0');
            if (tok[i + 8] == '-') e = -e;
            int k = e - 5;
            if (k >= -22 && k <= 22) {
                double r = static_cast<double>(m);
                r = k >= 0 ? r * kPow10[k] : r / kPow10[-k];
                v = neg ? -r : r;
                return true;
            }
        }
    }
    return TryStrToFloat(tok, v);
}

}  // namespace velt

// Fast conversion of spectrum reals; results equal those of the platform's FormatExp and
// TryStrToFloat, which stay the reference for every unusual text.
#include "spectra/bm_speccoll_numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/numbers.h"

namespace velt {
namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One field " d.dddddE±dd" / "-d.dddddE±dd" whose power of ten is exact.
inline bool FixedField(const char* f, double& v) {
    if ((f[0] != ' ' && f[0] != '-') || f[2] != '.' || f[8] != 'E' || (f[9] != '+' && f[9] != '-'))
        return false;
    unsigned d[8] = {static_cast<unsigned>(f[1] - '0'),  static_cast<unsigned>(f[3] - '0'),
                     static_cast<unsigned>(f[4] - '0'),  static_cast<unsigned>(f[5] - '0'),
                     static_cast<unsigned>(f[6] - '0'),  static_cast<unsigned>(f[7] - '0'),
                     static_cast<unsigned>(f[10] - '0'), static_cast<unsigned>(f[11] - '0')};
    for (unsigned x : d)
        if (x > 9) return false;
    int64_t m = ((((int64_t{d[0]} * 10 + d[1]) * 10 + d[2]) * 10 + d[3]) * 10 + d[4]) * 10 + d[5];
    int e = static_cast<int>(d[6] * 10 + d[7]);
    int k = (f[9] == '-' ? -e : e) - 5;
    if (k < -22 || k > 22) return false;
    double r = static_cast<double>(m);
    r = k >= 0 ? r * kPow10[k] : r / kPow10[-k];
    v = f[0] == '-' ? -r : r;
    return true;
}

}  // namespace

bool ParseSpecPairFixed(const char* f, double& a, double& b) {
    return f[kSpecRealWidth] == ' ' && FixedField(f, a) && FixedField(f + kSpecRealWidth + 1, b);
}

void FormatSpecReal(double v, char* out) {
    if (!std::isfinite(v)) {
        std::memset(out, '*', kSpecRealWidth);
        return;
    }
    if (v == 0.0) {
        std::memcpy(out, " 0.00000E+00", kSpecRealWidth);
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    char digits[24];
    int nd = 0;
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (IsDigit(*p) && nd < 20) digits[nd++] = *p;
    int ex = 0;
    ++p;  // 'e'
    bool negEx = *p == '-';
    ++p;
    for (; p < res.ptr; ++p) ex = ex * 10 + (*p - '0');
    if (negEx) ex = -ex;
    // Six significant digits, rounded half away from zero on the shortest digits.
    bool up = nd > 6 && digits[6] >= '5';
    for (int i = nd; i < 6; ++i) digits[i] = '0';
    if (up) {
        int i = 5;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = '1';
            ++ex;
        }
    }
    if (ex > 99 || ex < -99) {
        std::memset(out, '*', kSpecRealWidth);
        return;
    }
    out[0] = v < 0 ? '-' : ' ';
    out[1] = digits[0];
    out[2] = '.';
    std::memcpy(out + 3, digits + 1, 5);
    out[8] = 'E';
    out[9] = ex < 0 ? '-' : '+';
    int a = ex < 0 ? -ex : ex;
    out[10] = static_cast<char>('0' + a / 10);
    out[11] = static_cast<char>('0' + a % 10);
}

bool ParseSpecReal(std::string_view tok, double& v) {
    // The writer's own form [-]d.dddddE±dd: six digits times an exact power of ten is
    // one correctly rounded operation, as exact as a full conversion.
    size_t i = 0;
    bool neg = false;
    if (i < tok.size() && (tok[i] == '-' || tok[i] == '+')) neg = tok[i++] == '-';
    if (tok.size() - i == 11 && IsDigit(tok[i]) && tok[i + 1] == '.' && (tok[i + 7] == 'E' || tok[i + 7] == 'e') &&
        (tok[i + 8] == '+' || tok[i + 8] == '-') && IsDigit(tok[i + 9]) && IsDigit(tok[i + 10])) {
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

// Locale-free number scanning and formatting.
#include "platform/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/exceptions.h"

namespace velt {
namespace {

constexpr double kMaxReal = 1.7e308;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Shortest exact decimal text of |v| (v != 0): digits d1 d2 ... and the exponent of d1.
void ShortestDigits(double v, std::string& digits, int& exp10) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    size_t e = text.find('e');
    digits.clear();
    for (char c : text.substr(0, e))
        if (IsDigit(c)) digits += c;
    exp10 = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                    exp10);
}

// Adds one unit in the last place of a digit string; true when a carry ran out in front.
bool IncrementDigits(std::string& digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    return true;
}

// Keeps `keep` digits, rounding half away from zero on the first dropped digit.
// Returns true when the rounding carried into a new leading digit.
bool RoundDigitsAt(std::string& digits, size_t keep) {
    bool up = digits.size() > keep && digits[keep] >= '5';
    digits.resize(keep, '0');
    return up && IncrementDigits(digits);
}

// Decimal digits of |v| rounded half away from zero to `sig` significant digits, taken
// from the shortest exact text of the value. exp10 is the exponent of the first digit.
struct TDigits {
    std::string digits;
    int exp10 = 0;
};

TDigits RoundedDigits(double v, int sig) {
    TDigits r;
    if (v == 0.0) {
        r.digits.assign(static_cast<size_t>(sig), '0');
        return r;
    }
    ShortestDigits(v, r.digits, r.exp10);
    if (RoundDigitsAt(r.digits, static_cast<size_t>(sig))) {
        r.digits.pop_back();
        ++r.exp10;
    }
    return r;
}

// True when a number text ("-", digits, ".", digits, "e" exponent) that from_chars found
// out of range lies below 1 in magnitude, i.e. underflowed rather than overflowed: its first
// significant digit, once the exponent is applied, stands after the decimal point. The
// exponent alone does not tell ("0.000...01" with 400 zeros underflows without one).
bool BelowOne(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    int64_t intDigits = 0;  // significant digits before the point
    for (; i < text.size() && IsDigit(text[i]); ++i)
        if (intDigits > 0 || text[i] != '0') ++intDigits;
    int64_t mag = intDigits - 1;  // decimal exponent of the first significant digit
    if (intDigits == 0 && i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] == '0'; ++i) --mag;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negExp = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        int64_t ex = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            ex = std::min<int64_t>(ex * 10 + (text[i] - '0'), int64_t{1} << 40);
        mag += negExp ? -ex : ex;
    }
    return mag < 0;
}

std::string NonFinite(double v) {
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

}  // namespace

int64_t RoundHalfEven(double v) {
    if (std::isnan(v)) return 0;
    double r = std::nearbyint(v);  // the default rounding mode ties to even
    if (r >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

bool TryStrToInt(std::string_view s, int32_t& v) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    s.remove_prefix(i);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || (s[0] == '-' && (s.size() == 1 || !IsDigit(s[1])))) return false;
    if (!IsDigit(s[0]) && s[0] != '-') return false;
    int32_t out = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
    v = out;
    return true;
}

int32_t StrToInt(std::string_view s) {
    int32_t v = 0;
    if (!TryStrToInt(s, v))
        throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

double ScanReal(std::string_view s, size_t& pos, bool* found, TScanOptions opt) {
    size_t i = pos;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t d0 = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    bool digits = i > d0;
    size_t sep = std::string_view::npos;
    if (i < s.size() && (s[i] == '.' || (opt.allowComma && s[i] == ','))) {
        size_t j = i + 1;
        while (j < s.size() && IsDigit(s[j])) ++j;
        if (digits || j > i + 1) {
            sep = i;
            digits = true;
            i = j;
        }
    }
    if (!digits) {
        if (found) *found = false;
        return 0.0;
    }
    if (opt.allowExponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        d0 = j;
        while (j < s.size() && IsDigit(s[j])) ++j;
        if (j > d0) i = j;
    }
    pos = i;
    if (found) *found = true;
    // The number as from_chars reads it: no plus sign, "." as separator. from_chars ignores
    // the locale (strtod would expect "," under a German locale).
    std::string_view text = s.substr(start, i - start);
    std::string withPoint;
    if (sep != std::string_view::npos && s[sep] == ',') {
        withPoint = text;
        withPoint[sep - start] = '.';
        text = withPoint;
    }
    const bool negative = text[0] == '-';
    if (text[0] == '+') text.remove_prefix(1);
    double v = 0.0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large in magnitude, or too small: clamp, or give zero.
        v = BelowOne(text) ? 0.0 : kMaxReal;
        if (negative) v = -v;
    }
    if (v > kMaxReal) v = kMaxReal;
    if (v < -kMaxReal) v = -kMaxReal;
    return v;
}

double ScanReal(std::string_view s, TScanOptions opt) {
    size_t pos = 0;
    return ScanReal(s, pos, nullptr, opt);
}

bool TryStrToFloat(std::string_view s, double& v) {
    size_t pos = 0;
    bool found = false;
    double r = ScanReal(s, pos, &found, TScanOptions{false, true});
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    if (!found || pos != s.size()) return false;
    v = r;
    return true;
}

bool TryHexToInt(std::string_view s, uint32_t& v) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && s[i] == '$') ++i;
    uint64_t r = 0;
    size_t n = 0;
    for (; i < s.size(); ++i, ++n) {
        char c = s[i];
        int d = IsDigit(c)               ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) break;
        r = r * 16 + static_cast<uint64_t>(d);
        if (n >= 8) return false;
    }
    if (n == 0) return false;
    v = static_cast<uint32_t>(r);
    return true;
}

std::string IntToHex(uint64_t v, int digits) {
    static const char* kHex = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), kHex[v & 15]);
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(s.size()) < digits) s.insert(s.begin(), '0');
    return s;
}

int DecimalExponent(double v, int sigDigits) {
    if (v == 0.0 || !std::isfinite(v)) return 0;
    return RoundedDigits(v, sigDigits).exp10;
}

std::string FormatExp(double v, int sigDigits, int expDigits, bool signBlank, int overflowWidth) {
    if (!std::isfinite(v)) return NonFinite(v);
    if (sigDigits < 1) sigDigits = 1;
    TDigits d = RoundedDigits(v, sigDigits);
    int ex = v == 0.0 ? 0 : d.exp10;
    std::string exs = std::to_string(std::abs(ex));
    if (static_cast<int>(exs.size()) > expDigits)
        return std::string(static_cast<size_t>(overflowWidth), '*');
    exs.insert(0, static_cast<size_t>(expDigits) - exs.size(), '0');
    std::string out;
    if (v < 0)
        out += '-';
    else if (signBlank)
        out += ' ';
    out += d.digits[0];
    if (sigDigits > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'E';
    out += ex < 0 ? '-' : '+';
    out += exs;
    return out;
}

std::string FormatFixed(double v, int decimals) {
    if (!std::isfinite(v)) return NonFinite(v);
    decimals = std::max(decimals, 0);
    std::string intPart = "0", frac;
    if (v != 0.0) {
        std::string all;
        int exp10 = 0;
        ShortestDigits(v, all, exp10);
        if (exp10 >= 0) {
            all.resize(std::max(all.size(), static_cast<size_t>(exp10) + 1), '0');
            intPart = all.substr(0, static_cast<size_t>(exp10) + 1);
            frac = all.substr(static_cast<size_t>(exp10) + 1);
        } else {
            frac = std::string(static_cast<size_t>(-exp10 - 1), '0') + all;
        }
    }
    std::string num = intPart + frac;
    RoundDigitsAt(num, intPart.size() + static_cast<size_t>(decimals));
    size_t intLen = num.size() - static_cast<size_t>(decimals);
    bool zero = num.find_first_not_of('0') == std::string::npos;
    std::string out = (v < 0 && !zero) ? "-" : "";
    out.append(num, 0, intLen);
    if (decimals > 0) {
        out += '.';
        out.append(num, intLen, std::string::npos);
    }
    return out;
}

std::string FormatShortest(double v) {
    if (!std::isfinite(v)) return NonFinite(v);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

}  // namespace velt

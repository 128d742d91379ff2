// TDateTime encoding, formatting and parsing.
#include "platform/datetime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velt {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr int64_t kEpochOffset = 25569;  // days from 1899-12-30 to 1970-01-01

int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return (m == 2 && leap) ? 29 : kDays[m - 1];
}

const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

std::string Pad(int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

// Length of a run of the same letter (any case) starting at i.
size_t RunLength(std::string_view s, size_t i) {
    size_t j = i;
    char c = static_cast<char>(s[i] | 0x20);
    while (j < s.size() && static_cast<char>(s[j] | 0x20) == c) ++j;
    return j - i;
}

}  // namespace

bool TryEncodeDateTime(const TDateParts& p, TDateTime& out) {
    if (p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Year < 1 || p.Year > 9999 ||
        p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 ||
        p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.MilliSecond < 0 || p.MilliSecond > 999)
        return false;
    double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) + kEpochOffset);
    double frac =
        (p.Hour * 3600000.0 + p.Minute * 60000.0 + p.Second * 1000.0 + p.MilliSecond) / 86400000.0;
    out = days + frac;
    return true;
}

TDateTime EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    TDateTime t = 0;
    TryEncodeDateTime(TDateParts{y, mo, d, h, mi, s, ms}, t);
    return t;
}

TDateParts DecodeDateTime(TDateTime t) {
    TDateParts p;
    double day = std::floor(t);
    int64_t ms = std::llround((t - day) * 86400000.0);
    if (ms >= 86400000) {
        ms -= 86400000;
        day += 1;
    }
    CivilFromDays(static_cast<int64_t>(day) - kEpochOffset, p.Year, p.Month, p.Day);
    p.Hour = static_cast<int>(ms / 3600000);
    p.Minute = static_cast<int>(ms / 60000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.MilliSecond = static_cast<int>(ms % 1000);
    return p;
}

TDateTime UnixToDateTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec);
}

std::time_t DateTimeToUnix(TDateTime t) {
    TDateParts p = DecodeDateTime(t);
    std::tm tm{};
    tm.tm_year = p.Year - 1900;
    tm.tm_mon = p.Month - 1;
    tm.tm_mday = p.Day;
    tm.tm_hour = p.Hour;
    tm.tm_min = p.Minute;
    tm.tm_sec = p.Second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixToDateTime(ts.tv_sec) + (ts.tv_nsec / 1000000) / 86400000.0;
}

std::string FormatDateTime(std::string_view fmt, TDateTime t) {
    TDateParts p = DecodeDateTime(t);
    std::string out;
    bool afterHour = false;
    for (size_t i = 0; i < fmt.size();) {
        char c = fmt[i];
        if (c == '"' || c == '\'') {
            size_t j = fmt.find(c, i + 1);
            if (j == std::string_view::npos) j = fmt.size();
            out.append(fmt.substr(i + 1, j - i - 1));
            i = j + 1;
            continue;
        }
        char lc = static_cast<char>(c | 0x20);
        size_t n = (lc >= 'a' && lc <= 'z') ? RunLength(fmt, i) : 1;
        switch (lc) {
            case 'y':
                out += n <= 2 ? Pad(p.Year % 100, 2) : Pad(p.Year, 4);
                break;
            case 'm':
                if (afterHour && n <= 2)
                    out += Pad(p.Minute, static_cast<int>(n));
                else if (n >= 4)
                    out += kMonthNames[p.Month - 1];
                else if (n == 3)
                    out += std::string(kMonthNames[p.Month - 1]).substr(0, 3);
                else
                    out += Pad(p.Month, static_cast<int>(n));
                break;
            case 'd':
                out += Pad(p.Day, static_cast<int>(std::min<size_t>(n, 2)));
                break;
            case 'h':
                out += Pad(p.Hour, static_cast<int>(std::min<size_t>(n, 2)));
                break;
            case 'n':
                out += Pad(p.Minute, static_cast<int>(std::min<size_t>(n, 2)));
                break;
            case 's':
                out += Pad(p.Second, static_cast<int>(std::min<size_t>(n, 2)));
                break;
            case 'z':
                out += Pad(p.MilliSecond, n >= 3 ? 3 : 1);
                break;
            default:
                out.append(fmt.substr(i, n));
                break;
        }
        if (lc == 'h')
            afterHour = true;
        else if (lc >= 'a' && lc <= 'z')
            afterHour = false;
        i += n;
    }
    return out;
}

bool TryParseDateTime(std::string_view text, std::string_view pattern, TDateTime& out) {
    TDateParts p{1899, 12, 30, 0, 0, 0, 0};
    size_t ti = 0;
    for (size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        size_t n = RunLength(pattern, i);
        // Case matters for M (month) against m (minute); the others take either case.
        int* field = nullptr;
        switch (c) {
            case 'y':
            case 'Y':
                field = &p.Year;
                break;
            case 'M':
                field = &p.Month;
                break;
            case 'd':
            case 'D':
                field = &p.Day;
                break;
            case 'H':
            case 'h':
                field = &p.Hour;
                break;
            case 'm':
            case 'n':
            case 'N':
                field = &p.Minute;
                break;
            case 's':
            case 'S':
                field = &p.Second;
                break;
            case 'z':
            case 'Z':
                field = &p.MilliSecond;
                break;
            default:
                break;
        }
        if (!field) {
            if (ti >= text.size() || text[ti] != c) return false;
            ++ti;
            ++i;
            continue;
        }
        // Exactly n digits for a run of two or more letters, one or two for a single one.
        size_t minD = n >= 2 ? n : 1, maxD = n >= 2 ? n : 2;
        size_t k = 0;
        int v = 0;
        while (k < maxD && ti + k < text.size() && text[ti + k] >= '0' && text[ti + k] <= '9')
            v = v * 10 + (text[ti + k++] - '0');
        if (k < minD) return false;
        if (field == &p.Year && n == 2) v += 2000;
        *field = v;
        ti += k;
        i += n;
    }
    if (ti != text.size()) return false;
    return TryEncodeDateTime(p, out);
}

}  // namespace velt

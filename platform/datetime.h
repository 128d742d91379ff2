// TDateTime (days since 1899-12-30, local time): encoding, formatting and parsing.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/containers.h"

namespace velt {

struct TDateParts {
    int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

// False when a part is out of its range (month 1..12, day within the month, hour 0..23 ...).
bool TryEncodeDateTime(const TDateParts& p, TDateTime& out);
TDateTime EncodeDateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0);
TDateParts DecodeDateTime(TDateTime t);

TDateTime Now();                          // current local time
TDateTime UnixToDateTime(std::time_t t);  // as local time
std::time_t DateTimeToUnix(TDateTime t);  // from local time

// Formats with the classic picture letters: yyyy, yy, m/mm (month; minutes right after
// an hour), mmm/mmmm (English month names), d/dd, h/hh, n/nn (minutes), s/ss, z/zzz;
// text in quotes and every other character is copied.
std::string FormatDateTime(std::string_view fmt, TDateTime t);

// Parses text that must match a pattern completely: yyyy, yy, MM/M (month), dd/d,
// HH/H/hh/h (hour), mm/m (minute), nn (minute), ss/s (second), zzz; any other pattern
// character must stand as it is. Doubled letters want exactly two digits, single ones
// one or two. False when the text does not match or names no valid date and time.
bool TryParseDateTime(std::string_view text, std::string_view pattern, TDateTime& out);

}  // namespace velt

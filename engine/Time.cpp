// Date-time and interval arithmetic, calendar conversion and text forms.
#include "engine/Time.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace Engine {
namespace {

// Does its arithmetic on 64-bit tick counts: a TimeSpan is a signed count, a DateTime a count from
// 0001-01-01 limited to MaxTicks. Calendar fields exist only at the edges, where one helper turns
// a date into a day number and another turns it back for the getters and text forms. Results that
// don't fit throw instead of wrapping, overflow_error for spans and out_of_range for dates. The
// parsers read fixed-width fields, leave range checks to the DateTime constructor and return
// nullopt for bad text.
int64_t CheckedAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("TimeSpan overflowed");
    return r;
}

int64_t CheckedMul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("TimeSpan overflowed");
    return r;
}

// Rounds to the nearest tick, halves away from zero. NaN gets its own exception; an infinity fails
// the range test below.
TimeSpan FromUnits(double value, double ticksPerUnit) {
    if (std::isnan(value)) throw std::invalid_argument("TimeSpan from NaN");
    const double ticks = std::round(value * ticksPerUnit);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(ticks < 9223372036854775808.0 && ticks >= -9223372036854775808.0))
        throw std::overflow_error("TimeSpan overflowed");
    // The range test must come before this cast, because converting a double that doesn't fit is
    // undefined behaviour.
    return TimeSpan(static_cast<int64_t>(ticks));
}

// Days since 0001-01-01 for a proleptic Gregorian date.
int64_t DaysFromCivil(int year, int month, int day) {
    static constexpr int kCumulative[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Whole years before this one, with their leap days. For 2024-03-01, y is 2023: 738395 + 505 -
    // 20 + 5 + 59 + 0 gives 738944, and the leap day of 2024 itself makes it 738945. The month
    // must be 1 to 12, which the constructor checks first.
    const int64_t y = year - 1;
    int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + kCumulative[month - 1] + day - 1;
    if (month > 2 && DateTime::IsLeapYear(year)) ++days;
    return days;
}

struct Civil {
    int year, month, day, dayOfYear;
};

Civil CivilFromDays(int64_t days) {
    // Count 400-, 100-, 4- and 1-year cycles from 0001-01-01.
    int64_t n = days;
    // 400 years hold 146097 days, 100 years 36524, 4 years 1461. The longer cycles carry extra
    // leap days, so the divisions must go from the longest to the shortest.
    const int64_t y400 = n / 146097;
    n -= y400 * 146097;
    int64_t y100 = n / 36524;
    // The last day of a 400-year cycle would count as a fifth century. For 0400-12-31, n is 146096
    // and 146096 / 36524 is 4; held at 3, the day stays in year 400.
    if (y100 == 4) y100 = 3;
    n -= y100 * 36524;
    const int64_t y4 = n / 1461;
    n -= y4 * 1461;
    int64_t y1 = n / 365;
    // The same for day 366 of a leap year: 0004-12-31 has n = 1460, and 1460 / 365 is 4. Held at
    // 3, it leaves n = 365 in year 4.
    if (y1 == 4) y1 = 3;
    n -= y1 * 365;
    const int year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    const int dayOfYear = static_cast<int>(n) + 1;
    int month = 1;
    // Zero-based day within the year, reduced month by month. It is less than the year's length,
    // so the loop stops by December.
    int rest = static_cast<int>(n);
    while (rest >= DateTime::DaysInMonth(year, month)) {
        rest -= DateTime::DaysInMonth(year, month);
        ++month;
    }
    return {year, month, rest + 1, dayOfYear};
}

// Reads exactly the given number of digits, with no sign or space. On failure, pos and out keep
// their values.
bool ReadInt(std::string_view text, size_t& pos, int digits, int& out) {
    if (pos + digits > text.size()) return false;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += digits;
    out = value;
    return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// The constructor decides what is a real date, so 30 February becomes nullopt here instead of an
// exception.
std::optional<DateTime> Make(int y, int mo, int d, int h, int mi, int s) {
    try {
        return DateTime(y, mo, d, h, mi, s);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

}  // namespace

// Parts may exceed their usual range or be negative: 90 minutes is the same as 1 hour and 30
// minutes. Each step is checked, so an overflow midway throws even if a later part would bring the
// sum back into range.
TimeSpan::TimeSpan(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds) {
    int64_t t = CheckedMul(days, TicksPerDay);
    t = CheckedAdd(t, CheckedMul(hours, TicksPerHour));
    t = CheckedAdd(t, CheckedMul(minutes, TicksPerMinute));
    t = CheckedAdd(t, CheckedMul(seconds, TicksPerSecond));
    _ticks = CheckedAdd(t, CheckedMul(milliseconds, TicksPerMillisecond));
}

TimeSpan TimeSpan::FromSeconds(double s) { return FromUnits(s, TicksPerSecond); }
TimeSpan TimeSpan::FromMilliseconds(double ms) { return FromUnits(ms, TicksPerMillisecond); }
TimeSpan TimeSpan::FromMinutes(double m) { return FromUnits(m, TicksPerMinute); }
TimeSpan TimeSpan::FromHours(double h) { return FromUnits(h, TicksPerHour); }
TimeSpan TimeSpan::FromDays(double d) { return FromUnits(d, TicksPerDay); }

TimeSpan TimeSpan::operator+(TimeSpan o) const { return TimeSpan(CheckedAdd(_ticks, o._ticks)); }
// Subtracts directly instead of adding the negation, as the smallest value has no negation.
TimeSpan TimeSpan::operator-(TimeSpan o) const {
    int64_t r;
    if (__builtin_sub_overflow(_ticks, o._ticks, &r)) throw std::overflow_error("TimeSpan overflowed");
    return TimeSpan(r);
}
TimeSpan TimeSpan::operator-() const {
    if (_ticks == std::numeric_limits<int64_t>::min()) throw std::overflow_error("TimeSpan overflowed");
    return TimeSpan(-_ticks);
}

std::string TimeSpan::ToString() const {
    // Work on the magnitude in unsigned arithmetic so the smallest value has a form too.
    const bool negative = _ticks < 0;
    // Unsigned subtraction wraps, so the smallest value gives 2^63, which int64_t can't hold.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(_ticks) : static_cast<uint64_t>(_ticks);
    const uint64_t days = magnitude / TicksPerDay;
    const unsigned hours = static_cast<unsigned>(magnitude / TicksPerHour % 24);
    const unsigned minutes = static_cast<unsigned>(magnitude / TicksPerMinute % 60);
    const unsigned seconds = static_cast<unsigned>(magnitude / TicksPerSecond % 60);
    // By hand: the countdowns on screen are written every second.
    std::string out;
    out.reserve(32);
    if (negative) out += '-';
    // The day part appears only when it isn't zero: 25 hours is written "1.01:00:00", 23 hours
    // "23:00:00". Fractions of a second are cut off.
    if (days > 0) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, days).ptr;
        out.append(digits, end);
        out += '.';
    }
    // Writes exactly two digits, so v must be below 100.
    auto two = [&out](unsigned v) {
        out += static_cast<char>('0' + v / 10);
        out += static_cast<char>('0' + v % 10);
    };
    two(hours);
    out += ':';
    two(minutes);
    out += ':';
    two(seconds);
    return out;
}

bool DateTime::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DateTime::DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must precede the table access, which uses month - 1 as its index.
    if (month < 1 || month > 12) throw std::out_of_range("month out of range");
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    // The month is tested before DaysInMonth is called, and the year limit keeps the tick sum
    // below from overflowing.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        throw std::out_of_range("date-time out of range");
    _ticks = DaysFromCivil(year, month, day) * TimeSpan::TicksPerDay + hour * TimeSpan::TicksPerHour +
             minute * TimeSpan::TicksPerMinute + second * TimeSpan::TicksPerSecond +
             millisecond * TimeSpan::TicksPerMillisecond;
}

DateTime DateTime::FromTicks(int64_t ticks) {
    if (ticks < 0 || ticks > MaxTicks) throw std::out_of_range("date-time ticks out of range");
    return DateTime(ticks, 0);
}

int DateTime::Year() const { return CivilFromDays(_ticks / TimeSpan::TicksPerDay).year; }
int DateTime::Month() const { return CivilFromDays(_ticks / TimeSpan::TicksPerDay).month; }
int DateTime::Day() const { return CivilFromDays(_ticks / TimeSpan::TicksPerDay).day; }
int DateTime::DayOfYear() const { return CivilFromDays(_ticks / TimeSpan::TicksPerDay).dayOfYear; }
// 0001-01-01 was a Monday.
DayOfWeek DateTime::DayOfWeek() const {
    // Day 0 gives (0 + 1) % 7 = 1 for Monday, so the enumeration has to count from Sunday as 0.
    return static_cast<Engine::DayOfWeek>((_ticks / TimeSpan::TicksPerDay + 1) % 7);
}

// Tests the 64-bit overflow first, then the calendar limits; a negative span moves back in time.
DateTime DateTime::Add(TimeSpan span) const {
    int64_t r;
    if (__builtin_add_overflow(_ticks, span.Ticks(), &r) || r < 0 || r > MaxTicks)
        throw std::out_of_range("date-time out of range");
    return DateTime(r, 0);
}

// Month comes first, and ParseInvariant reads this same form. The calendar conversion runs once
// for all three date fields.
std::string DateTime::ToString() const {
    const Civil c = CivilFromDays(_ticks / TimeSpan::TicksPerDay);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", c.month, c.day, c.year, Hour(), Minute(),
                  Second());
    return buf;
}

std::string DateTime::ToIsoString() const {
    const Civil c = CivilFromDays(_ticks / TimeSpan::TicksPerDay);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, Hour(), Minute(),
                  Second());
    return buf;
}

// Each step moves p only on success, and the final test of p refuses trailing text. One-digit
// fields such as "3/1/2024" fail too.
std::optional<DateTime> DateTime::ParseInvariant(std::string_view t) {
    size_t p = 0;
    int mo = 0, d = 0, y = 0, h = 0, mi = 0, s = 0;
    if (!ReadInt(t, p, 2, mo) || !Expect(t, p, '/') || !ReadInt(t, p, 2, d) || !Expect(t, p, '/') ||
        !ReadInt(t, p, 4, y) || !Expect(t, p, ' ') || !ReadInt(t, p, 2, h) || !Expect(t, p, ':') ||
        !ReadInt(t, p, 2, mi) || !Expect(t, p, ':') || !ReadInt(t, p, 2, s) || p != t.size())
        return std::nullopt;
    return Make(y, mo, d, h, mi, s);
}

// Accepts just the form ToIsoString writes: a trailing "Z", an offset or a fraction of a second
// leaves characters over and gives nullopt.
std::optional<DateTime> DateTime::ParseIso(std::string_view t) {
    size_t p = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!ReadInt(t, p, 4, y) || !Expect(t, p, '-') || !ReadInt(t, p, 2, mo) || !Expect(t, p, '-') ||
        !ReadInt(t, p, 2, d) || !Expect(t, p, 'T') || !ReadInt(t, p, 2, h) || !Expect(t, p, ':') ||
        !ReadInt(t, p, 2, mi) || !Expect(t, p, ':') || !ReadInt(t, p, 2, s) || p != t.size())
        return std::nullopt;
    return Make(y, mo, d, h, mi, s);
}

}  // namespace Engine

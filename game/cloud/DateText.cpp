// Date texts of the stored record.
#include "game/cloud/DateText.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace Velmora::Cloud {
namespace {

// Turns date texts into DateTime values and back. Reading tries the invariant form first and falls
// back to a hand-written parser that walks the text once: three numbers with one kind of
// separator, then the time, then an optional AM or PM. Where day and month could be swapped, the
// caller's order decides, or the one derived from the locale variables. Text that fits neither
// form gives an empty result instead of an exception.
std::string_view Trim(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return t;
}

// Reads 1..maxDigits digits; returns the count read (0: none).
int Digits(std::string_view t, size_t& p, int maxDigits, int& out) {
    int n = 0, v = 0;
    // Stops at maxDigits and leaves the rest unread: "12345" with a limit of 4 yields 1234, and
    // the leftover 5 then fails the caller's separator check. The small limits also keep v from
    // overflowing.
    while (p < t.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(t[p]))) {
        v = v * 10 + (t[p] - '0');
        ++p;
        ++n;
    }
    out = v;
    return n;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<Engine::DateTime> Lenient(std::string_view t, DateOrder ambiguous) {
    size_t p = 0;
    int f[3], len[3];
    char sep = 0;
    for (int i = 0; i < 3; ++i) {
        len[i] = Digits(t, p, 4, f[i]);
        if (len[i] == 0) return std::nullopt;
        if (i < 2) {
            if (p >= t.size()) return std::nullopt;
            const char c = t[p];
            if (c != '/' && c != '.' && c != '-') return std::nullopt;
            // Both separators must match, so "01/02-2024" is refused.
            if (sep && c != sep) return std::nullopt;
            sep = c;
            ++p;
        }
    }
    if (p < t.size() && t[p] == '.') ++p;  // "01.02.2024." of some locales
    int year, month, day;
    // The four-digit field marks the year, first or last; without one the date is refused instead
    // of guessing a century.
    if (len[0] == 4) {
        if (len[1] > 2 || len[2] > 2) return std::nullopt;
        year = f[0], month = f[1], day = f[2];
    } else if (len[2] == 4) {
        if (len[0] > 2 || len[1] > 2) return std::nullopt;
        year = f[2];
        bool monthFirst = ambiguous == DateOrder::MonthFirst;
        // A field above 12 can only be the day and overrules the given order: "25/12/2024" is 25
        // December even with MonthFirst. "03/04/2024" stays open and becomes March 4 or 3 April by
        // the order.
        if (f[0] > 12) monthFirst = false;
        else if (f[1] > 12) monthFirst = true;
        month = monthFirst ? f[0] : f[1];
        day = monthFirst ? f[1] : f[0];
    } else {
        return std::nullopt;
    }
    // The time: separated by blanks (or a "T").
    if (p >= t.size() || !(t[p] == ' ' || t[p] == 'T')) return std::nullopt;
    while (p < t.size() && (t[p] == ' ' || t[p] == 'T')) ++p;
    int hour, minute, second = 0;
    if (Digits(t, p, 2, hour) == 0) return std::nullopt;
    if (p >= t.size() || t[p] != ':') return std::nullopt;
    ++p;
    if (Digits(t, p, 2, minute) != 2) return std::nullopt;
    if (p < t.size() && t[p] == ':') {
        ++p;
        if (Digits(t, p, 2, second) != 2) return std::nullopt;
    }
    std::string_view rest = Trim(t.substr(p));
    if (!rest.empty()) {
        const bool am = EqualsNoCase(rest, "AM") || EqualsNoCase(rest, "a.m.");
        const bool pm = EqualsNoCase(rest, "PM") || EqualsNoCase(rest, "p.m.");
        if (!am && !pm) return std::nullopt;
        if (hour < 1 || hour > 12) return std::nullopt;
        // The remainder maps 12 to 0 first: 12 AM is 0, 12 PM is 12 and 3 PM is 15.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    try {
        // The constructor's range check settles what the digits alone do not, such as a month of
        // 14 from "13/14/2024 10:00".
        return Engine::DateTime(year, month, day, hour, minute, second);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

}  // namespace

std::string WriteDateText(Engine::DateTime value) { return value.ToString(); }

std::optional<Engine::DateTime> ReadDateText(std::string_view text, DateOrder ambiguous) {
    // Tried first so that text from WriteDateText reads back the same whatever the device's
    // locale.
    if (auto d = Engine::DateTime::ParseInvariant(text)) return d;
    return Lenient(Trim(text), ambiguous);
}

std::optional<Engine::DateTime> ReadDateText(std::string_view text) { return ReadDateText(text, DeviceDateOrder()); }

DateOrder DeviceDateOrder() {
    const char* locale = nullptr;
    // The usual POSIX precedence: LC_ALL overrides LC_TIME, which overrides LANG. An empty
    // variable counts as unset.
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            locale = v;
            break;
        }
    }
    if (!locale) return DateOrder::MonthFirst;
    const std::string_view l(locale);
    // The invariant form and the few regions that write the month first.
    if (l == "C" || l == "POSIX" || l.starts_with("C.")) return DateOrder::MonthFirst;
    // Compared as prefixes, so an encoding suffix as in "en_US.UTF-8" does not matter.
    for (std::string_view region : {"en_US", "en_PH", "en_CA", "es_US"})
        if (l.starts_with(region)) return DateOrder::MonthFirst;
    return DateOrder::DayFirst;
}

}  // namespace Velmora::Cloud

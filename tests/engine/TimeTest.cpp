// Date-time and interval arithmetic, components and text forms.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Time.h"

using Engine::DateTime;
using Engine::TimeSpan;

// The day part, with its dot, appears in the text only when it is not zero. Every component
// carries the sign of the span: minus 90 seconds gives minutes -1 and seconds -30, while the text
// has a single leading minus.
TEST(TimeSpanTest, ComponentsAndTextForm) {
    struct Case {
        TimeSpan span;
        int days, hours, minutes, seconds;
        const char* text;
    };
    // Fractions are cut toward zero, not rounded: 1.9999 seconds reads as 1 second in both the
    // component and the text.
    const Case cases[] = {
        {TimeSpan(), 0, 0, 0, 0, "00:00:00"},
        {TimeSpan::FromSeconds(59), 0, 0, 0, 59, "00:00:59"},
        {TimeSpan(0, 23, 59, 59), 0, 23, 59, 59, "23:59:59"},
        {TimeSpan(1, 0, 0, 0), 1, 0, 0, 0, "1.00:00:00"},
        {TimeSpan(12, 3, 4, 5), 12, 3, 4, 5, "12.03:04:05"},
        {-TimeSpan(1, 2, 3, 4), -1, -2, -3, -4, "-1.02:03:04"},
        {-TimeSpan::FromSeconds(90), 0, 0, -1, -30, "-00:01:30"},
        {TimeSpan::FromSeconds(1.9999), 0, 0, 0, 1, "00:00:01"},
    };
    for (const auto& c : cases) {
        // Names the failing row by its expected text, since the component checks alone would not
        // tell which span they looked at.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.span.Days(), c.days);
        EXPECT_EQ(c.span.Hours(), c.hours);
        EXPECT_EQ(c.span.Minutes(), c.minutes);
        EXPECT_EQ(c.span.Seconds(), c.seconds);
        EXPECT_EQ(c.span.ToString(), c.text);
    }
    // The smallest interval still has a text form.
    EXPECT_EQ(TimeSpan(INT64_MIN).ToString().substr(0, 9), "-10675199");
}

TEST(TimeSpanTest, ConversionsRoundToTicksAndRejectNonsense) {
    // A tick is 100 nanoseconds, so a second holds 10,000,000 of them.
    EXPECT_EQ(TimeSpan::FromSeconds(1.5).Ticks(), 15'000'000);
    // 0.00004 ms is 0.4 of a tick, which rounds to none.
    EXPECT_EQ(TimeSpan::FromMilliseconds(0.00004).Ticks(), 0);
    EXPECT_EQ(TimeSpan::FromMinutes(30).TotalSeconds(), 1800);
    EXPECT_DOUBLE_EQ(TimeSpan::FromHours(36).TotalDays(), 1.5);
    EXPECT_THROW(TimeSpan::FromSeconds(std::nan("")), std::invalid_argument);
    // A day is 864,000,000,000 ticks, so 1e20 days lies far beyond a 64-bit count.
    EXPECT_THROW(TimeSpan::FromDays(1e20), std::overflow_error);
    EXPECT_THROW(TimeSpan(INT64_MAX) + TimeSpan(1), std::overflow_error);
    // The smallest 64-bit value has no positive counterpart, so negating it must throw instead of
    // wrapping round.
    EXPECT_THROW(-TimeSpan(INT64_MIN), std::overflow_error);
}

TEST(DateTimeTest, CalendarRoundTripsAcrossLeapYearsAndCenturies) {
    // Walk day by day over four centuries' edges and check every conversion.
    for (int year : {1, 1600, 1899, 1900, 2000, 2024, 2100, 9999}) {
        DateTime d(year, 1, 1);
        const int days = DateTime::IsLeapYear(year) ? 366 : 365;
        for (int i = 0; i < days; ++i) {
            EXPECT_EQ(d.Year(), year);
            EXPECT_EQ(DateTime(d.Year(), d.Month(), d.Day()), d);
            EXPECT_EQ(d.DayOfYear(), i + 1);
            // The last day is not stepped past, so that d still stands on 31 December for the
            // checks after the loop.
            if (i + 1 < days) d = d.AddDays(1);
        }
        EXPECT_EQ(d.Month(), 12);
        EXPECT_EQ(d.Day(), 31);
    }
    // A century is a leap year only if 400 divides it: 1900 fails, 2000 passes.
    EXPECT_FALSE(DateTime::IsLeapYear(1900));
    EXPECT_TRUE(DateTime::IsLeapYear(2000));
    EXPECT_EQ(DateTime(2026, 12, 22).DayOfWeek(), Engine::DayOfWeek::Tuesday);
    EXPECT_EQ(DateTime(1, 1, 1).DayOfWeek(), Engine::DayOfWeek::Monday);
}

TEST(DateTimeTest, ArithmeticComponentsAndLimits) {
    const DateTime t(2024, 2, 28, 23, 59, 30, 250);
    // 23:59:30.250 plus 45 seconds is 00:00:15.250 on the next day, which is 29 February because
    // 2024 is a leap year. The milliseconds must survive the carry.
    const DateTime later = t.AddSeconds(45);
    EXPECT_EQ(later.Month(), 2);
    EXPECT_EQ(later.Day(), 29);
    EXPECT_EQ(later.Hour(), 0);
    EXPECT_EQ(later.Minute(), 0);
    EXPECT_EQ(later.Second(), 15);
    EXPECT_EQ(later.Millisecond(), 250);
    EXPECT_EQ((later - t).TotalSeconds(), 45);
    EXPECT_EQ((t - later).TotalSeconds(), -45);
    EXPECT_EQ(t.Date(), DateTime(2024, 2, 28));
    EXPECT_EQ(t.TimeOfDay(), TimeSpan(0, 23, 59, 30, 250));
    EXPECT_EQ(DateTime(), DateTime::MinValue());
    // 2023 has no 29 February, there is no month 13, and hours end at 23; a bad part is refused,
    // never carried into the next unit.
    EXPECT_THROW(DateTime(2023, 2, 29), std::out_of_range);
    EXPECT_THROW(DateTime(2023, 13, 1), std::out_of_range);
    EXPECT_THROW(DateTime(2023, 1, 1, 24), std::out_of_range);
    EXPECT_THROW(DateTime::MinValue().AddSeconds(-1), std::out_of_range);
    EXPECT_THROW(DateTime::MaxValue().AddSeconds(1), std::out_of_range);
}

TEST(DateTimeTest, TextFormsRoundTripAndRejectMalformedInput) {
    const DateTime t(2026, 3, 7, 9, 5, 3);
    // The invariant form puts the month first: 03/07 is 7 March, as the ISO form below confirms.
    EXPECT_EQ(t.ToString(), "03/07/2026 09:05:03");
    EXPECT_EQ(DateTime::ParseInvariant("03/07/2026 09:05:03"), t);
    EXPECT_EQ(t.ToIsoString(), "2026-03-07T09:05:03");
    EXPECT_EQ(DateTime::ParseIso("2026-03-07T09:05:03"), t);
    EXPECT_EQ(DateTime().ToString(), "01/01/0001 00:00:00");
    // The rejected texts include missing zero padding, a day the month lacks, a trailing space,
    // month 13, wrong separators, hour 24 and letters in place of digits.
    for (const char* bad : {"", "3/7/2026 09:05:03", "02/30/2026 00:00:00", "03/07/2026 09:05:03 ", "13/01/2026 00:00:00",
                            "03-07-2026 09:05:03", "03/07/2026 24:00:00", "ab/cd/efgh ij:kl:mn"})
        EXPECT_FALSE(DateTime::ParseInvariant(bad)) << bad;
    // The shape is right but 2026 is not a leap year, so the calendar check has to refuse it.
    EXPECT_FALSE(DateTime::ParseIso("2026-02-29T00:00:00"));
}

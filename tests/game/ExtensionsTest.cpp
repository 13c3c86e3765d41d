// The short-number format, durations, bonus texts and small conversions.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "game/Extensions.h"

namespace {
using Velmora::Extensions;
using Engine::TimeSpan;

// Pins down how the game turns numbers, times and bonuses into text, and how displayed figures
// feed back into purchases. ConvertValue gives the short form: the value is divided by 1000 per
// suffix and cut, not rounded, to two decimals, so 999999 reads 999.99K rather than 1M. ShownValue
// gives that text back as a number, and Covers and PriceTaken settle a purchase by it, so a change
// to the cutting also changes what is charged. The tests are mostly tables of inputs with exact
// expected results and share no state.
TEST(ExtensionsTest, ConvertValueCutsToTwoDecimalsWithSuffixes) {
    struct Case {
        double value;
        const char* text;
    };
    // 0.29 gives 0.28 because 0.29 * 100 is 28.999999999999996 in binary and the fraction is cut.
    // Suffix letters are case-sensitive: q is 1e15 and Q is 1e18. O is the last one, so 1e30 stays
    // 1000O, and 1e33 ends just under a million O after the repeated division. Negative values get
    // no suffix.
    const Case cases[] = {
        {0, "0"},           {999, "999"},        {1000, "1K"},       {999999, "999.99K"},
        {1000000, "1M"},    {12.345, "12.34"},   {0.5, "0.5"},       {0.29, "0.28"},
        {5e-17, "0"},       {1e27, "1O"},        {1e30, "1000O"},    {1234567, "1.23M"},
        {1.5e9, "1.5B"},    {2e12, "2T"},        {3.3e15, "3.3q"},   {4e18, "4Q"},
        {5e21, "5s"},       {6e24, "6S"},        {-5, "-5"},         {-1234.5, "-1234.5"},
        {1e33, "999999.99O"}, {123456789012345678.0, "123.45q"},
    };
    for (const auto& c : cases) EXPECT_EQ(Extensions::ConvertValue(c.value), c.text) << c.value;
}

TEST(ExtensionsTest, NumbersUseAFullStopWhateverTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the returned pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    // Any installed locale with a decimal comma will do; skip the check if there is none.
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "ru_RU.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    EXPECT_EQ(Extensions::ConvertValue(1.5), "1.5");
    EXPECT_EQ(Extensions::FormatGeneral(0.1), "0.1");
    // Restored before the skip below, since GTEST_SKIP returns from the test and would leave the
    // changed locale to the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
}

TEST(ExtensionsTest, GeneralFormatMatchesFifteenAndSevenDigits) {
    // The sum is 0.30000000000000004 as a double; fifteen significant digits bring it back to 0.3.
    EXPECT_EQ(Extensions::FormatGeneral(0.1 + 0.2), "0.3");
    EXPECT_EQ(Extensions::FormatGeneral(1e16), "1E+16");
    EXPECT_EQ(Extensions::FormatGeneral(123456789012345.0), "123456789012345");
    EXPECT_EQ(Extensions::FormatGeneral(1.5e-5), "1.5E-05");
    EXPECT_EQ(Extensions::FormatGeneral(100.0), "100");
    // A float argument is written with seven digits. Widened to double and given fifteen, 0.1f
    // would read 0.100000001490116.
    EXPECT_EQ(Extensions::FormatGeneral(0.1f), "0.1");
    EXPECT_EQ(Extensions::FormatGeneral(1.0f / 3), "0.3333333");
}

TEST(ExtensionsTest, TimeSmartTextShortensZeroParts) {
    struct Case {
        TimeSpan span;
        bool shorten;
        const char* text;
    };
    // Days, hours and minutes each bring a trailing space and seconds do not, hence "1h " but
    // "59s". Shortening drops the zero parts, so a zero span becomes an empty text. In a negative
    // span each part carries its own minus sign.
    const Case cases[] = {
        {TimeSpan::FromSeconds(59), true, "59s"},
        {TimeSpan(0, 1, 0, 0), true, "1h "},
        {TimeSpan(1, 0, 5, 0), true, "1d 5m "},
        {TimeSpan(1, 0, 5, 0), false, "1d 0h 5m 0s"},
        {TimeSpan(), true, ""},
        {TimeSpan(), false, "0d 0h 0m 0s"},
        {TimeSpan(400, 23, 59, 59), true, "400d 23h 59m 59s"},
        {-TimeSpan(0, 2, 0, 30), true, "-2h -30s"},
    };
    for (const auto& c : cases) EXPECT_EQ(Extensions::GetTimeSmartText(c.span, c.shorten), c.text);
}

TEST(ExtensionsTest, GameInfoTextPerBonusType) {
    using Velmora::Games::BonusTypes;
    const Velmora::Games::UpgradeData data{10, 500, 1500};
    EXPECT_EQ(Extensions::GetGameInfoText(data, BonusTypes::PercentToStreamReward), "+ 1.5K% to stream total money reward");
    EXPECT_EQ(Extensions::GetGameInfoText(data, BonusTypes::AddingViewersEverySecond), "+ 1.5K viewers/sec when you streaming");
    EXPECT_EQ(Extensions::GetGameInfoText(data, BonusTypes::ExperienceReward), "+ 1.5KXP for every single stream");
    EXPECT_EQ(Extensions::GetGameInfoText(data, BonusTypes::OfflineMoneyEearning), "+ 1.5K$ for every hour in offline");
    // A bonus type outside the enum does not throw: the text is the value, a line break and the
    // type's number in brackets.
    EXPECT_EQ(Extensions::GetGameInfoText({0, 0, 2.25}, static_cast<BonusTypes>(9)), "2.25\n(9)");
}

TEST(ExtensionsTest, SmallConversions) {
    using Velmora::Games::Levels;
    EXPECT_EQ(Extensions::GetNextIndex(Levels::None), 1);
    EXPECT_EQ(Extensions::GetNextIndex(Levels::Low), 2);
    EXPECT_EQ(Extensions::GetNextIndex(Levels::Middle), 3);
    EXPECT_EQ(Extensions::GetNextIndex(Levels::High), 0);
    // Zero stands for "no next level", both after High and for a number that is no level.
    EXPECT_EQ(Extensions::GetNextIndex(static_cast<Levels>(42)), 0);
    EXPECT_TRUE(Extensions::ConvertIntToBool(-3));
    EXPECT_FALSE(Extensions::ConvertIntToBool(0));
    EXPECT_EQ(Extensions::ConvertBoolToInt(true), 1);
    EXPECT_EQ(Extensions::GetTimeText(3725), "1h 2m 5s");
    EXPECT_EQ(Extensions::GetTimeText(59), "0h 0m 59s");
    // Channels x255, rounded half to even (127.5 -> 128), clamped to 0..255.
    EXPECT_EQ(Extensions::GetColoredText("hi", {1, 0, 0, 1}), "<color=#FF0000>hi</color>");
    // 0.5 * 255 = 127.5 rounds to 128, which is 80 in hex; 2.0 is clamped to FF and -1.0 to 00.
    // Alpha is left out of the text.
    EXPECT_EQ(Extensions::ColorHex({0.5f, 2.0f, -1.0f, 0.3f}), "80FF00");
    EXPECT_EQ(Extensions::BytesToString(Extensions::StringToBytes("{\"a\":\"é\"}")), "{\"a\":\"é\"}");
}

TEST(ExtensionsTest, PeripheryMembersAndMoneyRounding) {
    using Velmora::Periphery::IncreaseMethod;
    EXPECT_EQ(Extensions::GetPeripheryMemberValue({IncreaseMethod::Adding, 100, 50}, 0), 100);
    // Adding is start + k * n, here 100 + 50 * 10. Multipling is start * k^n, so the next line is
    // 100 * 1.5 * 1.5.
    EXPECT_EQ(Extensions::GetPeripheryMemberValue({IncreaseMethod::Adding, 100, 50}, 10), 600);
    EXPECT_EQ(Extensions::GetPeripheryMemberValue({IncreaseMethod::Multipling, 100, 1.5}, 2), 225);
    EXPECT_EQ(Extensions::GetPeripheryMemberValue({IncreaseMethod::Multipling, 100, 1}, 37), 100);
    EXPECT_THROW(Extensions::GetPeripheryMemberValue({static_cast<IncreaseMethod>(5), 1, 1}, 1), std::invalid_argument);
    // 0.125 and 0.375 are exact in binary, so they are true halves: 12.5 goes to the even 12 and
    // 37.5 to the even 38.
    EXPECT_EQ(Extensions::RoundMoney(0.125), 0.12);
    EXPECT_EQ(Extensions::RoundMoney(0.375), 0.38);
    EXPECT_EQ(Extensions::RoundMoney(2.5), 2.5);
    EXPECT_EQ(Extensions::RoundMoney(1e16 + 2), 1e16 + 2);
    EXPECT_TRUE(std::isinf(Extensions::RoundMoney(INFINITY)));
}

TEST(ExtensionsTest, APriceIsComparedAndAskedAsItIsShown) {
    using Shown = Extensions::Shown;
    // 15 * 1.14 lies a hair below 17.1, so it shows and counts as 17.09. The cut goes downwards,
    // which takes -5.555 to -5.56.
    const struct {
        double value;
        Shown form;
        double shown;
    } values[] = {
        {15 * 1.14, Shown::Short, 17.09},  {1234.5, Shown::Short, 1230},        {999999, Shown::Short, 999990},
        {0, Shown::Short, 0},              {0.5, Shown::Short, 0.5},            {2000.5, Shown::Short, 2000},
        {1.2345e6, Shown::Short, 1230000}, {1e27, Shown::Short, 1e27},          {-5.555, Shown::Short, -5.56},
        {50 - 1e-14, Shown::General, 50},  {1500, Shown::General, 1500},        {0.1 + 0.2, Shown::General, 0.3},
    };
    for (const auto& v : values) EXPECT_DOUBLE_EQ(Extensions::ShownValue(v.value, v.form), v.shown) << v.value;

    // The short form's number is the text's, at every scale the game's prices pass through.
    for (double v = 15; v < 1e24; v *= 1.137) {
        const std::string text = Extensions::ConvertValue(v);
        const size_t digits = text.find_first_not_of("0123456789.");
        // Position in the suffix list plus one is the power of 1000: "1.23M" finds M at 1, so the
        // index is 2 and the number 1.23 * 1000^2. Without a suffix the index is 0 and substr
        // takes the whole text.
        const int index = digits == std::string::npos ? 0 : static_cast<int>(std::string("KMBTqQsSO").find(text[digits])) + 1;
        EXPECT_DOUBLE_EQ(Extensions::ShownValue(v), std::stod(text.substr(0, digits)) * std::pow(1000.0, index)) << text;
    }

    // An amount covers a price when it reaches the shown price itself, as 19.49 does, or when it
    // is displayed as the same figure, as 50 - 1e-14 does. In that second case only what is held
    // is taken. When the price is not covered, PriceTaken still answers the full shown price.
    const struct {
        double amount, price;
        Shown form;
        bool covers;
        double taken;
    } purchases[] = {
        {17.09, 15 * 1.14, Shown::Short, true, 17.09},        // holds exactly the price shown
        {20, 15 * 1.14, Shown::Short, true, 17.09},           // pays the price shown
        {17.08, 15 * 1.14, Shown::Short, false, 17.09},       // a hundredth short: Take refuses it
        {2000, 2000.5, Shown::Short, true, 2000},             // "2K$" for "2K$"
        {1999.99, 2000, Shown::Short, false, 2000},
        {50 - 1e-14, 50, Shown::General, true, 50 - 1e-14},   // "50XP" for "50XP": all there is
        {49.9999999999, 50, Shown::General, false, 50},
        {1e300, 15, Shown::Short, true, 15},
        {19.49, 19.494, Shown::Short, true, 19.49},           // its own counter shows 19.48
        {0.29, 0.29, Shown::Short, true, 0.28},               // written "0.28$", so it asks 0.28
    };
    for (const auto& p : purchases) {
        EXPECT_EQ(Extensions::Covers(p.amount, p.price, p.form), p.covers) << p.amount << " for " << p.price;
        // Compared exactly: 50 - 1e-14 and 50 are so close that EXPECT_DOUBLE_EQ would accept
        // either, yet taking 50 would ask for more than is held.
        EXPECT_EQ(Extensions::PriceTaken(p.amount, p.price, p.form), p.taken) << p.amount << " for " << p.price;
    }
}

}  // namespace

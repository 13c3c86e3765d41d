// Text and number helpers: the short-number format, durations, bonus texts, small conversions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"
#include "engine/Time.h"
#include "game/games/GameData.h"
#include "game/periphery/PeripheryUpgradeData.h"

namespace Velmora {

class Extensions {
public:
    // 1234.5 -> "1.23K": cut (not rounded) to two decimals, suffixes K M B T q Q s S O.
    static std::string ConvertValue(double value);
    // "1d 5m " (shortened, zero parts left out) or "1d 0h 5m 0s".
    static std::string GetTimeSmartText(Engine::TimeSpan time, bool shorten = true);
    static std::string GetGameInfoText(const Games::UpgradeData& data, Games::BonusTypes bonus);
    // The level a purchase leads to (None -> 1, Low -> 2, Middle -> 3), 0 at High.
    static int GetNextIndex(Games::Levels level);
    // Start + K * n, or Start * K^n. Throws std::invalid_argument for another method.
    static double GetPeripheryMemberValue(const Periphery::UpgradeDataMember& member, int upgradesCount);
    static bool ConvertIntToBool(int value) { return value != 0; }
    static int ConvertBoolToInt(bool value) { return value ? 1 : 0; }
    static std::string GetColoredText(std::string_view text, const Engine::Color& color);
    static std::string GetTimeText(int seconds);
    // The save record's text <-> UTF-8 bytes (no byte-order mark); an absent text gives no bytes.
    static std::vector<uint8_t> StringToBytes(std::string_view value);
    static std::vector<uint8_t> StringToBytes(const char* value) {
        return value ? StringToBytes(std::string_view(value)) : std::vector<uint8_t>{};
    }
    static std::string BytesToString(const std::vector<uint8_t>& value);

    // The general number format: up to 15 significant digits for a double, 7 for a float,
    // no trailing zeros, "." as the decimal separator.
    static std::string FormatGeneral(double value);
    static std::string FormatGeneral(float value);
    // The rich-text colour form: six upper-case hex digits, each channel x255 rounded half to even.
    static std::string ColorHex(const Engine::Color& color);
    // Appends v as printf's "%02d" writes it (clocks on screen are written every second).
    static void AppendTwoDigits(std::string& out, int v);
    // Rounds to two decimals, halves to even; magnitudes of 1e16 and above are returned as they are.
    static double RoundMoney(double value);

    // The number a text shows: ConvertValue's (17.0999... -> 17.09, 1234.5 -> 1230) or
    // FormatGeneral's (rounded to 15 significant digits).
    enum class Shown { Short, General };
    static double ShownValue(double value, Shown form = Shown::Short);
    // A price is asked as it is shown. A purchase is offered when the amount, or the amount as it
    // is shown the same way, is at least the price shown (a player holding the amount on the
    // price tag can buy), and it takes the price shown, or all of the amount where that is a hair
    // less. The amounts themselves are never rounded. Not covered: the price shown, which Take
    // refuses.
    static bool Covers(double amount, double price, Shown form);
    static double PriceTaken(double amount, double price, Shown form);
};

}  // namespace Velmora

// The formatting helpers. They build their text in stack buffers and allocate only the result.
#include "game/Extensions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace Velmora {
namespace {
constexpr std::array<std::string_view, 10> kSuffixes = {"", "K", "M", "B", "T", "q", "Q", "s", "S", "O"};

// Writes the general format into buf; returns the length. The C library is never asked to use a
// locale here (the game does not call setlocale), and a comma is replaced all the same.
int General(char* buf, size_t size, double v, int digits) {
    int n = std::snprintf(buf, size, "%.*G", digits, v);
    if (n < 0) return 0;
    n = std::min<int>(n, static_cast<int>(size) - 1);
    for (int i = 0; i < n; ++i)
        if (buf[i] == ',') buf[i] = '.';
    return n;
}

char* AppendInt(char* p, long long v) { return std::to_chars(p, p + 24, v).ptr; }

// The short form of a value: its suffix index and the hundredths it shows at that scale (cut,
// not rounded, on the double value exactly).
struct ShortForm {
    int index;
    double hundredths;
};

ShortForm Short(double value) {
    int index = 0;
    if (value > 0) {
        const double e = std::trunc(std::log10(value));
        // Only the range matters: below 1 is index 0, from 10^30 (and infinity) index 9.
        index = e >= 27 ? 9 : e <= 0 ? 0 : static_cast<int>(e) / 3;
    }
    index = std::clamp(index, 0, 9);
    return {index, std::floor(value / std::pow(1000.0, index) * 100)};
}
}  // namespace

std::string Extensions::FormatGeneral(double value) {
    char buf[40];
    return {buf, static_cast<size_t>(General(buf, sizeof buf, value, 15))};
}

std::string Extensions::FormatGeneral(float value) {
    char buf[40];
    return {buf, static_cast<size_t>(General(buf, sizeof buf, static_cast<double>(value), 7))};
}

std::string Extensions::ConvertValue(double value) {
    if (value == 0) return "0";
    const auto [index, hundredths] = Short(value);
    const double scaled = hundredths / 100;
    char buf[48];
    int n = General(buf, sizeof buf, scaled, 15);
    const auto suffix = kSuffixes[static_cast<size_t>(index)];
    std::string out;
    out.reserve(static_cast<size_t>(n) + suffix.size());
    out.append(buf, static_cast<size_t>(n));
    out.append(suffix);
    return out;
}

std::string Extensions::GetTimeSmartText(Engine::TimeSpan time, bool shorten) {
    const long long parts[4] = {time.Days(), time.Hours(), time.Minutes(), time.Seconds()};
    constexpr std::string_view postfix[4] = {"d ", "h ", "m ", "s"};
    char buf[96];
    char* p = buf;
    for (int i = 0; i < 4; ++i) {
        if (shorten && parts[i] == 0) continue;
        p = AppendInt(p, parts[i]);
        p = std::copy(postfix[i].begin(), postfix[i].end(), p);
    }
    return {buf, static_cast<size_t>(p - buf)};
}

std::string Extensions::GetGameInfoText(const Games::UpgradeData& data, Games::BonusTypes bonus) {
    using Games::BonusTypes;
    std::string_view text;
    switch (bonus) {
        case BonusTypes::PercentToStreamReward: text = "% to stream total money reward"; break;
        case BonusTypes::AddingViewersEverySecond: text = " viewers/sec when you streaming"; break;
        case BonusTypes::ExperienceReward: text = "XP for every single stream"; break;
        case BonusTypes::OfflineMoneyEearning: text = "$ for every hour in offline"; break;
        default:
            return FormatGeneral(data.Value) + "\n(" + std::to_string(static_cast<int32_t>(bonus)) + ")";
    }
    std::string out = "+ ";
    out += ConvertValue(data.Value);
    out += text;
    return out;
}

int Extensions::GetNextIndex(Games::Levels level) {
    constexpr Games::Levels all[] = {Games::Levels::None, Games::Levels::Low, Games::Levels::Middle, Games::Levels::High};
    const auto it = std::find(std::begin(all), std::end(all), level);
    // A value outside the list has position -1, so the next index is 0.
    const int position = it == std::end(all) ? -1 : static_cast<int>(it - std::begin(all));
    const int next = position + 1;
    return next >= static_cast<int>(std::size(all)) ? 0 : next;
}

double Extensions::GetPeripheryMemberValue(const Periphery::UpgradeDataMember& m, int upgradesCount) {
    switch (m.IncreaseMethod) {
        case Periphery::IncreaseMethod::Adding: return m.Start + m.K * upgradesCount;
        case Periphery::IncreaseMethod::Multipling: return m.Start * std::pow(m.K, static_cast<double>(upgradesCount));
    }
    throw std::invalid_argument("");
}

std::string Extensions::ColorHex(const Engine::Color& c) {
    auto channel = [](float v) {
        const float scaled = std::nearbyint(v * 255.0f);  // the default rounding mode ties to even
        return static_cast<int>(std::clamp(scaled, 0.0f, 255.0f));
    };
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(6, '0');
    const int channels[] = {channel(c.r), channel(c.g), channel(c.b)};
    for (size_t i = 0; i < 3; ++i) {
        out[2 * i] = kHex[channels[i] >> 4];
        out[2 * i + 1] = kHex[channels[i] & 15];
    }
    return out;
}

void Extensions::AppendTwoDigits(std::string& out, int v) {
    if (v >= 0 && v < 10) out += '0';
    char digits[16];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

std::string Extensions::GetColoredText(std::string_view text, const Engine::Color& color) {
    std::string out = "<color=#";
    out += ColorHex(color);
    out += '>';
    out += text;
    out += "</color>";
    return out;
}

std::string Extensions::GetTimeText(int seconds) {
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 - hours * 60;
    const int rest = seconds % 60;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%dh %dm %ds", hours, minutes, rest);
    return buf;
}

std::vector<uint8_t> Extensions::StringToBytes(std::string_view value) { return {value.begin(), value.end()}; }

std::string Extensions::BytesToString(const std::vector<uint8_t>& value) { return {value.begin(), value.end()}; }

double Extensions::ShownValue(double value, Shown form) {
    if (form == Shown::General) {
        char buf[40];
        buf[General(buf, sizeof buf, value, 15)] = '\0';
        return std::strtod(buf, nullptr);
    }
    if (value == 0) return 0;
    const auto [index, hundredths] = Short(value);
    // The text's number times its suffix's scale, exactly: hundredths at the scale 1 (the double
    // nearest to what is written), whole numbers above it.
    return index == 0 ? hundredths / 100 : hundredths * std::pow(10.0, 3 * index - 2);
}

bool Extensions::Covers(double amount, double price, Shown form) {
    // The amount itself, or as its own counter shows it (which can be a hair more, or, for a
    // handful of hundredths, 0.01 less than the amount held).
    const double asked = ShownValue(price, form);
    return amount >= asked || ShownValue(amount, form) >= asked;
}

double Extensions::PriceTaken(double amount, double price, Shown form) {
    const double asked = ShownValue(price, form);
    return Covers(amount, price, form) ? std::min(asked, amount) : asked;
}

double Extensions::RoundMoney(double value) {
    if (!(std::fabs(value) < 1e16)) return value;
    return std::nearbyint(value * 100) / 100;
}

}  // namespace Velmora

// The rich-text markup of Text widgets, parsed into runs of one style each.
//
// Tags: <b>…</b>, <size=N>…</size> (N in canvas units, or N% of the surrounding size),
// <color=#RRGGBB>…</color>, <color=#RRGGBBAA>…</color> and <color=name>…</color>; values may be
// quoted. Tags nest; a colour's alpha is multiplied by the base colour's. A tag that is unknown, has a bad value, is never closed, or is closed out
// of order is not markup: its characters are drawn as they stand.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"

namespace Velmora::Platform::Sdl {

struct TextStyle {
    bool bold = false;
    float size = 28;
    Engine::Color color = Engine::Color::White();
    bool operator==(const TextStyle&) const = default;
};

struct TextRun {
    std::string text;
    TextStyle style;
    bool operator==(const TextRun&) const = default;
};

// Runs in reading order; adjacent runs always differ in style and none is empty.
std::vector<TextRun> ParseRichText(std::string_view markup, const TextStyle& base);

// A colour value of the markup: "#RRGGBB", "#RRGGBBAA" (either case) or a colour name.
std::optional<Engine::Color> ParseMarkupColor(std::string_view value);

// The largest font size markup may ask for; bigger values are clamped to it.
inline constexpr float kMaxMarkupSize = 400;

}  // namespace Velmora::Platform::Sdl

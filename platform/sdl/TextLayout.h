// Places the runs of a text in its box: line breaks, word wrap, alignment, mixed sizes.
#pragma once

#include <string>
#include <vector>

#include "engine/Widgets.h"
#include "platform/sdl/Fonts.h"
#include "platform/sdl/RichText.h"

namespace Velmora::Platform::Sdl {

// One piece of one style on one line, in pixels from the box's top-left corner.
struct TextPiece {
    std::string text;
    TextStyle style;
    int pixelSize = 0;
    float x = 0, y = 0, w = 0, h = 0;
};

struct TextLayoutResult {
    std::vector<TextPiece> pieces;
    int lines = 0;
    float width = 0, height = 0;  // of the laid-out block
};

struct TextBox {
    float width = 0, height = 0;  // pixels
    float pixelsPerUnit = 1;      // style sizes are in canvas units
    Engine::TextAlign alignment = Engine::TextAlign::MiddleCenter;
    bool wrap = true;
    float minPixels = 0;          // no piece is set smaller (nor shrunk below it to fit)
    // Above zero: pixelsPerUnit enlarges the design (this is its own), and a text that then
    // overflows the box is set smaller again, down to this, until it fits.
    float fitDownTo = 0;
};

TextLayoutResult LayOutText(const std::vector<TextRun>& runs, const TextBox& box, Fonts& fonts);

}  // namespace Velmora::Platform::Sdl

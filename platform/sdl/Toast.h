// A short confirmation drawn over the frame by the window itself (the game's scenes know nothing
// of it): a dark rounded box near the bottom with a bold title and one line of detail.
#pragma once

#include <string>

#include "platform/sdl/Fonts.h"

struct SDL_Renderer;

namespace Velmora::Platform::Sdl {

class Toast {
public:
    // Replaces what is shown; it stays for `seconds` from `now` and fades out at the end.
    void Show(std::string title, std::string detail, double now, double seconds = kSeconds);
    bool Visible(double now) const { return now < _until; }
    // Draws over whatever the renderer holds, sized to its output; nothing once it has gone.
    void Draw(SDL_Renderer* renderer, double now);
    const std::string& Title() const { return _title; }
    const std::string& Detail() const { return _detail; }
    static constexpr double kSeconds = 2.0;

    // The end of `text` that fits in maxWidth pixels with the font, led by "…" when cut (the
    // end of a path names the file).
    static std::string FitFromEnd(const std::string& text, TTF_Font* font, int maxWidth);

private:
    Fonts _fonts;
    std::string _title, _detail;
    double _until = 0;
    double _length = 0;
};

}  // namespace Velmora::Platform::Sdl

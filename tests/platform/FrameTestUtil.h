// Offscreen frames for the frontend's tests: pixels by canvas or output position.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Runtime.h"
#include "platform/sdl/Screenshot.h"

namespace Velmora::Platform::Sdl::Testing {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
    // Alpha is left out, and each channel is judged alone with the limit included: at tolerance 8,
    // red 100 is near 108 but not 109.
    bool Near(const Rgba& o, int tolerance = 8) const {
        return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    // Alpha is not printed, so two colours that differ only there fail == yet read the same in the
    // message.
    return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

class Frame {
public:
    // Takes ownership of the surface. Null is accepted, and the deleter is then not called.
    explicit Frame(SDL_Surface* s) : _s(s, SDL_FreeSurface) {}
    static Frame Of(Engine::Runtime& rt, int w = 540, int h = 960) {
        std::string error;
        SDL_Surface* s = RenderOffscreen(rt, w, h, error);
        // A failed render does not stop the test here, so the caller still gets a frame; check
        // Valid() before the size or pixels, which dereference the surface.
        EXPECT_NE(s, nullptr) << error;
        return Frame(s);
    }
    bool Valid() const { return _s != nullptr; }
    int Width() const { return _s->w; }
    int Height() const { return _s->h; }
    Rgba At(int x, int y) const {
        // Outside the frame the answer is all zeros, which Near cannot tell from black.
        if (x < 0 || y < 0 || x >= _s->w || y >= _s->h) return {};
        // The pitch is in bytes and may exceed the row's pixels; the step of 4 requires a 32-bit
        // surface.
        const auto* p = static_cast<const Uint8*>(_s->pixels) + y * _s->pitch + x * 4;
        Uint8 r, g, b, a;
        SDL_GetRGBA(*reinterpret_cast<const Uint32*>(p), _s->format, &r, &g, &b, &a);
        return {r, g, b, a};
    }
    Rgba At(float x, float y) const { return At(static_cast<int>(x), static_cast<int>(y)); }
    // Pixels in a rectangle that differ from a colour.
    int CountOther(Engine::Rect r, Rgba background, int tolerance = 24) const {
        int n = 0;
        // Edges are truncated and the far one is excluded: x 10.6 with w 5 covers columns 10 to
        // 14.
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x)
                if (!At(x, y).Near(background, tolerance)) ++n;
        return n;
    }

private:
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> _s;
};

}  // namespace Velmora::Platform::Sdl::Testing

// A frame's draw list and the regions of the output it damages: the renderer draws a frame from
// its list of operations, and compares it with the last frame's to redraw only what changed.
#pragma once

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Velmora::Platform::Sdl {

// One drawing operation of a frame. A frame is drawn from its list of these; comparing the list
// with the last frame's tells which pixels can have changed.
struct DrawOp {
    enum Kind : uint8_t { Fill, Copy, CopyF, Radial };
    Kind kind = Fill;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_Color color{};  // fill colour, or the texture's colour and alpha modulation
    const void* owner = nullptr;  // the object drawn (with seq: which of its draws this is)
    uint32_t seq = 0;
    uint64_t textureId = 0;
    SDL_Texture* texture = nullptr;
    SDL_Rect src{}, exact{};  // src.w == 0: the whole texture; exact: for Copy
    SDL_FRect dst{};
    float amount = 0;  // Radial
    SDL_Rect bounds{};  // output pixels it can touch

    bool SameKey(const DrawOp& o) const { return owner == o.owner && seq == o.seq; }
    bool SameLook(const DrawOp& o) const {
        return kind == o.kind && blend == o.blend && std::memcmp(&color, &o.color, sizeof color) == 0 && textureId == o.textureId &&
               SDL_RectEquals(&src, &o.src) && SDL_RectEquals(&exact, &o.exact) && dst.x == o.dst.x && dst.y == o.dst.y &&
               dst.w == o.dst.w && dst.h == o.dst.h && amount == o.amount;
    }
};

// Whole output pixels: what is drawn moves only when a pixel changes, so a slow animation (a
// backdrop breathing over half a minute) draws a new frame only as often as it needs one.
inline SDL_FRect Snap(const SDL_FRect& d) {
    const float x0 = std::round(d.x), y0 = std::round(d.y), x1 = std::round(d.x + d.w), y1 = std::round(d.y + d.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

inline SDL_Rect Bounds(const SDL_FRect& d) {
    // A pixel of margin: scaled copies may round their edges either way.
    const int x0 = static_cast<int>(std::floor(d.x)) - 1, y0 = static_cast<int>(std::floor(d.y)) - 1;
    const int x1 = static_cast<int>(std::ceil(d.x + d.w)) + 1, y1 = static_cast<int>(std::ceil(d.y + d.h)) + 1;
    return {x0, y0, x1 - x0, y1 - y0};
}

// Regions of the output to draw again, merged where they touch and their union adds little; past
// a few, their hull.
class DirtyRegion {
public:
    void Add(const SDL_Rect& r);
    void Clear() { _rects.clear(); }
    bool Empty() const { return _rects.empty(); }
    const std::vector<SDL_Rect>& Rects() const { return _rects; }

private:
    static constexpr size_t kMaxRects = 8;
    static bool Touch(const SDL_Rect& a, const SDL_Rect& b) {
        return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
    }
    // Merged only where their union adds little: strips around a covered middle stay strips.
    static bool Worth(const SDL_Rect& a, const SDL_Rect& b) {
        SDL_Rect u;
        SDL_UnionRect(&a, &b, &u);
        const long sum = static_cast<long>(a.w) * a.h + static_cast<long>(b.w) * b.h;
        return static_cast<long>(u.w) * u.h <= sum + sum / 4 + 64 * 64;
    }
    std::vector<SDL_Rect> _rects;
};

// The draws of `frame` that touch `area`, each clipped to it (and to the canvas but for the
// bars and the background, which own the whole output).
void RunClipped(SDL_Renderer* r, const std::vector<DrawOp>& frame, const SDL_Rect& area, const SDL_Rect& canvasClip);

// Adds to `dirty` where the list `list` differs from the one drawn last, `drawn`, on an output
// of outW x outH pixels whose draws (but the bars and the background) are clipped to canvasClip.
void FindChanges(const std::vector<DrawOp>& list, const std::vector<DrawOp>& drawn, int outW, int outH,
                 const SDL_Rect& canvasClip, DirtyRegion& dirty);

// The output pixels an opaque draw sets whatever lies beneath it, within `clip`; empty for a
// draw that blends.
SDL_Rect Covered(const DrawOp& x, const SDL_Rect& clip);

}  // namespace Velmora::Platform::Sdl

// The focus ring's draws.
#include "platform/sdl/FocusRing.h"

#include <algorithm>

namespace Velmora::Platform::Sdl {
namespace {
// The draws' owner: one of its own, so the frame's comparison sees the ring come, move and go.
const char kRingOwner = 0;
constexpr SDL_Color kBand{255, 214, 74, 255}, kLine{26, 16, 48, 255};
// Canvas units: how far the band sits outside the control, and its width.
constexpr float kOutside = 6, kBandWidth = 4, kLineWidth = 1.5f;
}  // namespace

void AddFocusRing(std::vector<DrawOp>& list, Engine::Runtime& rt, const Letterbox& box) {
    Engine::KeyboardFocus& focus = rt.Router().Focus();
    if (!focus.RingShown()) return;
    const Engine::SceneObject* o = focus.Focused();
    if (!o) return;
    const Engine::Rect r = rt.ScreenRect(*o);
    if (r.w >= Engine::kCanvasSize.x * 0.98f && r.h >= Engine::kCanvasSize.y * 0.98f) return;
    uint32_t seq = 0;
    // A frame of four bars `width` wide whose outer edge is `grow` outside the control.
    const auto frame = [&](float grow, float width, SDL_Color color) {
        const Engine::Rect outer = box.ToOutput(Engine::Rect{r.x - grow, r.y - grow, r.w + 2 * grow, r.h + 2 * grow});
        const float w = std::max(1.f, width * box.scale);
        const SDL_FRect bars[] = {{outer.x, outer.y, outer.w, w},
                                  {outer.x, outer.y + outer.h - w, outer.w, w},
                                  {outer.x, outer.y + w, w, outer.h - 2 * w},
                                  {outer.x + outer.w - w, outer.y + w, w, outer.h - 2 * w}};
        for (const SDL_FRect& bar : bars) {
            DrawOp x;
            x.kind = DrawOp::Fill;
            x.color = color;
            x.owner = &kRingOwner;
            x.seq = seq++;
            x.dst = Snap(bar);
            x.bounds = Bounds(x.dst);
            list.push_back(x);
        }
    };
    frame(kOutside, kBandWidth, kBand);
    frame(kOutside - kBandWidth, kLineWidth, kLine);
}

}  // namespace Velmora::Platform::Sdl

// Drawing a frame's list, and the damage regions between two frames.
#include "platform/sdl/DrawList.h"

#include <algorithm>
#include <unordered_map>

namespace Velmora::Platform::Sdl {
namespace {
// Clockwise from the top, as a triangle fan over the rectangle.
void RunRadial(SDL_Renderer* r, const DrawOp& x) {
    const SDL_FRect& d = x.dst;
    const SDL_Color col = x.color;
    auto vertex = [&](float nx, float ny) {  // nx, ny in -1..1 of the rectangle
        SDL_Vertex v;
        v.position = {d.x + (nx + 1) / 2 * d.w, d.y + (ny + 1) / 2 * d.h};
        v.color = col;
        v.tex_coord = {(nx + 1) / 2, (ny + 1) / 2};
        return v;
    };
    auto boundary = [&](float angle) {
        const float dx = std::sin(angle), dy = -std::cos(angle);
        const float m = std::max(std::fabs(dx), std::fabs(dy));
        return vertex(dx / m, dy / m);
    };
    const float end = x.amount * 2 * static_cast<float>(M_PI);
    std::vector<float> angles{0};
    for (int k = 0; k < 4; ++k) {
        const float corner = (static_cast<float>(M_PI) / 4) * (2 * k + 1);
        if (corner < end) angles.push_back(corner);
    }
    angles.push_back(end);
    std::vector<SDL_Vertex> v;
    const SDL_Vertex center = vertex(0, 0);
    for (size_t i = 0; i + 1 < angles.size(); ++i) {
        v.push_back(center);
        v.push_back(boundary(angles[i]));
        v.push_back(boundary(angles[i + 1]));
    }
    SDL_Texture* t = x.texture;
    if (t) SDL_SetTextureColorMod(t, 255, 255, 255), SDL_SetTextureAlphaMod(t, 255), SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(r, t, v.data(), static_cast<int>(v.size()), nullptr, 0);
}

void Run(SDL_Renderer* r, const DrawOp& x) {
    switch (x.kind) {
        case DrawOp::Fill:
            SDL_SetRenderDrawBlendMode(r, x.blend);
            SDL_SetRenderDrawColor(r, x.color.r, x.color.g, x.color.b, x.color.a);
            SDL_RenderFillRectF(r, &x.dst);
            break;
        case DrawOp::Copy:
        case DrawOp::CopyF:
            SDL_SetTextureColorMod(x.texture, x.color.r, x.color.g, x.color.b);
            SDL_SetTextureAlphaMod(x.texture, x.color.a);
            SDL_SetTextureBlendMode(x.texture, x.blend);
            if (x.kind == DrawOp::Copy) SDL_RenderCopy(r, x.texture, nullptr, &x.exact);
            else SDL_RenderCopyF(r, x.texture, &x.src, &x.dst);
            break;
        case DrawOp::Radial: RunRadial(r, x); break;
    }
}
}  // namespace

// The draws of `frame` that touch `area`, each clipped to it (and to the canvas but for the
// bars and the background, which own the whole output).
void RunClipped(SDL_Renderer* r, const std::vector<DrawOp>& frame, const SDL_Rect& area, const SDL_Rect& canvasClip) {
    SDL_Rect inCanvas;
    if (!SDL_IntersectRect(&area, &canvasClip, &inCanvas)) inCanvas = {0, 0, 0, 0};
    const SDL_Rect* current = nullptr;
    for (const DrawOp& x : frame) {
        if (!SDL_HasIntersection(&x.bounds, &area)) continue;
        const SDL_Rect* clip = x.owner == nullptr ? &area : &inCanvas;
        if (clip != current) {
            SDL_RenderSetClipRect(r, clip);
            current = clip;
        }
        if (clip->w > 0 && clip->h > 0) Run(r, x);
    }
    SDL_RenderSetClipRect(r, nullptr);
}

// Where this frame's list differs from the last one drawn: the pixels of every draw that
// came, went or changed. Lists are matched by object and order; draws that swapped places
// (objects reordered) make the whole output dirty.
void FindChanges(const std::vector<DrawOp>& list, const std::vector<DrawOp>& drawn, int outW, int outH, DirtyRegion& dirty) {
    const SDL_Rect all{0, 0, outW, outH};
    bool sameKeys = list.size() == drawn.size();
    for (size_t i = 0; sameKeys && i < list.size(); ++i) sameKeys = list[i].SameKey(drawn[i]);
    if (sameKeys) {
        for (size_t i = 0; i < list.size(); ++i)
            if (!list[i].SameLook(drawn[i])) {
                dirty.Add(drawn[i].bounds);
                dirty.Add(list[i].bounds);
            }
        return;
    }
    std::unordered_map<const void*, std::vector<size_t>> before;  // owner -> its draws in `drawn`
    for (size_t i = 0; i < drawn.size(); ++i) before[drawn[i].owner].push_back(i);
    std::vector<bool> matched(drawn.size(), false);
    size_t last = 0;
    bool ordered = true;
    for (const DrawOp& x : list) {
        const DrawOp* old = nullptr;
        if (auto it = before.find(x.owner); it != before.end())
            for (size_t i : it->second)
                if (drawn[i].seq == x.seq) {
                    old = &drawn[i];
                    matched[i] = true;
                    if (i < last) ordered = false;
                    last = i;
                    break;
                }
        if (!old) dirty.Add(x.bounds);
        else if (!x.SameLook(*old)) dirty.Add(old->bounds), dirty.Add(x.bounds);
    }
    for (size_t i = 0; i < drawn.size(); ++i)
        if (!matched[i]) dirty.Add(drawn[i].bounds);
    if (!ordered) dirty.Add(all);
}


void DirtyRegion::Add(const SDL_Rect& r) {
    if (r.w <= 0 || r.h <= 0) return;
    SDL_Rect add = r;
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < _rects.size(); ++i)
            if (Touch(_rects[i], add)) {
                SDL_UnionRect(&_rects[i], &add, &add);
                _rects.erase(_rects.begin() + static_cast<long>(i));
                merged = true;
                break;
            }
    }
    _rects.push_back(add);
    if (_rects.size() > kMaxRects) {
        SDL_Rect hull = _rects[0];
        for (const auto& x : _rects) SDL_UnionRect(&hull, &x, &hull);
        _rects = {hull};
    }
}

}  // namespace Velmora::Platform::Sdl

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

bool Inside(const SDL_Rect& inner, const SDL_Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w && inner.y + inner.h <= outer.y + outer.h;
}

// Covers smaller than this are not worth looking for.
constexpr int kMinCoverPixels = 32 * 32;

// `r` less `cover`, as up to four rectangles added to `out`.
void Subtract(const SDL_Rect& r, const SDL_Rect& cover, std::vector<SDL_Rect>& out) {
    SDL_Rect common;
    if (!SDL_IntersectRect(&r, &cover, &common)) {
        out.push_back(r);
        return;
    }
    const int rx1 = r.x + r.w, ry1 = r.y + r.h, cx1 = common.x + common.w, cy1 = common.y + common.h;
    if (common.y > r.y) out.push_back({r.x, r.y, r.w, common.y - r.y});                       // above
    if (cy1 < ry1) out.push_back({r.x, cy1, r.w, ry1 - cy1});                                  // below
    if (common.x > r.x) out.push_back({r.x, common.y, common.x - r.x, common.h});              // left
    if (cx1 < rx1) out.push_back({cx1, common.y, rx1 - cx1, common.h});                        // right
}
}  // namespace

SDL_Rect Covered(const DrawOp& x, const SDL_Rect& clip) {
    if (x.blend != SDL_BLENDMODE_NONE || x.kind == DrawOp::Radial || x.color.a != 255) return {0, 0, 0, 0};
    SDL_Rect r;
    if (x.kind == DrawOp::Copy) {
        r = x.exact;
    } else {
        // Whole pixels already (Snap); a pixel less on each side all the same, for the rounding
        // of a scaled copy's edges.
        const int x0 = static_cast<int>(std::ceil(x.dst.x)) + 1, y0 = static_cast<int>(std::ceil(x.dst.y)) + 1;
        const int x1 = static_cast<int>(std::floor(x.dst.x + x.dst.w)) - 1, y1 = static_cast<int>(std::floor(x.dst.y + x.dst.h)) - 1;
        r = {x0, y0, x1 - x0, y1 - y0};
    }
    SDL_Rect within;
    if (r.w <= 0 || r.h <= 0 || !SDL_IntersectRect(&r, &clip, &within)) return {0, 0, 0, 0};
    return within;
}

// The draws of `frame` that touch `area`, each clipped to it (and to the canvas but for the
// bars and the background, which own the whole output).
void RunClipped(SDL_Renderer* r, const std::vector<DrawOp>& frame, const SDL_Rect& area, const SDL_Rect& canvasClip) {
    SDL_Rect inCanvas;
    if (!SDL_IntersectRect(&area, &canvasClip, &inCanvas)) inCanvas = {0, 0, 0, 0};
    // The opaque draws that cover much of the area: what lies wholly beneath one is not drawn.
    struct Cover {
        size_t index;
        SDL_Rect rect;
    };
    std::vector<Cover> covers;
    for (size_t i = 0; i < frame.size(); ++i) {
        if (frame[i].blend != SDL_BLENDMODE_NONE || !SDL_HasIntersection(&frame[i].bounds, &area)) continue;
        const SDL_Rect c = Covered(frame[i], frame[i].owner == nullptr ? area : inCanvas);
        if (c.w * c.h >= kMinCoverPixels) covers.push_back({i, c});
    }
    const SDL_Rect* current = nullptr;
    size_t firstCover = 0;  // the first cover after the draw
    for (size_t i = 0; i < frame.size(); ++i) {
        const DrawOp& x = frame[i];
        while (firstCover < covers.size() && covers[firstCover].index <= i) ++firstCover;
        if (!SDL_HasIntersection(&x.bounds, &area)) continue;
        const SDL_Rect* clip = x.owner == nullptr ? &area : &inCanvas;
        SDL_Rect touched;
        if (!SDL_IntersectRect(&x.bounds, clip, &touched)) continue;
        bool hidden = false;
        for (size_t k = firstCover; k < covers.size() && !hidden; ++k) hidden = Inside(touched, covers[k].rect);
        if (hidden) continue;
        if (clip != current) {
            SDL_RenderSetClipRect(r, clip);
            current = clip;
        }
        if (clip->w > 0 && clip->h > 0) Run(r, x);
    }
    SDL_RenderSetClipRect(r, nullptr);
}

// Where this frame's list differs from the last one drawn: the pixels of every draw that
// came, went or changed, less what an opaque draw above it, the same in both frames, covers
// there (those pixels are that draw's, and what lies above it, in both). Lists are matched by
// object and order; draws that swapped places (objects reordered) make the whole output dirty.
void FindChanges(const std::vector<DrawOp>& list, const std::vector<DrawOp>& drawn, int outW, int outH,
                 const SDL_Rect& canvasClip, DirtyRegion& dirty) {
    const SDL_Rect all{0, 0, outW, outH};
    // A change: a draw's rectangle, above the draws of the new list up to `after` (or of the
    // old one, when `old`).
    struct Damage {
        SDL_Rect rect;
        size_t after;
        bool old;
    };
    std::vector<Damage> damage;
    // An opaque draw that is the same in both lists, at its place in each.
    struct Cover {
        size_t now, then;
        SDL_Rect rect;
    };
    std::vector<Cover> covers;
    const auto same = [&](size_t now, size_t then) {
        const SDL_Rect c = Covered(list[now], list[now].owner == nullptr ? all : canvasClip);
        if (c.w * c.h >= kMinCoverPixels) covers.push_back({now, then, c});
    };
    bool sameKeys = list.size() == drawn.size();
    for (size_t i = 0; sameKeys && i < list.size(); ++i) sameKeys = list[i].SameKey(drawn[i]);
    if (sameKeys) {
        for (size_t i = 0; i < list.size(); ++i)
            if (!list[i].SameLook(drawn[i])) {
                damage.push_back({drawn[i].bounds, i, true});
                damage.push_back({list[i].bounds, i, false});
            } else if (list[i].blend == SDL_BLENDMODE_NONE) {
                same(i, i);
            }
    } else {
        std::unordered_map<const void*, std::vector<size_t>> before;  // owner -> its draws in `drawn`
        for (size_t i = 0; i < drawn.size(); ++i) before[drawn[i].owner].push_back(i);
        std::vector<bool> matched(drawn.size(), false);
        size_t last = 0;
        bool ordered = true;
        for (size_t n = 0; n < list.size(); ++n) {
            const DrawOp& x = list[n];
            size_t old = drawn.size();
            if (auto it = before.find(x.owner); it != before.end())
                for (size_t i : it->second)
                    if (drawn[i].seq == x.seq) {
                        old = i;
                        matched[i] = true;
                        if (i < last) ordered = false;
                        last = i;
                        break;
                    }
            if (old == drawn.size()) {
                damage.push_back({x.bounds, n, false});
            } else if (!x.SameLook(drawn[old])) {
                damage.push_back({drawn[old].bounds, old, true});
                damage.push_back({x.bounds, n, false});
            } else if (x.blend == SDL_BLENDMODE_NONE) {
                same(n, old);
            }
        }
        for (size_t i = 0; i < drawn.size(); ++i)
            if (!matched[i]) damage.push_back({drawn[i].bounds, i, true});
        if (!ordered) {
            dirty.Add(all);
            return;
        }
    }
    std::vector<SDL_Rect> pieces, rest;
    for (const Damage& d : damage) {
        pieces.assign(1, d.rect);
        for (const Cover& c : covers) {
            if ((d.old ? c.then : c.now) <= d.after) continue;
            rest.clear();
            for (const SDL_Rect& p : pieces) Subtract(p, c.rect, rest);
            pieces.swap(rest);
            if (pieces.empty()) break;
        }
        for (const SDL_Rect& p : pieces) dirty.Add(p);
    }
}


void DirtyRegion::Add(const SDL_Rect& r) {
    if (r.w <= 0 || r.h <= 0) return;
    SDL_Rect add = r;
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < _rects.size(); ++i)
            if (Touch(_rects[i], add) && Worth(_rects[i], add)) {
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

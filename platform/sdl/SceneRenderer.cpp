// The scene renderer: layout top-down, widget drawing, and texture caches keyed by the pixel
// size things are drawn at (so art and text stay sharp at any window size).
#include "platform/sdl/SceneRenderer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Assets.h"
#include "engine/Layout.h"
#include "engine/Log.h"
#include "engine/TextField.h"
#include "engine/Widgets.h"
#include "platform/sdl/DrawList.h"
#include "platform/sdl/Fonts.h"
#include "platform/sdl/RichText.h"
#include "platform/sdl/TextFieldLook.h"
#include "platform/sdl/TextLayout.h"

namespace Velmora::Platform::Sdl {
namespace {
using Engine::Color;
using Engine::Rect;
using Engine::Vec2;

constexpr Color kCanvasBackground = Color::Rgb(16, 16, 24);
constexpr Color kSwitchOn = Color::Rgb(76, 175, 80);
constexpr Color kSwitchOff = Color::Rgb(140, 140, 150);
constexpr Color kSliderTrack = Color::Rgb(60, 60, 72);
constexpr Color kSliderFill = Color::Rgb(92, 200, 120);
constexpr Color kDisabledTint = Color::Rgb(200, 200, 200, 128);
constexpr int kMaxRaster = 4096;
constexpr uint64_t kEvictAfterFrames = 180;
constexpr size_t kTextureBudget = size_t{192} << 20;
constexpr size_t kMaxOpenFonts = 32;

Color operator*(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

Uint8 Byte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }
SDL_Color ToSdl(const Color& c) { return {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)}; }

// Scales are drawn from rasters made at a few steps per octave (always at least as large as
// needed), so an animated scale does not make a new raster every frame; scale 1 is exact.
float QuantiseScale(float s) {
    if (std::fabs(s - 1) < 1e-3f) return 1;
    return std::exp2(std::ceil(std::log2(s) * 4) / 4);
}

// The engine's layout: an object's unscaled size and the map from its own frame to its root's.
struct CachedTexture {
    SDL_Texture* texture = nullptr;
    uint64_t id = 0;  // never reused, unlike the texture's address: frames compare draws by it
    int w = 0, h = 0;
    uint64_t used = 0;
    bool opaque = false;  // every pixel fully opaque: drawn without blending when untinted alpha
};

// Whether every pixel of a surface is fully opaque (blending it would change nothing).
bool Opaque(SDL_Surface* s) {
    if (!s->format->Amask) return true;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    if (!rgba) return false;
    bool opaque = true;
    for (int y = 0; y < rgba->h && opaque; ++y) {
        const Uint8* row = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x)
            if (row[x * 4 + 3] != 255) {
                opaque = false;
                break;
            }
    }
    SDL_FreeSurface(rgba);
    return opaque;
}

struct CachedLayout {
    TextLayoutResult layout;
    uint64_t used = 0;
};

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}
}  // namespace

struct SceneRenderer::Impl {
    SDL_Renderer* r;
    Fonts fonts;
    Letterbox box;
    uint64_t frame = 0;
    uint64_t nextTextureId = 1;
    // The frame being listed and the last one drawn into the kept frame.
    std::vector<DrawOp> list, drawn;
    const void* owner = nullptr;
    uint32_t seq = 0;
    // The kept frame: the whole output as last drawn, so that a frame draws only what changed.
    SDL_Texture* kept = nullptr;
    int keptW = 0, keptH = 0;
    bool keptValid = false;
    DirtyRegion dirty;
    std::unordered_map<std::string, CachedTexture> images, texts;
    std::unordered_map<std::string, CachedLayout> layouts;
    std::set<std::string> missing;
    std::unordered_map<std::string, SDL_Surface*> sources;  // PNG files as loaded
    size_t bytes = 0;  // pixels held by the cached textures
    int outW = 0, outH = 0;
    bool Bars() const { return box.offsetX >= 0.5f || box.offsetY >= 0.5f; }
    SDL_Rect canvasClip{};
    Engine::CameraView view;  // the camera of this frame

    explicit Impl(SDL_Renderer* renderer) : r(renderer) {}
    ~Impl() {
        if (kept) SDL_DestroyTexture(kept);
        for (auto& [k, s] : sources)
            if (s) SDL_FreeSurface(s);
        for (auto* cache : {&images, &texts})
            for (auto& [k, t] : *cache)
                if (t.texture) SDL_DestroyTexture(t.texture);
    }

    // Drops what has not been drawn for a while; when the rasters outgrow their budget (a
    // window being resized makes new ones every frame), drops all not drawn in this frame.
    void Evict() {
        const bool over = bytes > kTextureBudget;
        if (frame % 60 != 0 && !over) return;
        const uint64_t keepFrom = over ? frame : (frame > kEvictAfterFrames ? frame - kEvictAfterFrames : 0);
        for (auto* cache : {&images, &texts})
            for (auto it = cache->begin(); it != cache->end();) {
                if (it->second.used < keepFrom) {
                    Release(it->second);
                    it = cache->erase(it);
                } else {
                    ++it;
                }
            }
        std::erase_if(layouts, [&](const auto& kv) { return kv.second.used < keepFrom; });
        fonts.Trim(kMaxOpenFonts);
    }

    void Keep(CachedTexture& t) {
        if (t.texture) bytes += static_cast<size_t>(t.w) * t.h * 4;
    }
    void Release(CachedTexture& t) {
        if (!t.texture) return;
        SDL_DestroyTexture(t.texture);
        bytes -= std::min(bytes, static_cast<size_t>(t.w) * t.h * 4);
        t.texture = nullptr;
    }

    // ---------------------------------------------------------------- images

    // A 32-bit copy of a surface at exactly w x h (linear filtering); frees nothing.
    static SDL_Surface* Stretched(SDL_Surface* src, int w, int h) {
        if (src->w == w && src->h == h) return SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_Surface* rgba = src->format->format == SDL_PIXELFORMAT_RGBA32 ? src : SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_RGBA32, 0);
        if (!rgba) return nullptr;
        SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        if (out && SDL_SoftStretchLinear(rgba, nullptr, out, nullptr) != 0) {
            SDL_FreeSurface(out);
            out = nullptr;
        }
        if (rgba != src) SDL_FreeSurface(rgba);
        return out;
    }

    static void Fit(int srcW, int srcH, int& w, int& h) {
        const double k = std::min(static_cast<double>(w) / srcW, static_cast<double>(h) / srcH);
        w = std::max(1, static_cast<int>(std::lround(srcW * k)));
        h = std::max(1, static_cast<int>(std::lround(srcH * k)));
    }

    static SDL_Surface* Svg(const std::string& path, int w, int h) {
        SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
        if (!rw) return nullptr;
        SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, w, h);
        SDL_RWclose(rw);
        return s;
    }

    // The picture at exactly w x h pixels (or fitted inside, keeping its shape), so that it is
    // drawn without scaling: SVG is rasterised at that size, PNG is resampled from its file.
    SDL_Surface* Raster(const std::string& sprite, const std::string& path, int w, int h, bool keepShape) {
        if (EndsWith(sprite, ".svg")) {
            SDL_Surface* fitted = Svg(path, w, h);  // the rasteriser always keeps the shape
            if (!fitted || keepShape || (std::abs(fitted->w - w) <= 1 && std::abs(fitted->h - h) <= 1)) return fitted;
            // Stretched art: rasterise covering the box, then squeeze the longer side.
            const double k = std::max(static_cast<double>(w) / fitted->w, static_cast<double>(h) / fitted->h);
            const int cw = std::min(kMaxRaster, static_cast<int>(std::ceil(fitted->w * k))), ch = std::min(kMaxRaster, static_cast<int>(std::ceil(fitted->h * k)));
            SDL_FreeSurface(fitted);
            SDL_Surface* cover = Svg(path, cw, ch);
            if (!cover) return nullptr;
            SDL_Surface* out = Stretched(cover, w, h);
            SDL_FreeSurface(cover);
            return out;
        }
        SDL_Surface*& source = sources[sprite];
        if (!source) source = IMG_Load(path.c_str());
        if (!source) return nullptr;
        if (keepShape) Fit(source->w, source->h, w, h);
        return Stretched(source, w, h);
    }

    const CachedTexture* Image(const std::string& sprite, int w, int h, bool keepShape) {
        w = std::clamp(w, 1, kMaxRaster);
        h = std::clamp(h, 1, kMaxRaster);
        std::string key = sprite;
        key += '@';
        key += std::to_string(w);
        key += 'x';
        key += std::to_string(h);
        if (keepShape) key += 'k';
        if (auto it = images.find(key); it != images.end()) {
            it->second.used = frame;
            return it->second.texture ? &it->second : nullptr;
        }
        CachedTexture t;
        t.used = frame;
        const auto path = Engine::Assets::Resolve(sprite);
        SDL_Surface* surface = path ? Raster(sprite, *path, w, h, keepShape) : nullptr;
        if (surface) {
            t.texture = SDL_CreateTextureFromSurface(r, surface);
            t.id = nextTextureId++;
            t.w = surface->w;
            t.h = surface->h;
            t.opaque = Opaque(surface);
            SDL_FreeSurface(surface);
            if (t.texture) SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
        } else if (missing.insert(sprite).second) {
            Engine::Log::Write("Cannot draw image " + sprite + (path ? std::string(": ") + IMG_GetError() : ": no such asset"));
        }
        auto& slot = images[key] = t;
        Keep(slot);
        return slot.texture ? &slot : nullptr;
    }

    // ---------------------------------------------------------------- the frame's list

    void Push(DrawOp& d) {
        d.owner = owner;
        d.seq = seq++;
        list.push_back(d);
    }

    // Opaque colours are written, not blended (much cheaper on the software renderer).
    void Fill(const SDL_FRect& d, const Color& c, bool unclipped = false) {
        const SDL_Color s = ToSdl(c);
        if (s.a == 0) return;
        DrawOp x;
        x.kind = DrawOp::Fill;
        x.blend = s.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
        x.color = s;
        x.dst = Snap(d);
        x.bounds = unclipped ? SDL_Rect{0, 0, outW, outH} : Bounds(x.dst);
        Push(x);
    }

    // A texture tinted by a colour; opaque art at full alpha is copied without blending.
    DrawOp Textured(const CachedTexture& t, const Color& c) {
        DrawOp x;
        x.color = ToSdl(c);
        x.blend = t.opaque && x.color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
        x.texture = t.texture;
        x.textureId = t.id;
        return x;
    }
    void CopyExact(const CachedTexture& t, const Color& c, const SDL_Rect& exact) {
        DrawOp x = Textured(t, c);
        x.kind = DrawOp::Copy;
        x.exact = exact;
        x.bounds = exact;
        Push(x);
    }
    void CopyScaled(const CachedTexture& t, const Color& c, const SDL_Rect& src, const SDL_FRect& d) {
        DrawOp x = Textured(t, c);
        x.kind = DrawOp::CopyF;
        x.src = src;
        x.dst = Snap(d);
        x.bounds = Bounds(x.dst);
        Push(x);
    }

    // A rectangle (textured or plain) cut to a fill amount.
    void DrawFilled(const CachedTexture* tex, SDL_FRect d, const Color& c, Engine::FillMethod method, float amount) {
        amount = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
        if (method == Engine::FillMethod::None) amount = 1;
        if (amount <= 0) return;
        if (method == Engine::FillMethod::Radial360 && amount < 1) {
            DrawOp x;
            x.kind = DrawOp::Radial;
            x.blend = SDL_BLENDMODE_BLEND;
            x.color = ToSdl(c);
            if (tex) x.texture = tex->texture, x.textureId = tex->id;
            x.dst = Snap(d);
            x.amount = std::round(amount * 1000) / 1000;
            x.bounds = Bounds(x.dst);
            Push(x);
            return;
        }
        SDL_Rect src{0, 0, tex ? tex->w : 0, tex ? tex->h : 0};
        if (method == Engine::FillMethod::Horizontal && amount < 1) {
            d.w *= amount;
            src.w = std::max(1, static_cast<int>(std::lround(src.w * amount)));
        } else if (method == Engine::FillMethod::Vertical && amount < 1) {
            const float cut = d.h * (1 - amount);
            d.y += cut;
            d.h -= cut;
            const int keep = std::max(1, static_cast<int>(std::lround(src.h * amount)));
            src.y = src.h - keep;
            src.h = keep;
        }
        if (!tex) {
            Fill(d, c);
            return;
        }
        // A raster made for this size is copied pixel for pixel (no resampling, and far cheaper).
        if (src.w == tex->w && src.h == tex->h && std::abs(d.w - tex->w) <= 1 && std::abs(d.h - tex->h) <= 1) {
            CopyExact(*tex, c, {static_cast<int>(std::lround(d.x)), static_cast<int>(std::lround(d.y)), tex->w, tex->h});
            return;
        }
        CopyScaled(*tex, c, src, d);
    }

    // ---------------------------------------------------------------- drawing a list

    void Run(const DrawOp& x) {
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
            case DrawOp::Radial: RunRadial(x); break;
        }
    }

    // Clockwise from the top, as a triangle fan over the rectangle.
    void RunRadial(const DrawOp& x) {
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

    // The draws of `frame` that touch `area`, each clipped to it (and to the canvas but for the
    // bars and the background, which own the whole output).
    void RunClipped(const std::vector<DrawOp>& frame, const SDL_Rect& area) {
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
            if (clip->w > 0 && clip->h > 0) Run(x);
        }
        SDL_RenderSetClipRect(r, nullptr);
    }

    // Where this frame's list differs from the last one drawn: the pixels of every draw that
    // came, went or changed. Lists are matched by object and order; draws that swapped places
    // (objects reordered) make the whole output dirty.
    void FindChanges() {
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

    void DrawImage(const Engine::Image& img, const SDL_FRect& d, float ratio, const Color& tint,
                   Engine::FillMethod method, float amount) {
        const Color c = img.color * tint;
        if (c.a <= 0.001f) return;
        const CachedTexture* tex = nullptr;
        if (!img.sprite.empty()) {
            tex = Image(img.sprite, static_cast<int>(std::lround(d.w * ratio)), static_cast<int>(std::lround(d.h * ratio)),
                        img.preserveAspect);
            if (!tex) return;
        }
        SDL_FRect dst = d;
        if (tex && img.preserveAspect && tex->w > 0 && tex->h > 0) {
            const float k = std::min(d.w / tex->w, d.h / tex->h);
            dst.w = tex->w * k;
            dst.h = tex->h * k;
            dst.x = d.x + (d.w - dst.w) / 2;
            dst.y = d.y + (d.h - dst.h) / 2;
        }
        DrawFilled(tex, dst, c, method, amount);
    }

    // ---------------------------------------------------------------- text

    const CachedTexture* TextTexture(const TextPiece& p) {
        std::string key;
        key.reserve(p.text.size() + 8);
        key += p.style.bold ? 'b' : 'r';
        key += std::to_string(p.pixelSize);
        const SDL_Color c = ToSdl(p.style.color);
        key += '#';
        key += std::to_string(static_cast<uint32_t>(c.r) << 24 | static_cast<uint32_t>(c.g) << 16 | static_cast<uint32_t>(c.b) << 8 | c.a);
        key += '|';
        key += p.text;
        if (auto it = texts.find(key); it != texts.end()) {
            it->second.used = frame;
            return it->second.texture ? &it->second : nullptr;
        }
        CachedTexture t;
        t.used = frame;
        if (TTF_Font* f = fonts.Get(p.style.bold, p.pixelSize)) {
            if (SDL_Surface* s = TTF_RenderUTF8_Blended(f, p.text.c_str(), SDL_Color{c.r, c.g, c.b, 255})) {
                t.texture = SDL_CreateTextureFromSurface(r, s);
                t.id = nextTextureId++;
                t.w = s->w;
                t.h = s->h;
                SDL_FreeSurface(s);
                if (t.texture) SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
            }
        }
        auto& slot = texts[key] = t;
        Keep(slot);
        return slot.texture ? &slot : nullptr;
    }

    // Returns where the last piece ends, in output pixels (the left edge for no text).
    float DrawText(const Engine::Text& text, const SDL_FRect& d, float s, float q) {
        if (text.text.empty() || !fonts.Available()) return d.x;
        const float ratio = s / q;  // output pixels per laid-out pixel
        TextBox tb;
        tb.width = d.w / ratio;
        tb.height = d.h / ratio;
        tb.pixelsPerUnit = box.scale * q;
        tb.alignment = text.alignment;
        tb.wrap = text.wrap;
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, "%g|%d|%g,%g,%g,%g|%d|%d|%d|%.1f|%.1f|%g", text.fontSize, text.bold, text.color.r,
                      text.color.g, text.color.b, text.color.a, static_cast<int>(text.alignment), text.wrap, text.richText,
                      tb.width, tb.height, tb.pixelsPerUnit);
        std::string key = numbers;
        key += '|';
        key += text.text;
        auto it = layouts.find(key);
        if (it == layouts.end()) {
            const TextStyle base{text.bold, std::clamp(text.fontSize, 0.0f, kMaxMarkupSize), text.color};
            std::vector<TextRun> runs =
                text.richText ? ParseRichText(text.text, base) : std::vector<TextRun>{{text.text, base}};
            it = layouts.emplace(std::move(key), CachedLayout{LayOutText(runs, tb, fonts), frame}).first;
        }
        it->second.used = frame;
        float end = d.x;
        for (const TextPiece& p : it->second.layout.pieces) end = d.x + (p.x + p.w) * ratio;
        for (const TextPiece& p : it->second.layout.pieces) {
            if (p.text.empty() || p.style.color.a <= 0.001f) continue;
            const CachedTexture* t = TextTexture(p);
            if (!t) continue;
            if (text.clipLines && (p.y < -0.5f || p.y + t->h > d.h / ratio + 0.5f)) continue;
            // The colour is in the raster: only the alpha is applied at drawing.
            const Color alpha{1, 1, 1, p.style.color.a};
            if (ratio == 1) {  // at rest: pixel for pixel, as rasterised
                CopyExact(*t, alpha, {static_cast<int>(std::lround(d.x + p.x)), static_cast<int>(std::lround(d.y + p.y)), t->w, t->h});
                continue;
            }
            CopyScaled(*t, alpha, {0, 0, t->w, t->h}, {d.x + p.x * ratio, d.y + p.y * ratio, t->w * ratio, t->h * ratio});
        }
        return end;
    }

    // ---------------------------------------------------------------- objects

    void DrawObject(Engine::SceneObject& o, const Rect& canvasRect, float s) {
        const Rect out = box.ToOutput(canvasRect);
        if (out.w < 0.25f || out.h < 0.25f) return;
        const SDL_FRect d{out.x, out.y, out.w, out.h};
        owner = &o;
        seq = 0;
        const float q = QuantiseScale(std::max(s, 1e-4f));
        const float rasterRatio = q / s;  // raster pixels per output pixel

        const Engine::Image* img = nullptr;
        const Engine::Text* text = nullptr;
        const Engine::Button* button = nullptr;
        const Engine::Toggle* toggle = nullptr;
        const Engine::Slider* slider = nullptr;
        for (const auto& c : o.Components()) {
            if (!c->IsActiveAndEnabled()) continue;
            SceneComponentCast(c.get(), img, text, button, toggle, slider);
        }

        Color tint = Color::White();
        if (button) {
            tint = !button->Interactable() ? button->disabledColor : button->Pressed() ? button->pressedColor : button->normalColor;
        } else if (toggle && !toggle->Interactable()) {
            tint = kDisabledTint;
        }
        if (img) {
            DrawImage(*img, d, rasterRatio, tint, img->fillMethod, img->fillAmount);
        } else if (slider) {
            Fill(d, kSliderTrack);
        }
        if (slider) DrawSlider(*slider, d);
        if (toggle && !toggle->checkmark) DrawToggle(*toggle, d, tint);
        if (const auto* field = o.GetComponent<Engine::TextField>(); field && field->IsActiveAndEnabled())
            for (const LookRect& r : TextFieldFrame(*field, d, s)) Fill(r.rect, r.color);
        const float textEnd = text ? DrawText(*text, d, s, q) : d.x;
        if (ShowsFocusedField(o, text)) {
            const LookRect caret = TextFieldCaret(d, textEnd, s);
            Fill(caret.rect, caret.color);
        }
    }

    static void SceneComponentCast(Engine::SceneComponent* c, const Engine::Image*& img, const Engine::Text*& text,
                                   const Engine::Button*& button, const Engine::Toggle*& toggle, const Engine::Slider*& slider) {
        if (!img) img = dynamic_cast<const Engine::Image*>(c);
        if (!text) text = dynamic_cast<const Engine::Text*>(c);
        if (!button) button = dynamic_cast<const Engine::Button*>(c);
        if (!toggle) toggle = dynamic_cast<const Engine::Toggle*>(c);
        if (!slider) slider = dynamic_cast<const Engine::Slider*>(c);
    }

    void DrawSlider(const Engine::Slider& slider, const SDL_FRect& d) {
        const float v = std::clamp(slider.NormalizedValue(), 0.0f, 1.0f);
        // A slider with a fill image shows the value through that image.
        if (!slider.fillImage && v > 0) Fill({d.x, d.y, d.w * v, d.h}, kSliderFill);
        if (slider.interactable && !slider.handle) {  // a handle part is drawn as itself
            const float hs = d.h * 1.4f;
            Fill({d.x + d.w * v - hs / 2, d.y + d.h / 2 - hs / 2, hs, hs}, Color::White());
        }
    }

    void DrawToggle(const Engine::Toggle& toggle, const SDL_FRect& d, const Color& tint) {
        const bool on = toggle.IsOn();
        const float inset = std::min(d.w, d.h) * 0.15f;
        if (d.w >= d.h * 1.5f) {
            const float k = d.h - 2 * inset;
            const float x = on ? d.x + d.w - inset - k : d.x + inset;
            Fill({x, d.y + inset, k, k}, (on ? kSwitchOn : kSwitchOff) * tint);
        } else if (on) {
            Fill({d.x + inset, d.y + inset, d.w - 2 * inset, d.h - 2 * inset}, kSwitchOn * tint);
        }
    }

    // Placed incrementally from the root down, by the engine's one layout (the hit tests use it too).
    void Walk(Engine::SceneObject& o, const Engine::Placement& parent, Engine::Space space) {
        if (!o.ActiveSelf()) return;
        const Engine::Placement n = Engine::Place(o.transform, parent);
        const Rect rc = Engine::CanvasRect(n, space, view);
        float s = std::max(n.Scale().x, n.Scale().y);
        if (space == Engine::Space::World) s *= view.k;
        if (s <= 1e-5f) return;  // scaled to nothing (a closed window): neither it nor its children show
        DrawObject(o, rc, s);
        const auto* toggle = o.GetComponent<Engine::Toggle>();
        const Engine::SceneObject* hidden = toggle && !toggle->IsOn() ? toggle->checkmark.Get() : nullptr;
        for (const auto& child : o.Children()) {
            if (child.get() == hidden) continue;
            Walk(*child, n, space);
        }
    }

    void DrawScenes(Engine::Runtime& rt) {
        const Engine::Camera* cam = rt.MainCamera();
        view = Engine::CameraView::Of(cam);

        const Rect canvas = box.Canvas();
        const Color background = cam ? cam->background : kCanvasBackground;
        owner = nullptr;
        seq = 0;
        // The bars; without any, the canvas background covers every pixel anyway.
        if (Bars()) {
            Fill({0, 0, static_cast<float>(outW), static_cast<float>(outH)}, Color{0, 0, 0, 1}, true);
            Fill({canvas.x, canvas.y, canvas.w, canvas.h}, Color{background.r, background.g, background.b, 1});
        } else {
            Fill({0, 0, static_cast<float>(outW), static_cast<float>(outH)}, Color{background.r, background.g, background.b, 1}, true);
        }
        canvasClip = {static_cast<int>(std::floor(canvas.x)), static_cast<int>(std::floor(canvas.y)),
                      static_cast<int>(std::ceil(canvas.w)), static_cast<int>(std::ceil(canvas.h))};
        std::vector<Engine::Scene*> scenes;
        if (rt.ActiveScene()) scenes.push_back(rt.ActiveScene());
        scenes.push_back(&rt.PersistentScene());
        for (const bool world : {true, false})
            for (Engine::Scene* scene : scenes)
                for (size_t i = 0; i < scene->Roots().size(); ++i) {
                    Engine::SceneObject& root = *scene->Roots()[i];
                    const Engine::Space space = scene->SpaceOf(root);
                    if ((space == Engine::Space::World) != world) continue;
                    Walk(root, Engine::Placement::Root(space), space);
                }
    }

    // Lists the frame of the scenes as they are now, for the renderer's current output size.
    void List(Engine::Runtime& rt) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(r, &w, &h);
        outW = w;
        outH = h;
        box = Letterbox::Fit(static_cast<float>(w), static_cast<float>(h));
        list.clear();
        DrawScenes(rt);
        ++frame;
        Evict();
    }

    // The kept frame at the output's size (a new one holds nothing yet).
    bool KeepFrame() {
        if (!SDL_RenderTargetSupported(r)) return false;
        if (kept && keptW == outW && keptH == outH) return true;
        if (kept) SDL_DestroyTexture(kept);
        kept = nullptr;
        keptValid = false;
        if (outW <= 0 || outH <= 0) return false;
        // In the window's own format where the renderer takes it, so showing it is a plain copy.
        Uint32 format = SDL_PIXELFORMAT_ARGB8888;
        if (SDL_Window* window = SDL_RenderGetWindow(r))
            if (const Uint32 f = SDL_GetWindowPixelFormat(window); f != SDL_PIXELFORMAT_UNKNOWN && SDL_BYTESPERPIXEL(f) == 4) format = f;
        kept = SDL_CreateTexture(r, format, SDL_TEXTUREACCESS_TARGET, outW, outH);
        if (!kept && format != SDL_PIXELFORMAT_ARGB8888) kept = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, outW, outH);
        if (!kept) return false;
        SDL_SetTextureBlendMode(kept, SDL_BLENDMODE_NONE);
        keptW = outW;
        keptH = outH;
        return true;
    }
};

SceneRenderer::SceneRenderer(SDL_Renderer* renderer) : _impl(std::make_unique<Impl>(renderer)) {}
SceneRenderer::~SceneRenderer() = default;

const Letterbox& SceneRenderer::Box() const { return _impl->box; }

void SceneRenderer::Draw(Engine::Runtime& rt) {
    Impl& m = *_impl;
    m.List(rt);
    m.RunClipped(m.list, {0, 0, m.outW, m.outH});
}

bool SceneRenderer::Update(Engine::Runtime& rt) {
    Impl& m = *_impl;
    m.List(rt);
    const bool keeping = m.KeepFrame();
    m.dirty.Clear();
    if (!m.keptValid || (!keeping && m.drawn.empty())) m.dirty.Add({0, 0, m.outW, m.outH});
    else m.FindChanges();
    const bool changed = !m.dirty.Empty();
    if (changed && keeping) {
        SDL_SetRenderTarget(m.r, m.kept);
        for (const SDL_Rect& area : m.dirty.Rects()) {
            SDL_Rect within;
            const SDL_Rect all{0, 0, m.outW, m.outH};
            if (SDL_IntersectRect(&area, &all, &within)) m.RunClipped(m.list, within);
        }
        SDL_SetRenderTarget(m.r, nullptr);
        m.keptValid = true;
    } else if (!keeping) {
        m.keptValid = true;  // the list alone is kept: Show draws it whole
    }
    m.drawn.swap(m.list);
    return changed;
}

void SceneRenderer::Show() {
    Impl& m = *_impl;
    SDL_RenderSetClipRect(m.r, nullptr);
    if (m.kept) {
        SDL_RenderCopy(m.r, m.kept, nullptr, nullptr);
        return;
    }
    m.RunClipped(m.drawn, {0, 0, m.outW, m.outH});
}

void SceneRenderer::Invalidate() { _impl->keptValid = false; }

}  // namespace Velmora::Platform::Sdl

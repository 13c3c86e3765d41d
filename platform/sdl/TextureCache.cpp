// The texture caches, keyed by the pixel size things are drawn at.
#include "platform/sdl/TextureCache.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cctype>
#include <cstring>

#include "engine/Assets.h"
#include "engine/Log.h"

namespace Velmora::Platform::Sdl {
namespace {
// Turns sprites and pieces of text into SDL textures sized in pixels, and hands back the same
// texture while its key (content plus size) stays the same. Image and Text look the key up first;
// on a miss they make a surface, upload it, store the entry and count its bytes through Keep.
// Failures are stored too, as entries with a null texture, so they are not retried each frame. The
// returned pointers lead into the maps and hold until Evict erases the entry, so callers use them
// within the frame.
constexpr int kMaxRaster = 4096;
// In frames, not seconds: about three seconds at 60 frames per second.
constexpr uint64_t kEvictAfterFrames = 180;
// 192 MiB at four bytes a pixel: a 1920x1080 raster takes 8,294,400 bytes, so 24 of them fit and a
// 25th does not.
constexpr size_t kTextureBudget = size_t{192} << 20;
constexpr size_t kMaxOpenFonts = 32;

// Whether every pixel of a surface is fully opaque (blending it would change nothing).
bool Opaque(SDL_Surface* s) {
    if (!s->format->Amask) return true;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    // When the check cannot be made the answer is false: blending an opaque picture only costs
    // time, while copying a translucent one unblended would look wrong.
    if (!rgba) return false;
    bool opaque = true;
    for (int y = 0; y < rgba->h && opaque; ++y) {
        // Rows are stepped by pitch, which may be larger than w * 4. RGBA32 names the byte order,
        // so alpha is the fourth byte on any processor.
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

// Ignores case in s only, so suffix must be given in lower case: "Icon.SVG" matches ".svg". The
// unsigned char cast matters because tolower is undefined for negative values.
bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

// A 32-bit copy of a surface at exactly w x h (linear filtering); frees nothing.
SDL_Surface* Stretched(SDL_Surface* src, int w, int h) {
    if (src->w == w && src->h == h) return SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_RGBA32, 0);
    // The linear stretch needs both surfaces in the same 32-bit format, so other formats are
    // converted first. The result is always a new surface that the caller must free.
    SDL_Surface* rgba = src->format->format == SDL_PIXELFORMAT_RGBA32 ? src : SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_RGBA32, 0);
    if (!rgba) return nullptr;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (out && SDL_SoftStretchLinear(rgba, nullptr, out, nullptr) != 0) {
        SDL_FreeSurface(out);
        out = nullptr;
    }
    // Only the temporary conversion is freed; src may be the copy kept in sources, which must
    // survive.
    if (rgba != src) SDL_FreeSurface(rgba);
    return out;
}

// Takes the box in w and h and replaces it with the fitted size. A 200x100 source in a 50x50 box
// gives k = 0.25 and so 50x25. The minimum of 1 keeps very thin art from rounding to an empty
// surface.
void Fit(int srcW, int srcH, int& w, int& h) {
    const double k = std::min(static_cast<double>(w) / srcW, static_cast<double>(h) / srcH);
    w = std::max(1, static_cast<int>(std::lround(srcW * k)));
    h = std::max(1, static_cast<int>(std::lround(srcH * k)));
}

SDL_Surface* Svg(const std::string& path, int w, int h) {
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) return nullptr;
    SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, w, h);
    // The sized SVG loader leaves the stream open, so it is closed here whether or not loading
    // worked.
    SDL_RWclose(rw);
    return s;
}
}  // namespace

// The renderer must still exist at this point, since SDL destroys a renderer's textures along with
// it.
TextureCache::~TextureCache() {
    for (auto& [k, s] : sources)
        if (s) SDL_FreeSurface(s);
    for (auto* cache : {&images, &texts})
        for (auto& [k, t] : *cache)
            if (t.texture) SDL_DestroyTexture(t.texture);
}

// Drops what has not been drawn for a while; when the rasters outgrow their budget (a
// window being resized makes new ones every frame), drops all not drawn in this frame.
void TextureCache::Evict() {
    const bool over = bytes > kTextureBudget;
    if (frame % 60 != 0 && !over) return;
    // The age limit is guarded because frame is unsigned: up to frame 180 the limit is 0 and drops
    // nothing, while at frame 600 entries last used before frame 420 go.
    const uint64_t keepFrom = over ? frame : (frame > kEvictAfterFrames ? frame - kEvictAfterFrames : 0);
    for (auto* cache : {&images, &texts})
        for (auto it = cache->begin(); it != cache->end();) {
            if (it->second.used < keepFrom) {
                // Released before the erase, because CachedTexture has no destructor that would
                // free the SDL texture.
                Release(it->second);
                it = cache->erase(it);
            } else {
                ++it;
            }
        }
    std::erase_if(layouts, [&](const auto& kv) { return kv.second.used < keepFrom; });
    fonts.Trim(kMaxOpenFonts);
}

void TextureCache::Keep(CachedTexture& t) {
    if (t.texture) bytes += static_cast<size_t>(t.w) * t.h * 4;
}

void TextureCache::Release(CachedTexture& t) {
    if (!t.texture) return;
    SDL_DestroyTexture(t.texture);
    // Must subtract the same product that Keep added, so w and h may not change while an entry is
    // cached. The min stops the unsigned total from wrapping below zero.
    bytes -= std::min(bytes, static_cast<size_t>(t.w) * t.h * 4);
    t.texture = nullptr;
}

// The picture at exactly w x h pixels (or fitted inside, keeping its shape), so that it is
// drawn without scaling: SVG is rasterised at that size, PNG is resampled from its file.
SDL_Surface* TextureCache::Raster(const std::string& sprite, const std::string& path, int w, int h, bool keepShape) {
    if (EndsWith(sprite, ".svg")) {
        SDL_Surface* fitted = Svg(path, w, h);  // the rasteriser always keeps the shape
        // One pixel of difference is taken as rounding, so the surface may be slightly off the
        // size asked for; Image records its real size.
        if (!fitted || keepShape || (std::abs(fitted->w - w) <= 1 && std::abs(fitted->h - h) <= 1)) return fitted;
        // Stretched art: rasterise covering the box, then squeeze the longer side.
        const double k = std::max(static_cast<double>(w) / fitted->w, static_cast<double>(h) / fitted->h);
        // Square art for a 200x50 box is first fitted at 50x50; k is then 4, the cover is 200x200,
        // and only its height is squeezed to 50. Detail is thus lost by shrinking rather than
        // blurred by enlarging.
        const int cw = std::min(kMaxRaster, static_cast<int>(std::ceil(fitted->w * k))), ch = std::min(kMaxRaster, static_cast<int>(std::ceil(fitted->h * k)));
        SDL_FreeSurface(fitted);
        SDL_Surface* cover = Svg(path, cw, ch);
        if (!cover) return nullptr;
        SDL_Surface* out = Stretched(cover, w, h);
        SDL_FreeSurface(cover);
        return out;
    }
    // The decoded file stays here until the cache is destroyed, so a new window size costs a
    // resample and not another decode.
    SDL_Surface*& source = sources[sprite];
    if (!source) source = IMG_Load(path.c_str());
    if (!source) return nullptr;
    if (keepShape) Fit(source->w, source->h, w, h);
    return Stretched(source, w, h);
}

const CachedTexture* TextureCache::Image(const std::string& sprite, int w, int h, bool keepShape) {
    // Clamped before the key is built, so oversized or zero requests share the entry of the size
    // really made.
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
    // Stored even when the texture is null. References into an unordered_map survive later
    // insertions, so the returned pointer stays good as more images are added.
    auto& slot = images[key] = t;
    Keep(slot);
    return slot.texture ? &slot : nullptr;
}

const CachedTexture* TextureCache::Text(const TextPiece& p) {
    std::string key;
    key.reserve(p.text.size() + 8);
    key += p.style.bold ? 'b' : 'r';
    key += std::to_string(p.pixelSize);
    const SDL_Color c = ToSdl(p.style.color);
    key += '#';
    // Packs the colour into one number: bold opaque white at 24 pixels gives "b24#4294967295|" and
    // then the text. The text goes last, so characters such as '|' in it cannot be mistaken for a
    // separator.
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
        // Rendered at full alpha; the piece's own alpha is applied when it is drawn. The opaque
        // flag stays false, since glyph edges need blending.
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

}  // namespace Velmora::Platform::Sdl

// The renderer's textures: pictures (PNG or SVG) and text rasterised at the pixel size they are
// drawn at, so art and text stay sharp at any window size, kept while they are drawn and dropped
// when they are not; and the laid-out text boxes those rasters come from.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Math.h"
#include "platform/sdl/Fonts.h"
#include "platform/sdl/TextLayout.h"

namespace Velmora::Platform::Sdl {

inline Uint8 Byte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }
inline SDL_Color ToSdl(const Engine::Color& c) { return {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)}; }

struct CachedTexture {
    SDL_Texture* texture = nullptr;
    uint64_t id = 0;  // never reused, unlike the texture's address: frames compare draws by it
    int w = 0, h = 0;
    uint64_t used = 0;
    bool opaque = false;  // every pixel fully opaque: drawn without blending when untinted alpha
};

class TextureCache {
public:
    explicit TextureCache(SDL_Renderer* renderer) : r(renderer) {}
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The picture `sprite` at w x h pixels (fitted inside, when keepShape); null when it cannot
    // be drawn (logged once per sprite).
    const CachedTexture* Image(const std::string& sprite, int w, int h, bool keepShape);
    // One laid-out piece of text, rasterised in its colour and size.
    const CachedTexture* Text(const TextPiece& p);
    // The text laid out in a box, found by `key` (which names all that shapes it); makeRuns
    // gives its runs when it is not laid out yet.
    template <class MakeRuns>
    const TextLayoutResult& Layout(const std::string& key, MakeRuns&& makeRuns, const TextBox& tb) {
        auto it = layouts.find(key);
        if (it == layouts.end()) it = layouts.emplace(key, CachedLayout{LayOutText(makeRuns(), tb, fonts), frame}).first;
        it->second.used = frame;
        return it->second.layout;
    }
    bool HasFonts() const { return fonts.Available(); }

    // The frame listed is over: counts it, and drops what has not been drawn for a while.
    void EndFrame() {
        ++frame;
        Evict();
    }

private:
    struct CachedLayout {
        TextLayoutResult layout;
        uint64_t used = 0;
    };

    void Evict();
    void Keep(CachedTexture& t);
    void Release(CachedTexture& t);
    SDL_Surface* Raster(const std::string& sprite, const std::string& path, int w, int h, bool keepShape);

    SDL_Renderer* r;
    Fonts fonts;
    uint64_t frame = 0;
    uint64_t nextTextureId = 1;
    std::unordered_map<std::string, CachedTexture> images, texts;
    std::unordered_map<std::string, CachedLayout> layouts;
    std::set<std::string> missing;
    std::unordered_map<std::string, SDL_Surface*> sources;  // PNG files as loaded
    size_t bytes = 0;  // pixels held by the cached textures
};

}  // namespace Velmora::Platform::Sdl

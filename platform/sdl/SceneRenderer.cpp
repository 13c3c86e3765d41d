// The scene renderer: each frame the scene walk lists what is drawn (through the widget looks and
// the texture cache) and the list is drawn, whole or only where it differs from the last frame's.
#include "platform/sdl/SceneRenderer.h"

#include <SDL.h>

#include <vector>

#include "platform/sdl/DrawList.h"
#include "platform/sdl/FocusRing.h"
#include "platform/sdl/SceneWalk.h"
#include "platform/sdl/TextureCache.h"
#include "platform/sdl/WidgetLooks.h"

namespace Velmora::Platform::Sdl {

struct SceneRenderer::Impl {
    SDL_Renderer* r;
    TextureCache cache;
    // The frame being listed and the last one drawn into the kept frame.
    std::vector<DrawOp> list, drawn;
    WidgetLooks looks;
    SceneWalk walk;
    Letterbox box;
    // The kept frame: the whole output as last drawn, so that a frame draws only what changed.
    SDL_Texture* kept = nullptr;
    int keptW = 0, keptH = 0;
    bool keptValid = false;
    DirtyRegion dirty;
    int outW = 0, outH = 0;
    SDL_Rect canvasClip{};

    explicit Impl(SDL_Renderer* renderer) : r(renderer), cache(renderer), looks(cache, list), walk(looks) {}
    ~Impl() {
        if (kept) SDL_DestroyTexture(kept);
    }

    // Lists the frame of the scenes as they are now, for the renderer's current output size.
    void List(Engine::Runtime& rt) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(r, &w, &h);
        outW = w;
        outH = h;
        box = Letterbox::Fit(static_cast<float>(w), static_cast<float>(h), rt.Canvas().size);
        list.clear();
        canvasClip = walk.List(rt, box, outW, outH);
        AddFocusRing(list, rt, box);
        cache.EndFrame();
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
float SceneRenderer::SmallestText() const { return _impl->looks.SmallestText(); }

void SceneRenderer::Draw(Engine::Runtime& rt) {
    Impl& m = *_impl;
    m.List(rt);
    RunClipped(m.r, m.list, {0, 0, m.outW, m.outH}, m.canvasClip);
}

bool SceneRenderer::Update(Engine::Runtime& rt) {
    Impl& m = *_impl;
    m.List(rt);
    const bool keeping = m.KeepFrame();
    m.dirty.Clear();
    if (!m.keptValid || (!keeping && m.drawn.empty())) m.dirty.Add({0, 0, m.outW, m.outH});
    else FindChanges(m.list, m.drawn, m.outW, m.outH, m.canvasClip, m.dirty);
    const bool changed = !m.dirty.Empty();
    if (changed && keeping) {
        SDL_SetRenderTarget(m.r, m.kept);
        for (const SDL_Rect& area : m.dirty.Rects()) {
            SDL_Rect within;
            const SDL_Rect all{0, 0, m.outW, m.outH};
            if (SDL_IntersectRect(&area, &all, &within)) RunClipped(m.r, m.list, within, m.canvasClip);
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
    RunClipped(m.r, m.drawn, {0, 0, m.outW, m.outH}, m.canvasClip);
}

void SceneRenderer::Invalidate() { _impl->keptValid = false; }

}  // namespace Velmora::Platform::Sdl

// How the widgets look: what an Image, Button, Toggle, Slider and Text put into a frame's draw
// list (see SceneRenderer.h for the looks the scenes rely on).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "engine/TextField.h"
#include "engine/Widgets.h"
#include "platform/sdl/DrawList.h"
#include "platform/sdl/Letterbox.h"
#include "platform/sdl/TextureCache.h"

namespace Velmora::Platform::Sdl {

// The widget components of one object, each null when it has none (or it is switched off).
struct WidgetParts {
    const Engine::Image* image = nullptr;
    const Engine::Text* text = nullptr;
    const Engine::Button* button = nullptr;
    const Engine::Toggle* toggle = nullptr;
    const Engine::Slider* slider = nullptr;
    const Engine::TextField* field = nullptr;
    const Engine::SceneObject* object = nullptr;  // whose parts these are
};

class WidgetLooks {
public:
    WidgetLooks(TextureCache& cache, std::vector<DrawOp>& list) : _cache(cache), _list(list) {}

    // A new frame for an output of w x h pixels, the canvas placed in it by `box`, texts drawn
    // textScale times their designed size (and never under Engine::kSmallestTextPixels at rest).
    void BeginFrame(const Letterbox& box, int w, int h, float textScale = 1) {
        _box = box;
        _outW = w;
        _outH = h;
        _textScale = textScale;
        _smallestText = 0;
    }
    // The text field that has the keyboard's typing this frame (it shows a caret), or null.
    void SetTextFocus(const Engine::SceneObject* field) { _textFocus = field; }
    // The height in output pixels of the smallest text drawn this frame by an object at rest
    // (a window growing open draws its text in proportion); 0 when none was.
    float SmallestText() const { return _smallestText; }
    // The draws that follow are those of `owner` (null: the bars and the background).
    void BeginObject(const void* owner) {
        _owner = owner;
        _seq = 0;
    }

    // One object's widgets in the output rectangle d, drawn at scale s (output pixels per
    // canvas unit over the letterbox's).
    void Draw(const WidgetParts& parts, const SDL_FRect& d, float s);

    // Opaque colours are written, not blended (much cheaper on the software renderer);
    // unclipped: it owns the whole output (the bars and the background).
    void Fill(const SDL_FRect& d, const Engine::Color& c, bool unclipped = false);

private:
    void Push(DrawOp& d);
    DrawOp Textured(const CachedTexture& t, const Engine::Color& c);
    void CopyExact(const CachedTexture& t, const Engine::Color& c, const SDL_Rect& exact);
    void CopyScaled(const CachedTexture& t, const Engine::Color& c, const SDL_Rect& src, const SDL_FRect& d);
    void DrawFilled(const CachedTexture* tex, SDL_FRect d, const Engine::Color& c, Engine::FillMethod method, float amount);
    void DrawImage(const Engine::Image& img, const SDL_FRect& d, float ratio, const Engine::Color& tint,
                   Engine::FillMethod method, float amount);
    // Returns where the last piece ends, in output pixels (the left edge for no text).
    float DrawText(const Engine::Text& text, const SDL_FRect& d, float s, float q);
    void DrawSlider(const Engine::Slider& slider, const SDL_FRect& d);
    void DrawToggle(const Engine::Toggle& toggle, const SDL_FRect& d, const Engine::Color& tint);

    TextureCache& _cache;
    std::vector<DrawOp>& _list;
    Letterbox _box;
    int _outW = 0, _outH = 0;
    const Engine::SceneObject* _textFocus = nullptr;
    float _textScale = 1;
    float _smallestText = 0;
    const void* _owner = nullptr;
    uint32_t _seq = 0;
};

}  // namespace Velmora::Platform::Sdl

// Draws what the engine's scenes hold with an SDL renderer: the world through the camera, then
// the screen canvas on top, letterboxed into the output.
//
// Widget looks the scenes rely on:
// - Image: its sprite (PNG or SVG) tinted by its colour, or a plain rectangle without a sprite;
//   fill amounts cut it from the left (horizontal), from the bottom (vertical) or clockwise from
//   the top (radial).
// - Button: the Image on its object is tinted by the normal, pressed or disabled colour.
// - Toggle: its Image is the background; a child named "Checkmark" is drawn only while it is on;
//   without such a child a switch knob (wide rectangles) or a check square is drawn.
// - Slider: its Image is the track; a child named "Fill" with an Image is cut to the value, or a
//   built-in fill is drawn; an interactable slider shows a handle.
// - TextField: its Image is the background, with an underline, brighter while it has the
//   focus, and a caret after the text it shows while it has it (TextFieldLook.h).
// - Text: DejaVu Sans with the rich-text markup, wrapped and aligned in the object's rectangle.
#pragma once

#include <memory>

#include "engine/Runtime.h"
#include "platform/sdl/Letterbox.h"

struct SDL_Renderer;

namespace Velmora::Platform::Sdl {

class SceneRenderer {
public:
    explicit SceneRenderer(SDL_Renderer* renderer);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Draws one frame over the whole output of the renderer; the caller presents it.
    void Draw(Engine::Runtime& rt);

    // The window's way: the frame is kept in a texture of the output's size and Update draws
    // into it only the regions where this frame's drawing differs from the last one's (the
    // unchanged layers, the backdrop and the room, are not drawn again). Returns whether any
    // pixel can have changed; Show then puts the kept frame on the output.
    bool Update(Engine::Runtime& rt);
    void Show();
    // The kept frame is lost or stale (the renderer's targets were reset): the next Update
    // draws everything.
    void Invalidate();
    // The canvas placement of the last frame drawn.
    const Letterbox& Box() const;
    // The height in output pixels of the smallest text the last frame drew at rest (0: none).
    float SmallestText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace Velmora::Platform::Sdl

// The scene walk: which objects are drawn and in what order. The world's roots first (through the
// camera), then the screen canvas on top, each object before its children; an object switched off
// or scaled to nothing hides its children too, and a toggle that is off hides its checkmark.
#pragma once

#include <SDL.h>

#include "engine/Layout.h"
#include "engine/Runtime.h"
#include "platform/sdl/Letterbox.h"
#include "platform/sdl/WidgetLooks.h"

namespace Velmora::Platform::Sdl {

class SceneWalk {
public:
    explicit SceneWalk(WidgetLooks& looks) : _looks(looks) {}

    // Lists the bars, the background and every object drawn, through the widget looks, for an
    // output of outW x outH pixels with the canvas placed by `box`. Returns the canvas's pixels
    // (the clip of every draw but the bars' and the background's).
    SDL_Rect List(Engine::Runtime& rt, const Letterbox& box, int outW, int outH);

private:
    void DrawObject(Engine::SceneObject& o, const Engine::Rect& canvasRect, float s);
    void Walk(Engine::SceneObject& o, const Engine::Placement& parent, Engine::Space space);

    WidgetLooks& _looks;
    Letterbox _box;
    Engine::CameraView _view;  // the camera of this frame
};

}  // namespace Velmora::Platform::Sdl

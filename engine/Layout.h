// The one layout of scene objects: where an object's rectangle lies on the screen canvas, shared
// by the runtime's hit tests and the renderer, so a pointer lands exactly on what is drawn.
//
// A rectangle is placed in its parent's by anchors, pivot, position and size (Transform), then
// scaled about its pivot; a root lies in the canvas (screen objects) or at the world's origin
// (world objects, then seen through the camera: CameraView).
#pragma once

#include "engine/Math.h"
#include "engine/Scene.h"

namespace Engine {

class Camera;

// An object's unscaled size and the map from its own frame (origin at its top-left) to the space
// of its root (canvas or world units): root = (sx * x + tx, sy * y + ty).
struct Placement {
    Vec2 size;
    float sx = 1, sy = 1, tx = 0, ty = 0;

    // What a root object is placed in: the whole canvas, or the world's origin.
    static Placement Root(Engine::Space space);
    // The rectangle in root units (a negative scale flips it; the rectangle stays positive).
    Rect RootRect() const;
    // How much the content is magnified (the larger of the two scales).
    Vec2 Scale() const;
};

// Places a transform within its parent's placement.
Placement Place(const Transform& t, const Placement& parent);

// The map from world units to canvas units: the camera's position at the canvas centre, its
// orthographic size half the canvas height. Without a camera (or with a size that is not
// positive) world units are canvas units around the canvas centre.
struct CameraView {
    float k = 1;  // canvas units per world unit
    Vec2 center;  // the world point at the canvas centre

    static CameraView Of(const Camera* camera);
    Rect ToCanvas(const Rect& world) const;
};

// An object's rectangle on the canvas, given its placement and its space.
Rect CanvasRect(const Placement& p, Engine::Space space, const CameraView& view);

}  // namespace Engine

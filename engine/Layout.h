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

// How the screen canvas meets the window. A window at least kLandscapeAspect times as wide as it
// is tall gets the landscape canvas: as tall as the portrait one, as wide as the window's shape
// (up to kWidestAspect; wider windows get bars at the sides), and the objects the scene files
// give a landscape rectangle take it. Any other window gets the portrait canvas (kCanvasSize),
// letterboxed, exactly as designed.
struct CanvasShape {
    static constexpr float kLandscapeAspect = 1.2f;
    static constexpr float kWidestAspect = 2.4f;

    Vec2 size = kCanvasSize;
    bool landscape = false;

    static CanvasShape For(float outputWidth, float outputHeight);
    bool operator==(const CanvasShape&) const = default;
};

// The smallest text on screen, in output pixels: text that its design, the window's size or the
// player's text scale would draw smaller is drawn at this size.
inline constexpr float kSmallestTextPixels = 11;

// An object's unscaled size and the map from its own frame (origin at its top-left) to the space
// of its root (canvas or world units): root = (sx * x + tx, sy * y + ty).
struct Placement {
    Vec2 size;
    float sx = 1, sy = 1, tx = 0, ty = 0;

    // What a root object is placed in: the whole canvas, or the world's origin.
    static Placement Root(Engine::Space space, Vec2 canvas = kCanvasSize);
    // The rectangle in root units (a negative scale flips it; the rectangle stays positive).
    Rect RootRect() const;
    // How much the content is magnified (the larger of the two scales).
    Vec2 Scale() const;
};

// Places a transform within its parent's placement.
Placement Place(const Transform& t, const Placement& parent);

// The map from world units to canvas units: the camera's position at the canvas centre, its
// orthographic size half the canvas height. Without a camera (or with a size that is not
// positive) world units are canvas units around the canvas centre. On a landscape canvas the
// camera shows the world in the part of the canvas its landscape margins leave, magnified so
// that its landscapeFit fits there (see Camera).
struct CameraView {
    float k = 1;  // canvas units per world unit
    Vec2 center;  // the world point at the canvas point `at`
    Vec2 at = kCanvasSize * 0.5f;

    static CameraView Of(const Camera* camera, const CanvasShape& canvas = {});
    Rect ToCanvas(const Rect& world) const;
};

// An object's rectangle on the canvas, given its placement and its space.
Rect CanvasRect(const Placement& p, Engine::Space space, const CameraView& view);

}  // namespace Engine

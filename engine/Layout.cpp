// The layout arithmetic shared by hit tests and the renderer.
#include "engine/Layout.h"

#include <cmath>

#include "engine/Widgets.h"

namespace Engine {

CanvasShape CanvasShape::For(float outputWidth, float outputHeight) {
    CanvasShape c;
    // The size test comes first, so the division below never meets a zero height.
    if (outputWidth <= 0 || outputHeight <= 0 || outputWidth < outputHeight * kLandscapeAspect) return c;
    c.landscape = true;
    // The height stays fixed and the width follows the window: a 3:1 window is capped at 2.4 times
    // the height.
    c.size = {std::round(kCanvasSize.y * std::fmin(outputWidth / outputHeight, kWidestAspect)), kCanvasSize.y};
    return c;
}

Placement Placement::Root(Engine::Space space, Vec2 canvas) {
    Placement p;
    // A world root keeps size 0 by 0, so anchors add nothing there and only position, size and
    // pivot place the object.
    if (space == Space::Screen) p.size = canvas;
    return p;
}

Rect Placement::RootRect() const {
    Rect r{tx, ty, sx * size.x, sy * size.y};
    // With tx 100, sx -1 and width 40, the raw width is -40; the rectangle becomes x 60, width 40.
    if (r.w < 0) r.x += r.w, r.w = -r.w;
    if (r.h < 0) r.y += r.h, r.h = -r.h;
    return r;
}

Vec2 Placement::Scale() const { return {std::fabs(sx), std::fabs(sy)}; }

Placement Place(const Transform& t, const Placement& parent) {
    Placement n;
    const Vec2 parentSize = parent.size;
    const float ax0 = t.anchorMin.x * parentSize.x, ax1 = t.anchorMax.x * parentSize.x;
    const float ay0 = t.anchorMin.y * parentSize.y, ay1 = t.anchorMax.y * parentSize.y;
    // The size adds to the anchors' span: anchors 0 and 1 in a parent 200 wide with size -20 give
    // 180.
    n.size = {ax1 - ax0 + t.size.x, ay1 - ay0 + t.size.y};
    const float rx = ax0 + (ax1 - ax0) * t.pivot.x + t.position.x - t.pivot.x * n.size.x;
    const float ry = ay0 + (ay1 - ay0) * t.pivot.y + t.position.y - t.pivot.y * n.size.y;
    n.sx = parent.sx * t.scale.x;
    n.sy = parent.sy * t.scale.y;
    // The last term keeps the pivot still under scaling. With that 180, pivot 0.5 and position 0,
    // rx is 10; scale 0.5 moves the left edge to 55 and the width to 90, so the centre stays at
    // 100.
    n.tx = parent.tx + parent.sx * (rx + t.pivot.x * n.size.x * (1 - t.scale.x));
    n.ty = parent.ty + parent.sy * (ry + t.pivot.y * n.size.y * (1 - t.scale.y));
    return n;
}

CameraView CameraView::Of(const Camera* camera, const CanvasShape& canvas) {
    CameraView v;
    const float ortho = camera && camera->orthographicSize > 0 ? camera->orthographicSize : kCanvasSize.y / 2;
    v.k = canvas.size.y / (2 * ortho);
    v.center = camera ? camera->Object().transform.position : Vec2{};
    v.at = canvas.size * 0.5f;
    if (canvas.landscape && camera) {
        const Vec2 lo = camera->landscapeMarginMin, hi = camera->landscapeMarginMax;
        const float w = canvas.size.x - lo.x - hi.x, h = canvas.size.y - lo.y - hi.y;
        // Margins that leave no room are ignored, and the view stays centred on the whole canvas.
        if (w > 0 && h > 0) {
            v.at = {lo.x + w / 2, lo.y + h / 2};
            const Vec2 fit = camera->landscapeFit;
            // The smaller ratio lets both sides fit: 800 by 300 of room for a fit of 400 by 200
            // gives 1.5, not 2.
            if (fit.x > 0 && fit.y > 0) v.k *= std::fmin(w / fit.x, h / fit.y);
        }
    }
    return v;
}

Rect CameraView::ToCanvas(const Rect& r) const {
    return {at.x + (r.x - center.x) * k, at.y + (r.y - center.y) * k, r.w * k, r.h * k};
}

Rect CanvasRect(const Placement& p, Engine::Space space, const CameraView& view) {
    const Rect r = p.RootRect();
    return space == Space::World ? view.ToCanvas(r) : r;
}

}  // namespace Engine

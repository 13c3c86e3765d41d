// Where the canvas (portrait, or the landscape one of engine/Layout.h) sits in a window of any
// shape: scaled to fit, centred, bars around where the shapes differ.
#pragma once

#include "engine/Math.h"
#include "engine/Scene.h"

namespace Velmora::Platform::Sdl {

struct Letterbox {
    float scale = 1;          // output units per canvas unit
    float offsetX = 0, offsetY = 0;
    Engine::Vec2 canvas = Engine::kCanvasSize;

    static Letterbox Fit(float outputWidth, float outputHeight, Engine::Vec2 canvas = Engine::kCanvasSize) {
        Letterbox b;
        b.canvas = canvas;
        if (outputWidth <= 0 || outputHeight <= 0) return b;
        b.scale = std::fmin(outputWidth / canvas.x, outputHeight / canvas.y);
        b.offsetX = (outputWidth - canvas.x * b.scale) / 2;
        b.offsetY = (outputHeight - canvas.y * b.scale) / 2;
        return b;
    }
    Engine::Vec2 ToCanvas(float x, float y) const { return {(x - offsetX) / scale, (y - offsetY) / scale}; }
    Engine::Vec2 ToOutput(Engine::Vec2 canvas) const { return {offsetX + canvas.x * scale, offsetY + canvas.y * scale}; }
    Engine::Rect ToOutput(const Engine::Rect& r) const {
        return {offsetX + r.x * scale, offsetY + r.y * scale, r.w * scale, r.h * scale};
    }
    Engine::Rect Canvas() const { return ToOutput(Engine::Rect{0, 0, canvas.x, canvas.y}); }
};

}  // namespace Velmora::Platform::Sdl

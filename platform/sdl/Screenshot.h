// Frames as pictures: the current frame drawn offscreen (no display needed), and PNG files.
#pragma once

#include <string>

#include "engine/Runtime.h"

struct SDL_Surface;
struct SDL_Renderer;

namespace Velmora::Platform::Sdl {

// The current frame drawn by the software renderer into a new RGBA surface (the caller frees
// it with SDL_FreeSurface), or null with the reason in error. smallestText, when given, gets the
// height in pixels of the smallest text drawn at rest (SceneRenderer::SmallestText).
SDL_Surface* RenderOffscreen(Engine::Runtime& rt, int width, int height, std::string& error, float* smallestText = nullptr);

// Draws the current frame offscreen and writes it to path as PNG; "" on success, else the reason.
std::string SaveScreenshot(Engine::Runtime& rt, const std::string& path, int width, int height, float* smallestText = nullptr);

// What a window's renderer holds now (before it is presented), written to path as PNG.
std::string SaveRendererPng(SDL_Renderer* renderer, const std::string& path);

}  // namespace Velmora::Platform::Sdl

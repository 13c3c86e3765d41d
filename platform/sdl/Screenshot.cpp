// Offscreen frames: a software renderer on a plain surface, so it works with no video driver.
#include "platform/sdl/Screenshot.h"

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>

#include "platform/sdl/SceneRenderer.h"

namespace Velmora::Platform::Sdl {
namespace {
// Written beside the target and renamed over it, so a reader never sees half a file.
std::string WritePng(SDL_Surface* surface, const std::string& path) {
    const std::string temp = path + ".part";
    if (IMG_SavePNG(surface, temp.c_str()) != 0) {
        std::string e = std::string("cannot write ") + path + ": " + IMG_GetError();
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return e;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return "cannot write " + path + ": " + ec.message();
    }
    return "";
}
}  // namespace

SDL_Surface* RenderOffscreen(Engine::Runtime& rt, int width, int height, std::string& error) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        error = "screenshot size out of range";
        return nullptr;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
        error = SDL_GetError();
        SDL_FreeSurface(surface);
        return nullptr;
    }
    {
        SceneRenderer scene(renderer);
        scene.Draw(rt);
        SDL_RenderPresent(renderer);
    }
    SDL_DestroyRenderer(renderer);
    return surface;
}

std::string SaveScreenshot(Engine::Runtime& rt, const std::string& path, int width, int height) {
    std::string error;
    SDL_Surface* surface = RenderOffscreen(rt, width, height, error);
    if (!surface) return error;
    error = WritePng(surface, path);
    SDL_FreeSurface(surface);
    return error;
}

std::string SaveRendererPng(SDL_Renderer* renderer, const std::string& path) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) return SDL_GetError();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return SDL_GetError();
    std::string error;
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, surface->pixels, surface->pitch) != 0) error = SDL_GetError();
    else error = WritePng(surface, path);
    SDL_FreeSurface(surface);
    return error;
}

}  // namespace Velmora::Platform::Sdl

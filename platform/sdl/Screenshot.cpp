// Offscreen frames: a software renderer on a plain surface, so it works with no video driver.
#include "platform/sdl/Screenshot.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/UserDirs.h"

#include "platform/sdl/SceneRenderer.h"

namespace Velmora::Platform::Sdl {
namespace {
// An SDL stream that grows a byte buffer, so the picture is encoded whole before any file is touched.
struct Growing {
    // The length of the buffer, not the write position; the two differ after a seek back.
    static Sint64 Size(SDL_RWops* rw) { return static_cast<Sint64>(Bytes(rw).size()); }
    static Sint64 Seek(SDL_RWops* rw, Sint64 offset, int whence) {
        auto& at = Position(rw);
        const Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? at : static_cast<Sint64>(Bytes(rw).size());
        // A refused seek leaves the position as it was and returns -1. A seek beyond the end is
        // accepted; the next Write fills the gap.
        if (base + offset < 0) return SDL_SetError("seek before the start");
        at = base + offset;
        return at;
    }
    // The stream is for writing only: a read reports no data.
    static size_t Read(SDL_RWops*, void*, size_t, size_t) { return 0; }
    static size_t Write(SDL_RWops* rw, const void* data, size_t size, size_t count) {
        auto& bytes = Bytes(rw);
        auto& at = Position(rw);
        const size_t n = size * count;
        // Grows only when the write ends past the buffer: 4 bytes at position 8 of a 100-byte
        // buffer overwrite in place. A gap left by a seek is filled with zeros. The copy must
        // follow the resize, which may move the data.
        if (bytes.size() < static_cast<size_t>(at) + n) bytes.resize(static_cast<size_t>(at) + n);
        std::memcpy(bytes.data() + at, data, n);
        at += static_cast<Sint64>(n);
        return count;
    }
    static int Close(SDL_RWops* rw) {
        // Frees the stream object alone; the buffer and the position are locals of WritePng.
        SDL_FreeRW(rw);
        return 0;
    }
    static std::string& Bytes(SDL_RWops* rw) { return *static_cast<std::string*>(rw->hidden.unknown.data1); }
    static Sint64& Position(SDL_RWops* rw) { return *static_cast<Sint64*>(rw->hidden.unknown.data2); }
};

// Encoded in memory, checked, then written beside the target and renamed over it, so neither a
// reader nor a failed write ever leaves half a picture or an empty file where a good one was.
std::string WritePng(SDL_Surface* surface, const std::string& path) {
    std::string png;
    Sint64 position = 0;
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return std::string("cannot write ") + path + ": " + SDL_GetError();
    rw->size = Growing::Size;
    rw->seek = Growing::Seek;
    rw->read = Growing::Read;
    rw->write = Growing::Write;
    rw->close = Growing::Close;
    rw->type = SDL_RWOPS_UNKNOWN;
    // The stream borrows these two locals, so it must be closed before they go out of scope.
    rw->hidden.unknown.data1 = &png;
    rw->hidden.unknown.data2 = &position;
    // The 1 hands the stream to SDL_image to close, so rw is not used again below.
    if (IMG_SavePNG_RW(surface, rw, 1) != 0) return std::string("cannot encode the picture for ") + path + ": " + IMG_GetError();
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    // The explicit length of 8 keeps the array's terminating zero out of the comparison.
    if (png.size() < 8 || png.compare(0, 8, kSignature, 8) != 0)
        return "cannot write " + path + ": the picture encoded to " + std::to_string(png.size()) + " bytes of no PNG";
    // A picture goes where it is asked to, into a folder that exists, and makes none.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent and means the current directory. With the error code, a
    // failed lookup counts as a missing directory instead of throwing.
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
        return "cannot write " + path + ": the directory " + parent.string() + " does not exist";
    std::string error;
    if (!Engine::WriteFileAtomically(path, png, &error)) return error;
    return "";
}
}  // namespace

SDL_Surface* RenderOffscreen(Engine::Runtime& rt, int width, int height, std::string& error, float* smallestText) {
    // The upper limit also bounds memory: 8192 x 8192 at 4 bytes a pixel is 256 MiB.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        error = "screenshot size out of range";
        return nullptr;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        error = SDL_GetError();
        return nullptr;
    }
    // This renderer draws straight into the surface's pixels, so the surface has to outlive it.
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
        error = SDL_GetError();
        SDL_FreeSurface(surface);
        return nullptr;
    }
    {
        // The inner scope destroys the scene renderer, with the texture cache built on this SDL
        // renderer, before SDL_DestroyRenderer runs.
        SceneRenderer scene(renderer);
        scene.Draw(rt);
        // Flushes the draw commands SDL may still have queued, so the surface holds the finished
        // frame.
        SDL_RenderPresent(renderer);
        if (smallestText) *smallestText = scene.SmallestText();
    }
    SDL_DestroyRenderer(renderer);
    return surface;
}

std::string SaveScreenshot(Engine::Runtime& rt, const std::string& path, int width, int height, float* smallestText) {
    std::string error;
    SDL_Surface* surface = RenderOffscreen(rt, width, height, error, smallestText);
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
    // SDL converts from the target's format to the surface's. The error text is copied before the
    // surface is freed, and both outcomes reach that call.
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, surface->pixels, surface->pitch) != 0) error = SDL_GetError();
    else error = WritePng(surface, path);
    SDL_FreeSurface(surface);
    return error;
}

}  // namespace Velmora::Platform::Sdl

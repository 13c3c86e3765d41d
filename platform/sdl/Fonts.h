// The interface font (DejaVu Sans, regular and bold) opened at the pixel sizes text is drawn at.
// A missing or damaged font file falls back to a system font that fontconfig finds (logged).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct _TTF_Font;
typedef struct _TTF_Font TTF_Font;

namespace Velmora::Platform::Sdl {

class Fonts {
public:
    Fonts();
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // The font at a pixel size (clamped to 1..kMaxPixelSize), or null when no font file exists.
    TTF_Font* Get(bool bold, int pixelSize);
    bool Available() const;
    // Closes every open font when more than max are open (sizes come and go as windows resize).
    void Trim(std::size_t max);
    static constexpr int kMaxPixelSize = 512;
    // Larger than any interface font; a larger file is not read.
    static constexpr std::size_t kMaxFileBytes = 32 * 1024 * 1024;

    struct File {
        std::string path;   // empty when no font was found
        std::string bytes;
    };
    // The first candidate that is a font SDL_ttf opens; failing all, the system's sans-serif face
    // (bold if asked) as fontconfig finds it. Every file passed over is logged with its reason.
    static File Find(const std::vector<std::string>& candidates, bool bold);
    // The platform's fallback font files for a face, best first (platform/sdl/SystemFonts.cpp on
    // the desktop, platform/web/SystemFonts.cpp in the browser).
    static std::vector<std::string> SystemFonts(bool bold);

private:
    std::map<std::pair<bool, int>, TTF_Font*> _open;
};

}  // namespace Velmora::Platform::Sdl

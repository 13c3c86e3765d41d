// The interface font (DejaVu Sans, regular and bold) opened at the pixel sizes text is drawn at.
#pragma once

#include <cstddef>
#include <map>
#include <utility>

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

private:
    std::map<std::pair<bool, int>, TTF_Font*> _open;
};

}  // namespace Velmora::Platform::Sdl

// Font files are read once per process and opened from memory at each size.
#include "platform/sdl/Fonts.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Assets.h"
#include "engine/Log.h"

namespace Velmora::Platform::Sdl {
namespace {
struct FontFiles {
    std::vector<char> regular, bold;
};

std::vector<char> ReadFirst(std::initializer_list<std::string> candidates) {
    for (const auto& path : candidates) {
        if (path.empty()) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty()) return bytes;
    }
    return {};
}

const FontFiles& Files() {
    static FontFiles files;
    static std::once_flag once;
    std::call_once(once, [] {
        // The game's own copy (data/fonts) wins over the system's.
        const std::string dir = "/usr/share/fonts/truetype/dejavu/";
        files.regular = ReadFirst({Engine::Assets::Resolve("fonts/DejaVuSans.ttf").value_or(""), dir + "DejaVuSans.ttf"});
        files.bold = ReadFirst({Engine::Assets::Resolve("fonts/DejaVuSans-Bold.ttf").value_or(""), dir + "DejaVuSans-Bold.ttf"});
        if (files.regular.empty()) Engine::Log::Write("No font found: text is not drawn (install fonts-dejavu-core)");
    });
    return files;
}
}  // namespace

Fonts::Fonts() { TTF_Init(); }

Fonts::~Fonts() {
    for (auto& [key, font] : _open)
        if (font) TTF_CloseFont(font);
    TTF_Quit();
}

void Fonts::Trim(size_t max) {
    if (_open.size() <= max) return;
    for (auto& [key, font] : _open)
        if (font) TTF_CloseFont(font);
    _open.clear();
}

bool Fonts::Available() const { return !Files().regular.empty(); }

TTF_Font* Fonts::Get(bool bold, int pixelSize) {
    pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
    const auto key = std::make_pair(bold, pixelSize);
    if (auto it = _open.find(key); it != _open.end()) return it->second;
    const FontFiles& files = Files();
    const std::vector<char>& bytes = bold && !files.bold.empty() ? files.bold : files.regular;
    TTF_Font* font = nullptr;
    if (!bytes.empty()) {
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        font = TTF_OpenFontRW(rw, 1, pixelSize);
        // Without a bold file, embolden the regular face.
        if (font && bold && files.bold.empty()) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    }
    _open[key] = font;
    return font;
}

}  // namespace Velmora::Platform::Sdl

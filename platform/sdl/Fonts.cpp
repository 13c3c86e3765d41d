// Font files are read once per process and opened from memory at each size.
#include "platform/sdl/Fonts.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Assets.h"
#include "engine/Log.h"
#include "engine/Printable.h"
#include "engine/UserDirs.h"

namespace Velmora::Platform::Sdl {
namespace {
// Loads the bytes of a regular and a bold font file once per process and opens them at the sizes
// asked for. On first need, Files has Find try the candidate paths and then the system's fonts,
// testing each file by really opening it. Each Fonts object then opens sizes from those shared
// bytes and keeps them in its own map, which Trim and the destructor empty. The bytes sit in a
// static because SDL_ttf goes on reading from them while a font is open.
struct FontFiles {
    Fonts::File regular, bold;
};

// Why the bytes are no font SDL_ttf can draw with, or "" when they are one.
std::string Unusable(const std::string& bytes) {
    if (bytes.empty()) return "the file is empty";
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    // The 1 hands the stream to SDL_ttf, which closes it even when opening fails. Size 16 is just
    // for the trial.
    TTF_Font* font = rw ? TTF_OpenFontRW(rw, 1, 16) : nullptr;
    if (!font) return std::string("not a font SDL_ttf can open (") + TTF_GetError() + ")";
    TTF_CloseFont(font);
    return "";
}

const FontFiles& Files() {
    static FontFiles files;
    static std::once_flag once;
    // Threads that arrive during the first search wait here until both faces are settled, so none
    // sees a half-filled pair.
    std::call_once(once, [] {
        // The game's own copy (data/fonts) wins over the system's.
        const std::string dir = "/usr/share/fonts/truetype/dejavu/";
        files.regular = Fonts::Find({Engine::Assets::Resolve("fonts/DejaVuSans.ttf").value_or(""), dir + "DejaVuSans.ttf"}, false);
        files.bold = Fonts::Find({Engine::Assets::Resolve("fonts/DejaVuSans-Bold.ttf").value_or(""), dir + "DejaVuSans-Bold.ttf"}, true);
        if (files.regular.path.empty()) Engine::Log::Write("No font found: text is not drawn (install fonts-dejavu-core)");
    });
    return files;
}
}  // namespace

Fonts::File Fonts::Find(const std::vector<std::string>& candidates, bool bold) {
    TTF_Init();  // counted: this pairs with the TTF_Quit below
    File found;
    bool passedOver = false;
    auto attempt = [&](const std::string& path) {
        std::string bytes;
        const Engine::ReadResult read = Engine::ReadFileBounded(path, bytes, kMaxFileBytes);
        std::string problem = read.Ok() ? Unusable(bytes) : "it " + read.error;
        if (problem.empty()) {
            found = {path, std::move(bytes)};
            return true;
        }
        // A file that is simply not there is the usual case for the game's own copy.
        if (read.status != Engine::ReadStatus::Missing) {
            Engine::Log::Write("Font " + Engine::Printable(path) + " cannot be used: " + Engine::Printable(problem));
            // Remembered so that, if a later candidate works, the log also names the font that
            // took over.
            passedOver = true;
        }
        return false;
    };
    // The system's list may name a file already tried; skipping it avoids a second read and a
    // second log line for the same failure.
    std::vector<std::string> tried;
    for (const auto& path : candidates) {
        if (path.empty()) continue;
        tried.push_back(path);
        if (attempt(path)) break;
    }
    if (found.path.empty()) {
        for (const auto& path : Fonts::SystemFonts(bold)) {
            if (std::find(tried.begin(), tried.end(), path) != tried.end()) continue;
            if (attempt(path)) {
                Engine::Log::Write(std::string("Using the system font ") + Engine::Printable(path) + " for " +
                                   (bold ? "bold" : "regular") + " text");
                break;
            }
        }
    } else if (passedOver) {
        Engine::Log::Write("Using the font " + Engine::Printable(found.path));
    }
    TTF_Quit();
    return found;
}

Fonts::Fonts() { TTF_Init(); }

Fonts::~Fonts() {
    // Fonts must be closed while SDL_ttf is still initialised, so this comes before TTF_Quit.
    for (auto& [key, font] : _open)
        if (font) TTF_CloseFont(font);
    TTF_Quit();
}

// Past the limit every size is closed, not just the surplus: with max 8, a ninth open size empties
// the map. Pointers obtained from Get dangle afterwards and must be fetched again.
void Fonts::Trim(size_t max) {
    if (_open.size() <= max) return;
    for (auto& [key, font] : _open)
        if (font) TTF_CloseFont(font);
    _open.clear();
}

bool Fonts::Available() const { return !Files().regular.path.empty(); }

TTF_Font* Fonts::Get(bool bold, int pixelSize) {
    // Clamped before the key is made, so requests for 600 and 512 share one entry.
    pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
    const auto key = std::make_pair(bold, pixelSize);
    if (auto it = _open.find(key); it != _open.end()) return it->second;
    const FontFiles& files = Files();
    const std::string& bytes = bold && !files.bold.path.empty() ? files.bold.bytes : files.regular.bytes;
    TTF_Font* font = nullptr;
    if (!bytes.empty()) {
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        font = TTF_OpenFontRW(rw, 1, pixelSize);
        // Without a bold file, embolden the regular face.
        if (font && bold && files.bold.path.empty()) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    }
    // A failed open is stored as null too, so it is not tried again at each draw; Trim clears it
    // with the rest.
    _open[key] = font;
    return font;
}

}  // namespace Velmora::Platform::Sdl

// The browser's fallback fonts: none. A page cannot read the device's font files; the game's
// package carries its own DejaVu Sans (regular and bold), found before any fallback.
#include "platform/sdl/Fonts.h"

namespace Velmora::Platform::Sdl {

std::vector<std::string> Fonts::SystemFonts(bool) { return {}; }

}  // namespace Velmora::Platform::Sdl

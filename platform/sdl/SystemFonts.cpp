// The desktop's fallback fonts: the system's sans-serif face as fontconfig matches it.
#include <fontconfig/fontconfig.h>

#include "platform/sdl/Fonts.h"

namespace Velmora::Platform::Sdl {

// Asks fontconfig for the one file that best matches the sans-serif family, bold or regular, and
// returns its path. The list is empty when the configuration does not load or nothing matches, so
// it holds one entry at most.
std::vector<std::string> Fonts::SystemFonts(bool bold) {
    std::vector<std::string> out;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return out;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(bold ? "sans-serif:bold" : "sans-serif"))) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* file = nullptr;
            // The string belongs to the match pattern, so it is copied before that is destroyed.
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                out.emplace_back(reinterpret_cast<const char*>(file));
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return out;
}

}  // namespace Velmora::Platform::Sdl

// The window's own confirmation box, drawn after the scene.
#include "platform/sdl/Toast.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Velmora::Platform::Sdl {
namespace {
// Shows a two-line message in a rounded box near the bottom of the output and fades it out. Show
// stores the texts and the end time; Draw works out from the caller's clock how much time is left,
// so both must be given times from the same clock. Draw then measures the cut texts, sizes the box
// around them and paints the box before the lines. Nothing drawn is cached: geometry and text
// textures are rebuilt on each call.
constexpr double kFade = 0.35;

// Gives 0 for a missing font or a failed measurement, so such text counts as fitting and adds
// nothing to the box width.
int TextWidth(TTF_Font* font, const std::string& text) {
    int w = 0, h = 0;
    return font && TTF_SizeUTF8(font, text.c_str(), &w, &h) == 0 ? w : 0;
}

// A filled rounded rectangle as one triangle fan per corner plus the middle.
void FillRounded(SDL_Renderer* r, SDL_FRect box, float radius, SDL_Color c) {
    // A radius over half a side would make the corner arcs cross, so it is held to half the
    // shorter side.
    radius = std::min({radius, box.w / 2, box.h / 2});
    std::vector<SDL_FPoint> outline;
    const SDL_FPoint centers[] = {{box.x + box.w - radius, box.y + radius},
                                  {box.x + box.w - radius, box.y + box.h - radius},
                                  {box.x + radius, box.y + box.h - radius},
                                  {box.x + radius, box.y + radius}};
    constexpr int kSteps = 6;
    for (int corner = 0; corner < 4; ++corner)
        for (int i = 0; i <= kSteps; ++i) {
            // Screen y points down, so -90 degrees is up: corner 0 (top right) sweeps from -90 to
            // 0, corner 1 from 0 to 90, and so on clockwise. The order of centers must match this.
            const float a = static_cast<float>(M_PI) / 2 * (static_cast<float>(corner) - 1 + static_cast<float>(i) / kSteps);
            outline.push_back({centers[corner].x + radius * std::cos(a), centers[corner].y + radius * std::sin(a)});
        }
    const SDL_FPoint mid{box.x + box.w / 2, box.y + box.h / 2};
    std::vector<SDL_Vertex> v;
    for (size_t i = 0; i < outline.size(); ++i) {
        const SDL_FPoint& a = outline[i];
        // The modulo joins the last point to the first. Four corners of 7 points give 28 triangles
        // around the middle; the outline is convex, so they do not overlap and a translucent
        // colour is blended once.
        const SDL_FPoint& b = outline[(i + 1) % outline.size()];
        for (SDL_FPoint p : {mid, a, b}) v.push_back({p, c, {0, 0}});
    }
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(r, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
}

void DrawLine(SDL_Renderer* r, TTF_Font* font, const std::string& text, SDL_Color color, float centerX, float top) {
    if (!font || text.empty()) return;
    // The glyphs are rendered opaque and the fade is applied through the texture's alpha mod
    // below.
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{color.r, color.g, color.b, 255});
    if (!s) return;
    if (SDL_Texture* t = SDL_CreateTextureFromSurface(r, s)) {
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureAlphaMod(t, color.a);
        // Whole-pixel positions keep the text sharp: an odd width around a whole centre would
        // otherwise start on a half pixel.
        const SDL_FRect d{std::round(centerX - static_cast<float>(s->w) / 2), std::round(top), static_cast<float>(s->w),
                          static_cast<float>(s->h)};
        SDL_RenderCopyF(r, t, nullptr, &d);
        SDL_DestroyTexture(t);
    }
    SDL_FreeSurface(s);
}
}  // namespace

void Toast::Show(std::string title, std::string detail, double now, double seconds) {
    _title = std::move(title);
    _detail = std::move(detail);
    // Kept besides the end time because Draw shortens the fade for messages briefer than kFade.
    _length = seconds;
    _until = now + seconds;
}

std::string Toast::FitFromEnd(const std::string& text, TTF_Font* font, int maxWidth) {
    if (!font || TextWidth(font, text) <= maxWidth) return text;
    static const std::string kEllipsis = "\u2026";
    // Drop whole UTF-8 characters from the front until the rest fits.
    for (size_t from = 1; from < text.size(); ++from) {
        // Bytes of the form 10xxxxxx continue a character. Cutting there would leave broken UTF-8,
        // so "é" (C3 A9) is dropped as a whole.
        if ((static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) continue;
        std::string candidate = kEllipsis + text.substr(from);
        // The cut moves forward from the front, so the first candidate that fits is also the
        // longest. If none fits, the ellipsis alone is returned, even if it is wider than
        // maxWidth.
        if (TextWidth(font, candidate) <= maxWidth) return candidate;
    }
    return kEllipsis;
}

void Toast::Draw(SDL_Renderer* renderer, double now) {
    if (!Visible(now) || !_fonts.Available()) return;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
    const double left = _until - now;
    // With 0.175 seconds left of a 2 second message, alpha is 0.5; earlier than 0.35 seconds
    // before the end it clamps to 1. A 0.2 second message fades over its whole length and still
    // starts at full alpha.
    const float alpha = static_cast<float>(std::clamp(left / std::min(kFade, _length), 0.0, 1.0));

    // Sized by the shorter side, so it reads the same in either orientation.
    const int unit = std::clamp(std::min(w, h) / 24, 14, 32);
    TTF_Font* bold = _fonts.Get(true, unit);
    TTF_Font* regular = _fonts.Get(false, unit * 17 / 20);
    const int pad = unit * 3 / 4;
    const int maxText = std::max(1, w * 9 / 10 - 2 * pad);
    const std::string title = FitFromEnd(_title, bold, maxText);
    const std::string detail = FitFromEnd(_detail, regular, maxText);
    const int titleH = TTF_FontLineSkip(bold);
    // Without a detail line, both its gap and its height vanish and the box closes around the
    // title.
    const int gap = detail.empty() ? 0 : unit / 5;
    const int detailH = detail.empty() ? 0 : TTF_FontLineSkip(regular);
    const int textW = std::max(TextWidth(bold, title), TextWidth(regular, detail));
    const float boxW = static_cast<float>(textW + 2 * pad);
    const float boxH = static_cast<float>(titleH + gap + detailH + 2 * pad);
    const SDL_FRect box{(static_cast<float>(w) - boxW) / 2, static_cast<float>(h) - boxH - static_cast<float>(h) / 14,
                        boxW, boxH};
    // Scales each part's own alpha by the fade, so box and text vanish together: at half fade the
    // box's 225 becomes 113.
    const auto a = [&](int v) { return static_cast<Uint8>(std::lround(v * alpha)); };
    FillRounded(renderer, box, static_cast<float>(unit) * 0.6f, SDL_Color{24, 22, 38, a(225)});
    DrawLine(renderer, bold, title, SDL_Color{255, 255, 255, a(255)}, box.x + boxW / 2, box.y + static_cast<float>(pad));
    DrawLine(renderer, regular, detail, SDL_Color{200, 205, 230, a(255)}, box.x + boxW / 2,
             box.y + static_cast<float>(pad + titleH + gap));
}

}  // namespace Velmora::Platform::Sdl

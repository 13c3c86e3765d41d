// The widgets' looks: each widget as the draws it adds to the frame's list.
#include "platform/sdl/WidgetLooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/Layout.h"
#include "platform/sdl/RichText.h"
#include "platform/sdl/TextFieldLook.h"

namespace Velmora::Platform::Sdl {
namespace {
using Engine::Color;

// Translates widgets into draw operations appended to a list; nothing is rendered here. Draw picks
// a tint from the widget's state and calls the routine for each part it has, in painting order
// from background to caret. Those routines end in Fill, CopyExact, CopyScaled or a radial
// operation, which all go through Push to be stamped with owner and sequence. Pictures and text
// come from the texture cache, at a quantised scale that is then corrected to the real one on
// output.
constexpr Color kSwitchOn = Color::Rgb(76, 175, 80);
constexpr Color kSwitchOff = Color::Rgb(140, 140, 150);
constexpr Color kSliderTrack = Color::Rgb(60, 60, 72);
constexpr Color kSliderFill = Color::Rgb(92, 200, 120);
constexpr Color kDisabledTint = Color::Rgb(200, 200, 200, 128);

// Multiplies channel by channel, so white leaves a colour as it is and a tint's alpha fades what
// is already translucent.
Color operator*(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// Scales are drawn from rasters made at a few steps per octave (always at least as large as
// needed), so an animated scale does not make a new raster every frame; scale 1 is exact.
float QuantiseScale(float s) {
    // Without this tolerance, rounding noise such as 1.0001 would be lifted a whole step to 1.189.
    if (std::fabs(s - 1) < 1e-3f) return 1;
    // Four steps per octave, rounded up: 1.1 has log2 0.1375, times 4 is 0.55, rounded up to 1,
    // giving 2^0.25 = 1.189. Exact steps such as 0.5 stay as they are.
    return std::exp2(std::ceil(std::log2(s) * 4) / 4);
}
}  // namespace

void WidgetLooks::Draw(const WidgetParts& parts, const SDL_FRect& d, float s) {
    const float q = QuantiseScale(std::max(s, 1e-4f));
    // The rectangle d is already at scale s, so multiplying by q / s gives the raster size: at s =
    // 1.1 a 110 pixel width asks for a 119 pixel raster, and goes on doing so until s passes the
    // next step.
    const float rasterRatio = q / s;  // raster pixels per output pixel
    const Engine::Image* img = parts.image;
    const Engine::Text* text = parts.text;
    const Engine::Button* button = parts.button;
    const Engine::Toggle* toggle = parts.toggle;
    const Engine::Slider* slider = parts.slider;

    Color tint = Color::White();
    if (button) {
        // Disabled is tested before pressed, so a button turned off while held down shows as
        // disabled. A button's colours also win over a toggle on the same widget.
        tint = !button->Interactable() ? button->disabledColor : button->Pressed() ? button->pressedColor : button->normalColor;
    } else if (toggle && !toggle->Interactable()) {
        tint = kDisabledTint;
    }
    // A slider's plain track is drawn only when no image serves as its background.
    if (img) {
        DrawImage(*img, d, rasterRatio, tint, img->fillMethod, img->fillAmount);
    } else if (slider) {
        Fill(d, kSliderTrack);
    }
    if (slider) DrawSlider(*slider, d);
    // A toggle with its own checkmark part is left to that part.
    if (toggle && !toggle->checkmark) DrawToggle(*toggle, d, tint);
    if (parts.field)
        for (const LookRect& r : TextFieldFrame(*parts.field, d, s)) Fill(r.rect, r.color);
    const float textEnd = text ? DrawText(*text, d, s, q) : d.x;
    // The caret comes last, to lie over the text. With no text it stands at the left edge, since
    // textEnd is then d.x.
    if (parts.object && ShowsFocusedField(*parts.object, text, _textFocus)) {
        const LookRect caret = TextFieldCaret(d, textEnd, s);
        Fill(caret.rect, caret.color);
    }
}

void WidgetLooks::Push(DrawOp& d) {
    d.owner = _owner;
    // Operations are numbered in the order they are pushed, so the calls in Draw decide what lies
    // on top.
    d.seq = _seq++;
    _list.push_back(d);
}

void WidgetLooks::Fill(const SDL_FRect& d, const Color& c, bool unclipped) {
    const SDL_Color s = ToSdl(c);
    if (s.a == 0) return;
    DrawOp x;
    x.kind = DrawOp::Fill;
    // A fully opaque fill needs no blending; the alpha is tested after conversion to 8 bits, so
    // values that round to 255 count as opaque.
    x.blend = s.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
    x.color = s;
    x.dst = Snap(d);
    x.bounds = unclipped ? SDL_Rect{0, 0, _outW, _outH} : Bounds(x.dst);
    Push(x);
}

// A texture tinted by a colour; opaque art at full alpha is copied without blending.
DrawOp WidgetLooks::Textured(const CachedTexture& t, const Color& c) {
    DrawOp x;
    x.color = ToSdl(c);
    // Both conditions are needed: opaque art under a translucent tint must still be blended.
    x.blend = t.opaque && x.color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
    // The operation holds the raw texture pointer and not the cache entry, so it must be drawn
    // before the cache releases that texture.
    x.texture = t.texture;
    x.textureId = t.id;
    return x;
}
void WidgetLooks::CopyExact(const CachedTexture& t, const Color& c, const SDL_Rect& exact) {
    DrawOp x = Textured(t, c);
    x.kind = DrawOp::Copy;
    x.exact = exact;
    x.bounds = exact;
    Push(x);
}
void WidgetLooks::CopyScaled(const CachedTexture& t, const Color& c, const SDL_Rect& src, const SDL_FRect& d) {
    DrawOp x = Textured(t, c);
    x.kind = DrawOp::CopyF;
    x.src = src;
    x.dst = Snap(d);
    x.bounds = Bounds(x.dst);
    Push(x);
}

// A rectangle (textured or plain) cut to a fill amount.
void WidgetLooks::DrawFilled(const CachedTexture* tex, SDL_FRect d, const Color& c, Engine::FillMethod method, float amount) {
    // clamp would let NaN through, so an amount that is not finite counts as empty. The next line
    // comes after this one so that None is shown whole whatever the amount.
    amount = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
    if (method == Engine::FillMethod::None) amount = 1;
    if (amount <= 0) return;
    // A full radial fill is just the rectangle, so it falls through to the cheaper copy below.
    if (method == Engine::FillMethod::Radial360 && amount < 1) {
        DrawOp x;
        x.kind = DrawOp::Radial;
        x.blend = SDL_BLENDMODE_BLEND;
        x.color = ToSdl(c);
        if (tex) x.texture = tex->texture, x.textureId = tex->id;
        x.dst = Snap(d);
        // Rounded to thousandths, so changes too small to see yield an identical operation.
        x.amount = std::round(amount * 1000) / 1000;
        x.bounds = Bounds(x.dst);
        Push(x);
        return;
    }
    SDL_Rect src{0, 0, tex ? tex->w : 0, tex ? tex->h : 0};
    if (method == Engine::FillMethod::Horizontal && amount < 1) {
        // Box and source are cut by the same share, so the picture is cropped and not squashed:
        // 0.25 of a 200 pixel raster shows its left 50 columns. At least one column is kept, so
        // the source is never empty.
        d.w *= amount;
        src.w = std::max(1, static_cast<int>(std::lround(src.w * amount)));
    } else if (method == Engine::FillMethod::Vertical && amount < 1) {
        // Fills from the bottom up: at 0.3, a box 100 high moves down by 70 and keeps 30, and a
        // 100 pixel raster gives its last 30 rows, from row 70.
        const float cut = d.h * (1 - amount);
        d.y += cut;
        d.h -= cut;
        const int keep = std::max(1, static_cast<int>(std::lround(src.h * amount)));
        src.y = src.h - keep;
        src.h = keep;
    }
    if (!tex) {
        Fill(d, c);
        return;
    }
    // A raster made for this size is copied pixel for pixel (no resampling, and far cheaper).
    if (src.w == tex->w && src.h == tex->h && std::abs(d.w - tex->w) <= 1 && std::abs(d.h - tex->h) <= 1) {
        CopyExact(*tex, c, {static_cast<int>(std::lround(d.x)), static_cast<int>(std::lround(d.y)), tex->w, tex->h});
        return;
    }
    CopyScaled(*tex, c, src, d);
}


void WidgetLooks::DrawImage(const Engine::Image& img, const SDL_FRect& d, float ratio, const Color& tint,
                            Engine::FillMethod method, float amount) {
    const Color c = img.color * tint;
    if (c.a <= 0.001f) return;
    const CachedTexture* tex = nullptr;
    if (!img.sprite.empty()) {
        tex = _cache.Image(img.sprite, static_cast<int>(std::lround(d.w * ratio)), static_cast<int>(std::lround(d.h * ratio)),
                           img.preserveAspect);
        // An image that names a sprite draws nothing when it cannot be had; the plain coloured
        // rectangle is only for images with no sprite.
        if (!tex) return;
    }
    SDL_FRect dst = d;
    if (tex && img.preserveAspect && tex->w > 0 && tex->h > 0) {
        // The raster may be larger than the output, so it is fitted again and centred: 50x25 in a
        // 50x50 box gives k = 1 and moves down 12.5 pixels. The fill is applied afterwards and so
        // measures the picture, not the box.
        const float k = std::min(d.w / tex->w, d.h / tex->h);
        dst.w = tex->w * k;
        dst.h = tex->h * k;
        dst.x = d.x + (d.w - dst.w) / 2;
        dst.y = d.y + (d.h - dst.h) / 2;
    }
    DrawFilled(tex, dst, c, method, amount);
}

float WidgetLooks::DrawText(const Engine::Text& text, const SDL_FRect& d, float s, float q) {
    if (text.text.empty() || !_cache.HasFonts()) return d.x;
    // Layout is done at scale q and its results are multiplied by this to reach the output. At s =
    // 1.1 it is about 0.925.
    const float ratio = s / q;  // output pixels per laid-out pixel
    TextBox tb;
    tb.width = d.w / ratio;
    tb.height = d.h / ratio;
    tb.pixelsPerUnit = _box.scale * q * _textScale;
    // The smallest size holds for a text at rest; one that grows or shrinks keeps its proportions.
    tb.minPixels = Engine::kSmallestTextPixels * std::min(1.0f, s) / ratio;
    tb.alignment = text.alignment;
    tb.wrap = text.wrap;
    // Only enlarged text may shrink again, and no further than the size it has without _textScale.
    if (_textScale > 1) tb.fitDownTo = _box.scale * q;
    char numbers[160];
    // The key must name whatever changes the layout, so a new TextBox field or style input has to
    // be added here or stale layouts will be reused. Colour belongs in it because the pieces carry
    // their style. One decimal for the box hides rounding noise in its size.
    std::snprintf(numbers, sizeof numbers, "%g|%d|%g,%g,%g,%g|%d|%d|%d|%.1f|%.1f|%g|%g|%g", text.fontSize, text.bold, text.color.r,
                  text.color.g, text.color.b, text.color.a, static_cast<int>(text.alignment), text.wrap, text.richText,
                  tb.width, tb.height, tb.pixelsPerUnit, tb.minPixels, tb.fitDownTo);
    std::string key = numbers;
    key += '|';
    key += text.text;
    // The lambda runs only when the key is not cached, so markup is not parsed each frame. The
    // reference stays valid below because Text adds to a different map.
    const TextLayoutResult& layout = _cache.Layout(key, [&] {
        const TextStyle base{text.bold, std::clamp(text.fontSize, 0.0f, kMaxMarkupSize), text.color};
        return text.richText ? ParseRichText(text.text, base) : std::vector<TextRun>{{text.text, base}};
    }, tb);
    float end = d.x;
    // Keeps the right edge of the last piece, for the caret. This is a loop of its own because the
    // next one skips pieces that are empty, transparent or clipped.
    for (const TextPiece& p : layout.pieces) end = d.x + (p.x + p.w) * ratio;
    for (const TextPiece& p : layout.pieces) {
        if (p.text.empty() || p.style.color.a <= 0.001f) continue;
        const CachedTexture* t = _cache.Text(p);
        if (!t) continue;
        // A piece is dropped whole, not cut, when it sticks out above or below by more than half a
        // pixel.
        if (text.clipLines && (p.y < -0.5f || p.y + t->h > d.h / ratio + 0.5f)) continue;
        // Text shrunk by an animation is left out, so it does not lower the smallest size
        // recorded. Zero means that none has been recorded yet.
        if (s >= 0.999f) {
            const float shown = static_cast<float>(p.pixelSize) * ratio;
            if (_smallestText == 0 || shown < _smallestText) _smallestText = shown;
        }
        // The colour is in the raster: only the alpha is applied at drawing.
        const Color alpha{1, 1, 1, p.style.color.a};
        if (ratio == 1) {  // at rest: pixel for pixel, as rasterised
            CopyExact(*t, alpha, {static_cast<int>(std::lround(d.x + p.x)), static_cast<int>(std::lround(d.y + p.y)), t->w, t->h});
            continue;
        }
        CopyScaled(*t, alpha, {0, 0, t->w, t->h}, {d.x + p.x * ratio, d.y + p.y * ratio, t->w * ratio, t->h * ratio});
    }
    return end;
}

void WidgetLooks::DrawSlider(const Engine::Slider& slider, const SDL_FRect& d) {
    const float v = std::clamp(slider.NormalizedValue(), 0.0f, 1.0f);
    // A slider with a fill image shows the value through that image.
    if (!slider.fillImage && v > 0) Fill({d.x, d.y, d.w * v, d.h}, kSliderFill);
    if (slider.interactable && !slider.handle) {  // a handle part is drawn as itself
        const float hs = d.h * 1.4f;
        // The handle is a square 1.4 times the bar's height, centred on the value: for a 200x20
        // bar at half it spans 86 to 114. At either end, half of it reaches past the bar.
        Fill({d.x + d.w * v - hs / 2, d.y + d.h / 2 - hs / 2, hs, hs}, Color::White());
    }
}

void WidgetLooks::DrawToggle(const Engine::Toggle& toggle, const SDL_FRect& d, const Color& tint) {
    const bool on = toggle.IsOn();
    const float inset = std::min(d.w, d.h) * 0.15f;
    // The shape decides the look: a wide box is a switch with a sliding knob, others are a check
    // box. At 60x30 the inset is 4.5 and the knob 21, placed at 34.5 when on and 4.5 when off.
    if (d.w >= d.h * 1.5f) {
        const float k = d.h - 2 * inset;
        const float x = on ? d.x + d.w - inset - k : d.x + inset;
        Fill({x, d.y + inset, k, k}, (on ? kSwitchOn : kSwitchOff) * tint);
    } else if (on) {
        Fill({d.x + inset, d.y + inset, d.w - 2 * inset, d.h - 2 * inset}, kSwitchOn * tint);
    }
}

}  // namespace Velmora::Platform::Sdl

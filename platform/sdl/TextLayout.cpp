// Text layout: words are kept whole; a word wider than the box shrinks the whole text until it
// fits, and only a word too long even at the smallest readable size is broken between characters.
#include "platform/sdl/TextLayout.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

namespace Velmora::Platform::Sdl {
namespace {
// Turns styled runs into positioned pieces of text, all measured in output pixels. LayOutText
// picks the pixels per unit and calls LayOutAt, which has Split cut the runs into words, spaces
// and newlines and passes them to LayOutItems to fill lines and place the pieces. Every width
// comes from Measure at one fixed scale and is stored in the segments, so a change of scale needs
// a new Measure and a new Split. LayOutText may repeat the whole chain at smaller scales.
struct Seg {
    std::string text;
    TextStyle style;
    int px = 0;
    float w = 0;
    bool space = false;
};

// A newline's single segment has empty text; its style gives the height of the line it opens if
// that stays empty.
struct Item {
    enum Kind { Word, Space, Newline } kind;
    std::vector<Seg> segs;  // a word may mix styles; a space or a newline has one
};

// Bytes in the UTF-8 sequence that starts with c (1 for a stray byte).
size_t SequenceLength(unsigned char c) {
    // 0xE2 falls through to the next test and gives 3, while 0xFF fails both ranges and gives 1.
    // Continuation bytes also give 1, so a caller always moves forward.
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2) return 2;
    return 1;
}

class Measure {
public:
    // The small subtraction keeps rounding noise from adding a pixel: 9.0004 gives 9, but 9.2
    // gives 10.
    Measure(Fonts& fonts, float ppu, float minPixels) : _fonts(fonts), _ppu(ppu), _min(static_cast<int>(std::ceil(minPixels - 1e-3f))) {}
    int Pixels(const TextStyle& s) const {
        // The minimum is applied before the cap: size 28 at 0.25 pixels per unit is 7, raised to 9
        // if that is the minimum.
        return std::clamp(std::max(static_cast<int>(std::lround(s.size * _ppu)), _min), 1, Fonts::kMaxPixelSize);
    }
    TTF_Font* Font(const TextStyle& s) const { return _fonts.Get(s.bold, Pixels(s)); }
    float Width(const std::string& text, const TextStyle& s) const {
        TTF_Font* f = Font(s);
        int w = 0, h = 0;
        // A missing font or a failed measurement counts as zero width, so layout goes on.
        if (!f || text.empty() || TTF_SizeUTF8(f, text.c_str(), &w, &h) != 0) return 0;
        return static_cast<float>(w);
    }
    float LineSkip(const TextStyle& s) const {
        TTF_Font* f = Font(s);
        // The larger of the two, so that a font whose line skip is less than its height does not
        // make lines overlap.
        return f ? static_cast<float>(std::max(TTF_FontLineSkip(f), TTF_FontHeight(f))) : 0;
    }
    float Ascent(const TextStyle& s) const {
        TTF_Font* f = Font(s);
        return f ? static_cast<float>(TTF_FontAscent(f)) : 0;
    }
    Seg Make(std::string text, const TextStyle& s, bool space) const {
        Seg seg{std::move(text), s, Pixels(s), 0, space};
        // Measures seg.text because the parameter has been moved from.
        seg.w = Width(seg.text, s);
        return seg;
    }

private:
    Fonts& _fonts;
    float _ppu;
    int _min;
};

std::vector<Item> Split(const std::vector<TextRun>& runs, const Measure& m) {
    std::vector<Item> items;
    // Kept across runs, so a bold "ab" followed by a plain "cd" becomes one word of two segments
    // that cannot wrap between them.
    bool inWord = false;
    for (const TextRun& run : runs) {
        size_t i = 0;
        while (i < run.text.size()) {
            const char c = run.text[i];
            // Dropped without ending the word, so "\r\n" counts as one newline.
            if (c == '\r') {
                ++i;
            } else if (c == '\n') {
                items.push_back({Item::Newline, {m.Make("", run.style, false)}});
                inWord = false;
                ++i;
            } else if (c == ' ' || c == '\t') {
                size_t j = i;
                while (j < run.text.size() && (run.text[j] == ' ' || run.text[j] == '\t')) ++j;
                // Each tab becomes one space. Blanks that cross a change of style give one item
                // per run.
                items.push_back({Item::Space, {m.Make(std::string(j - i, ' '), run.style, true)}});
                inWord = false;
                i = j;
            } else {
                size_t j = i;
                while (j < run.text.size() && run.text[j] != ' ' && run.text[j] != '\t' && run.text[j] != '\n' && run.text[j] != '\r') ++j;
                Seg seg = m.Make(run.text.substr(i, j - i), run.style, false);
                if (inWord) items.back().segs.push_back(std::move(seg));  // a word across style changes
                else items.push_back({Item::Word, {std::move(seg)}});
                inWord = true;
                i = j;
            }
        }
    }
    return items;
}

float WidestWord(const std::vector<Item>& items) {
    // Sums all segments of a word, since a word of mixed styles has to fit as a whole.
    float widest = 0;
    for (const Item& item : items) {
        if (item.kind != Item::Word) continue;
        float w = 0;
        for (const Seg& s : item.segs) w += s.w;
        widest = std::max(widest, w);
    }
    return widest;
}

// Shrinking stops here: below half its size, or below this many pixels, a text is no longer
// comfortably read, and breaking the word is the lesser harm.
constexpr float kSmallestShrink = 0.5f;
constexpr float kSmallestPixels = 9.0f;

TextLayoutResult LayOutItems(const std::vector<Item>& items, const std::vector<TextRun>& runs, const TextBox& box, const Measure& m);
}  // namespace

namespace {
TextLayoutResult LayOutAt(const std::vector<TextRun>& runs, const TextBox& box, Fonts& fonts, float ppu) {
    std::vector<Item> items = Split(runs, Measure(fonts, ppu, box.minPixels));
    if (box.wrap && box.width > 0) {
        // Needs at least one run, which LayOutText makes sure of.
        float smallestSize = runs.front().style.size;
        for (const TextRun& r : runs) smallestSize = std::min(smallestSize, r.style.size);
        const float smallest = std::max(kSmallestPixels, box.minPixels);
        // At 1 pixel per unit and no larger minimum, size 28 gives max(0.5, 9/28) = 0.5, while
        // size 12 gives 9/12 = 0.75. The smallest run decides for the whole text. A floor already
        // above the current scale means no shrinking at all.
        const float floor = std::max(box.pixelsPerUnit * kSmallestShrink, smallestSize > 0 ? smallest / smallestSize : 0.0f);
        // Glyph widths do not scale exactly with the size (hinting, whole pixels): a few rounds.
        for (int round = 0; round < 6; ++round) {
            const float widest = WidestWord(items);
            if (widest <= box.width || ppu <= floor) break;
            // A word of 200 in a box of 150 takes the scale from 1 to 0.735; the extra 2% makes it
            // likelier that the next round fits.
            ppu = std::max(floor, ppu * box.width / widest * 0.98f);
            items = Split(runs, Measure(fonts, ppu, box.minPixels));
        }
    }
    return LayOutItems(items, runs, box, Measure(fonts, ppu, box.minPixels));
}
}  // namespace

TextLayoutResult LayOutText(const std::vector<TextRun>& runs, const TextBox& box, Fonts& fonts) {
    // The empty check also protects the runs.front() calls further down.
    if (!fonts.Available() || runs.empty()) return {};
    float ppu = box.pixelsPerUnit;
    TextLayoutResult result = LayOutAt(runs, box, fonts, ppu);
    // Enlarged past its design, a text that no longer fits its box gives back some of the gain.
    for (int round = 0; round < 6 && box.fitDownTo > 0 && ppu > box.fitDownTo; ++round) {
        const float wide = result.width > box.width + 0.5f && box.width > 0 ? box.width / result.width : 1;
        // The square root is used because smaller text has lower lines and also fits more on each,
        // so wrapped height falls faster than the scale. A height of 144 in a box of 100 gives
        // 0.83.
        const float tall = result.height > box.height + 0.5f && box.height > 0 ? std::sqrt(box.height / result.height) : 1;
        if (wide >= 1 && tall >= 1) break;
        // Here ppu is the scale asked for; LayOutAt may have shrunk its own copy further for a
        // wide word.
        ppu = std::max(box.fitDownTo, ppu * std::min(wide, tall) * 0.98f);
        result = LayOutAt(runs, box, fonts, ppu);
    }
    return result;
}

namespace {
TextLayoutResult LayOutItems(const std::vector<Item>& items, const std::vector<TextRun>& runs, const TextBox& box, const Measure& m) {
    TextLayoutResult result;

    struct Line {
        std::vector<Seg> segs;
        float width = 0;
        TextStyle emptyStyle;  // sets the height of a line with nothing on it
    };
    std::vector<Line> lines(1);
    lines.back().emptyStyle = runs.front().style;
    // Closes the current line and opens the next. Trailing spaces go, with their width, so they do
    // not shift centred or right-aligned text.
    auto newLine = [&](TextStyle style) {  // by value: it may name a line that moves
        Line& l = lines.back();
        while (!l.segs.empty() && l.segs.back().space) {
            l.width -= l.segs.back().w;
            l.segs.pop_back();
        }
        lines.emplace_back();
        lines.back().emptyStyle = style;
    };
    bool wrapped = false;  // the current line began at a wrap: it drops leading spaces
    auto put = [&](Seg seg) {
        lines.back().width += seg.w;
        lines.back().segs.push_back(std::move(seg));
    };

    for (const Item& item : items) {
        if (item.kind == Item::Newline) {
            newLine(item.segs[0].style);
            wrapped = false;
            continue;
        }
        if (item.kind == Item::Space) {
            // Spaces at the start of the text or after a newline stay as indentation.
            if (!(wrapped && lines.back().segs.empty())) put(item.segs[0]);
            continue;
        }
        float ww = 0;
        for (const Seg& s : item.segs) ww += s.w;
        // An empty line is never wrapped away, so an overlong word does not leave a blank line
        // before it.
        if (box.wrap && !lines.back().segs.empty() && lines.back().width + ww > box.width) {
            newLine(item.segs[0].style);
            wrapped = true;
        }
        if (!box.wrap || lines.back().width + ww <= box.width) {
            for (const Seg& s : item.segs) put(s);
            continue;
        }
        // Wider than the whole box: break between characters.
        for (const Seg& s : item.segs) {
            size_t start = 0;
            while (start < s.text.size()) {
                size_t end = start;
                std::string fitting;
                float fitWidth = 0;
                while (end < s.text.size()) {
                    const size_t next = std::min(s.text.size(), end + SequenceLength(static_cast<unsigned char>(s.text[end])));
                    // Measured from the start of the chunk each time, because kerning can make the
                    // whole differ from the sum of its characters.
                    std::string candidate = s.text.substr(start, next - start);
                    const float w = m.Width(candidate, s.style);
                    // An empty line takes its first character even if that is wider than the box;
                    // otherwise the loop would never advance.
                    if (lines.back().width + w > box.width && !(fitting.empty() && lines.back().segs.empty())) break;
                    fitting = std::move(candidate);
                    fitWidth = w;
                    end = next;
                }
                // Happens when an earlier segment of the word has filled the line: start stays put
                // and the same text is tried again on a new line.
                if (fitting.empty()) {
                    newLine(s.style);
                    wrapped = true;
                    continue;
                }
                put({fitting, s.style, s.px, fitWidth, false});
                start = end;
                // After the last chunk the line stays open, so the next segment or word continues
                // on it.
                if (start < s.text.size()) {
                    newLine(s.style);
                    wrapped = true;
                }
            }
        }
    }
    // Called only for its trimming of the last line; the empty line it adds is removed at once.
    newLine(lines.back().emptyStyle);
    lines.pop_back();

    // Merge neighbours of one style into pieces and place the lines.
    float total = 0;
    std::vector<float> heights, ascents;
    for (const Line& l : lines) {
        float h = 0, a = 0;
        if (l.segs.empty()) {
            h = m.LineSkip(l.emptyStyle);
            a = m.Ascent(l.emptyStyle);
        }
        for (const Seg& s : l.segs) {
            h = std::max(h, m.LineSkip(s.style));
            a = std::max(a, m.Ascent(s.style));
        }
        heights.push_back(h);
        ascents.push_back(a);
        total += h;
    }
    // Alignment counts row by row, three columns each: 5 is row 1, column 2, the middle row at the
    // right. With a total of 60 in a height of 100, the middle row starts at y = 20.
    const int row = static_cast<int>(box.alignment) / 3, col = static_cast<int>(box.alignment) % 3;
    float y = row == 0 ? 0 : row == 1 ? (box.height - total) / 2 : box.height - total;
    result.height = total;
    for (size_t li = 0; li < lines.size(); ++li) {
        std::vector<TextPiece> pieces;
        for (const Seg& s : lines[li].segs) {
            if (!pieces.empty() && pieces.back().style == s.style) pieces.back().text += s.text;
            else pieces.push_back({s.text, s.style, s.px});
        }
        float width = 0;
        for (TextPiece& p : pieces) {
            // Measured again, since merged text may differ in width from its parts.
            p.w = m.Width(p.text, p.style);
            TTF_Font* f = m.Font(p.style);
            p.h = f ? static_cast<float>(TTF_FontHeight(f)) : 0;
            p.x = width;
            // Puts all pieces of a line on one baseline: with a line ascent of 30, a piece of
            // ascent 20 moves down by 10.
            p.y = y + ascents[li] - m.Ascent(p.style);
            width += p.w;
        }
        // Known only once the line's full width is; negative for centred or right-aligned text
        // wider than the box.
        const float x0 = col == 0 ? 0 : col == 1 ? (box.width - width) / 2 : box.width - width;
        for (TextPiece& p : pieces) {
            p.x += x0;
            result.pieces.push_back(std::move(p));
        }
        result.width = std::max(result.width, width);
        y += heights[li];
    }
    result.lines = static_cast<int>(lines.size());
    return result;
}
}  // namespace

}  // namespace Velmora::Platform::Sdl

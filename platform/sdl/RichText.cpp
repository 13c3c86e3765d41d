// Rich-text markup: tokens, tag matching, and the runs of text between them.
#include "platform/sdl/RichText.h"

#include <algorithm>
#include "engine/Compat.h"  // <charconv>, floating-point from_chars
#include <cmath>
#include <utility>

namespace Velmora::Platform::Sdl {
namespace {
// Turns marked-up text into runs that each carry one style. Tokenize cuts the markup into literals
// and the tags ParseTag accepts; ParseRichText then pairs opening and closing tags, and walks the
// tokens once more with a stack of styles to build the runs. A tag that is malformed, unknown or
// unpaired stays in the text as written, so nothing is dropped and no error is raised. Tokens are
// views into the markup, which must stay alive during the parse, while the runs own copies of
// their text.
enum class TagKind { Bold, Size, Color };

struct Token {
    enum Type { Literal, Open, Close } type = Literal;
    std::string_view text;  // the literal text, or the whole tag as written
    TagKind kind = TagKind::Bold;
    float size = 0;
    bool sizeIsPercent = false;
    Engine::Color color;
    bool matched = false;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Unquote(std::string_view v) {
    // The length check keeps a lone quote from counting as both ends of a pair. Unmatched quotes
    // stay, and the value then fails to parse.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
    return v;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a positive number with an optional percent sign: "150%" gives 150 with percent set, "20"
// gives 20 without. Signed values are refused, as is anything left after the number, such as
// "12px".
std::optional<float> ParseSize(std::string_view v, bool& percent) {
    percent = !v.empty() && v.back() == '%';
    if (percent) v.remove_suffix(1);
    if (v.empty() || v.front() == '+' || v.front() == '-') return std::nullopt;
    float n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // from_chars also accepts "inf" and "nan", which would pass as sizes without the isfinite
    // test.
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(n) || n <= 0) return std::nullopt;
    return n;
}

// The tag between '<' and '>' (exclusive), or nullopt if it is not one of ours.
std::optional<Token> ParseTag(std::string_view inner, std::string_view whole) {
    Token t;
    t.text = whole;
    if (!inner.empty() && inner.front() == '/') {
        const std::string_view name = inner.substr(1);
        t.type = Token::Close;
        if (EqualsNoCase(name, "b")) t.kind = TagKind::Bold;
        else if (EqualsNoCase(name, "size")) t.kind = TagKind::Size;
        else if (EqualsNoCase(name, "color")) t.kind = TagKind::Color;
        else return std::nullopt;
        return t;
    }
    t.type = Token::Open;
    if (EqualsNoCase(inner, "b")) {
        t.kind = TagKind::Bold;
        return t;
    }
    const size_t eq = inner.find('=');
    // An opening size or colour tag without a value is no tag, so "<size>" remains text.
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = inner.substr(0, eq);
    const std::string_view value = Unquote(inner.substr(eq + 1));
    if (EqualsNoCase(name, "size")) {
        auto n = ParseSize(value, t.sizeIsPercent);
        if (!n) return std::nullopt;
        t.kind = TagKind::Size;
        t.size = *n;
        return t;
    }
    if (EqualsNoCase(name, "color")) {
        auto c = ParseMarkupColor(value);
        if (!c) return std::nullopt;
        t.kind = TagKind::Color;
        t.color = *c;
        return t;
    }
    return std::nullopt;
}

// Text gathers from literalStart until a real tag ends it. In "a<i>b<b>", "<i>" is not recognised
// and flushes nothing, so the result is the literal "a<i>b" followed by the opening "<b>".
std::vector<Token> Tokenize(std::string_view s) {
    std::vector<Token> out;
    size_t literalStart = 0, i = 0;
    auto flushLiteral = [&](size_t end) {
        if (end > literalStart) out.push_back({Token::Literal, s.substr(literalStart, end - literalStart)});
    };
    while (i < s.size()) {
        if (s[i] != '<') {
            ++i;
            continue;
        }
        const size_t close = s.find('>', i + 1);
        if (close == std::string_view::npos) break;  // no tag can start here or later
        const std::string_view inner = s.substr(i + 1, close - i - 1);
        if (inner.find('<') != std::string_view::npos) {  // "<a <b>": the first '<' is text
            ++i;
            continue;
        }
        if (auto tag = ParseTag(inner, s.substr(i, close - i + 1))) {
            flushLiteral(i);
            out.push_back(*tag);
            literalStart = close + 1;
        }
        i = close + 1;
    }
    flushLiteral(s.size());
    return out;
}
}  // namespace

std::optional<Engine::Color> ParseMarkupColor(std::string_view v) {
    if (!v.empty() && v.front() == '#') {
        const std::string_view hex = v.substr(1);
        if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
        // Alpha starts at 255, so six digits give an opaque colour; eight set it too: "#FF800040"
        // becomes 255, 128, 0, 64.
        int bytes[4] = {0, 0, 0, 255};
        for (size_t k = 0; k < hex.size(); k += 2) {
            const int hi = HexDigit(hex[k]), lo = HexDigit(hex[k + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            bytes[k / 2] = hi * 16 + lo;
        }
        return Engine::Color::Rgb(bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    // The usual web names, as the markup of other engines knows them.
    static constexpr std::pair<std::string_view, unsigned> kNames[] = {
        {"aqua", 0x00FFFF},     {"black", 0x000000},  {"blue", 0x0000FF},   {"brown", 0xA52A2A},
        {"cyan", 0x00FFFF},     {"darkblue", 0x0000A0}, {"fuchsia", 0xFF00FF}, {"green", 0x008000},
        {"grey", 0x808080},     {"gray", 0x808080},   {"lightblue", 0xADD8E6}, {"lime", 0x00FF00},
        {"magenta", 0xFF00FF},  {"maroon", 0x800000}, {"navy", 0x000080},   {"olive", 0x808000},
        {"orange", 0xFFA500},   {"purple", 0x800080}, {"red", 0xFF0000},    {"silver", 0xC0C0C0},
        {"teal", 0x008080},     {"white", 0xFFFFFF},  {"yellow", 0xFFFF00},
    };
    for (const auto& [name, rgb] : kNames)
        if (EqualsNoCase(v, name)) return Engine::Color::Rgb(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
    return std::nullopt;
}

// Pairing has to finish before any run is made, because whether an opening tag counts depends on a
// closing tag further on.
std::vector<TextRun> ParseRichText(std::string_view markup, const TextStyle& base) {
    std::vector<Token> tokens = Tokenize(markup);
    // Pair tags strictly by nesting; whatever stays unpaired is text.
    std::vector<size_t> open;
    for (size_t k = 0; k < tokens.size(); ++k) {
        Token& t = tokens[k];
        if (t.type == Token::Open) {
            open.push_back(k);
        } else if (t.type == Token::Close && !open.empty() && tokens[open.back()].kind == t.kind) {
            tokens[open.back()].matched = true;
            t.matched = true;
            open.pop_back();
        }
    }

    std::vector<TextRun> runs;
    // The base style at the bottom is never popped: each matched closing tag removes what its own
    // opening tag pushed, so back() is valid throughout.
    std::vector<TextStyle> styles{base};
    auto append = [&](std::string_view text) {
        if (text.empty()) return;
        // Text next to a run of equal style joins it, so a tag kept as text, or one that changes
        // nothing, does not split a run.
        if (!runs.empty() && runs.back().style == styles.back()) runs.back().text.append(text);
        else runs.push_back({std::string(text), styles.back()});
    };
    for (const Token& t : tokens) {
        if (t.type == Token::Literal || !t.matched) {
            append(t.text);
        } else if (t.type == Token::Open) {
            TextStyle s = styles.back();
            switch (t.kind) {
                case TagKind::Bold: s.bold = true; break;
                // A percentage is of the enclosing size, so nested ones multiply: 50% inside 50%
                // of 40 gives 10. The cap applies to the result of either form.
                case TagKind::Size: s.size = std::min(kMaxMarkupSize, t.sizeIsPercent ? s.size * t.size / 100 : t.size); break;
                case TagKind::Color:  // the text's own alpha still applies, so whole texts can fade
                    s.color = t.color;
                    // Multiplied by the base's alpha rather than the enclosing style's, so nested
                    // colours do not fade further: with a base of 0.5, an opaque colour comes out
                    // at 0.5 at any depth.
                    s.color.a *= base.color.a;
                    break;
            }
            styles.push_back(s);
        } else {
            styles.pop_back();
        }
    }
    return runs;
}

}  // namespace Velmora::Platform::Sdl

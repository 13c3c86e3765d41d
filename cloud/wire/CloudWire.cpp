// The wire format's encodings and conversions.
#include "cloud/wire/CloudWire.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace Velmora::CloudWire {
namespace {
// Checks text that crosses the wire, converts bytes and records to their wire form and back, and
// maps HTTP statuses to the game's own results. The functions share only constants, so they need
// no order of calls, but several are halves of a pair and must change together: Base64Encode with
// Base64Decode, each ToJson with its reader, StrategyName with StrategyFromName. Tokens follow one
// path: NewToken makes lowercase hexadecimal through Hex, BearerToken accepts exactly that form
// from a header, and TokenHash digests it. Checks report bad input through their return value; a
// failing crypto call or a JSON body of the wrong form throws.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The high half of each byte comes first, so 0x4f gives "4f". The digits must stay lowercase,
// because BearerToken refuses A to F.
std::string Hex(const unsigned char* p, size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

// The inverse of kAlphabet: the offsets 26 and 52 are where its lowercase letters and digits
// begin. '=' gives -1 like any foreign character, which is how Base64Decode refuses misplaced
// padding.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

// Explicit ASCII ranges keep the answer independent of the locale and refuse every byte of a
// multi-byte character. Both cases pass here; CanonicalPlayerName folds them.
bool ValidPlayerName(const std::string& p) {
    return !p.empty() && p.size() <= 64 && std::all_of(p.begin(), p.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    });
}

// NewIdempotencyKey's 32 digits fit these bounds. Unlike a player name, a key may not hold a dot.
bool ValidIdempotencyKey(const std::string& k) {
    return k.size() >= 16 && k.size() <= 64 && std::all_of(k.begin(), k.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Only ASCII capitals change and the length stays the same, so a name that passed ValidPlayerName
// still passes afterwards. The function itself checks nothing.
std::string CanonicalPlayerName(const std::string& p) {
    std::string out = p;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {
// The code points of a UTF-8 text; false when it is not well-formed UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included).
template <class Fn>
bool ForEachCodePoint(const std::string& s, Fn&& fn) {
    // The step is the length of the character just read, so i always stands on a lead byte. An
    // empty text returns true without calling fn.
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        size_t n = 0;
        // The lead byte tells the length, and the mask keeps its payload bits. Starting at 0xc2
        // shuts out the two-byte overlong forms, since 0xc2 is the first lead that reaches 0x80;
        // line breaks in the ranges also refuse stray continuation bytes.
        if (b < 0x80) cp = b, n = 1;
        else if (b >= 0xc2 && b <= 0xdf) cp = b & 0x1f, n = 2;
        else if (b >= 0xe0 && b <= 0xef) cp = b & 0x0f, n = 3;
        else if (b >= 0xf0 && b <= 0xf4) cp = b & 0x07, n = 4;
        else return false;
        // Must come before the continuation bytes are read, or a character cut off at the end
        // would be read past the text.
        if (i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3f);
        }
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, ED A0 80 to the
        // surrogate 0xd800, and F4 90 80 80 to 0x110000.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        // A refusal by fn ends the walk with the same false as malformed text, so callers cannot
        // tell the two apart.
        if (!fn(cp)) return false;
        i += n;
    }
    return true;
}

// Control characters, and the format characters that do not show: soft hyphen, Arabic and
// Syriac marks, zero-width spaces and joiners, direction marks, embeddings, overrides and
// isolates, invisible operators, the byte-order mark, interlinear annotations and tags.
bool Invisible(uint32_t cp) {
    // Line feed and the separators U+2028 and U+2029 count too, so a text checked with this stays
    // on one line. The ordinary space and the no-break space 0xa0 pass.
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0xad || (cp >= 0x600 && cp <= 0x605) || cp == 0x61c ||
           cp == 0x6dd || cp == 0x70f || cp == 0x180e || (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x2028 && cp <= 0x202e) ||
           (cp >= 0x2060 && cp <= 0x206f) || cp == 0xfeff || (cp >= 0xfff9 && cp <= 0xfffb) || cp == 0x110bd ||
           (cp >= 0x1d173 && cp <= 0x1d17a) || cp == 0xe0001 || (cp >= 0xe0020 && cp <= 0xe007f);
}
}  // namespace

// The limit is in bytes, so a name of four-byte characters holds at most 25. Refusing the
// zero-width joiner also refuses emoji built with it.
bool ValidSnapshotName(const std::string& n) {
    if (n.empty() || n.size() > 100) return false;
    return ForEachCodePoint(n, [](uint32_t cp) { return !Invisible(cp); });
}

// An empty text passes, and a line feed does not.
bool PlainText(const std::string& text) {
    return ForEachCodePoint(text, [](uint32_t cp) { return cp == '\t' || !Invisible(cp); });
}

// One pass with no parsing and no recursion, so deep nesting costs no stack here. It judges only
// these limits; whether the JSON is well formed is left to the parser.
std::optional<std::string> JsonShapeFault(std::string_view text) {
    int depth = 0;
    size_t values = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '"') {
                inString = false;
            } else if (c == '\\' && i + 1 < text.size()) {
                if (text.compare(i + 1, 5, "u0000") == 0) return "a text in the body holds the NUL character";
                ++i;  // the escaped character, a quote or a backslash among them
            }
            // Brackets and commas inside a string are content and must not reach the counting
            // below.
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                // Depth is raised before the test, so eight nested levels pass and the ninth
                // opening bracket is refused.
                if (++depth > kMaxJsonDepth) return "the body's JSON is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
                [[fallthrough]];
            case ',':
                // An opening bracket stands for its first element and each comma for one more:
                // [1,2,3] counts 3. An empty container still counts 1, and a nested one adds its
                // own bracket.
                if (++values > kMaxJsonValues) return "the body's JSON has more than " + std::to_string(kMaxJsonValues) + " values";
                break;
            case ']':
            case '}': --depth; break;
            default: break;
        }
    }
    return std::nullopt;
}

// An empty text gives 0, which differs from the empty optional for malformed UTF-8.
std::optional<size_t> CodePoints(const std::string& text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The count of leading one bits gives the length; 0 marks a stray continuation byte or a
        // lead that UTF-8 lacks.
        const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return std::nullopt;
        // The shift builds the payload mask: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // kSmallest is indexed by length: C0 80 has length 2 but value 0, below 0x80, so it is
        // refused.
        if (cp < kSmallest[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
        i += n;
    }
    return count;
}

std::string Base64Encode(const std::vector<uint8_t>& data) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One or two bytes are left over, and zero bits fill the group. The single byte 0x4D gives the
    // sextets 19 and 16, so the text is "TQ==".
    if (const size_t rest = data.size() - i; rest > 0) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// An empty text decodes to an empty vector, not to nothing. Line breaks and spaces are refused, as
// Sextet does not know them.
std::optional<std::vector<uint8_t>> Base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is counted in the last group only; an '=' in an earlier one reaches Sextet and
        // fails.
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        // With a pad of 1 the '=' must be the fourth character; this catches a group such as
        // "TQ=A".
        if (pad == 1 && text[i + 2] == '=') return std::nullopt;
        int s[4];
        for (int k = 0; k < 4 - pad; ++k)
            if ((s[k] = Sextet(text[i + static_cast<size_t>(k)])) < 0) return std::nullopt;
        for (int k = 4 - pad; k < 4; ++k) s[k] = 0;
        // "TQ==" gives 0x4D0000 and passes the next test; "TR==" gives 0x4D1000, whose leftover
        // bits refuse it, though it would yield the same byte.
        const uint32_t v = (uint32_t(s[0]) << 18) | (uint32_t(s[1]) << 12) | (uint32_t(s[2]) << 6) | uint32_t(s[3]);
        // Bits below the last byte must be zero, so every content has one text.
        if ((pad == 1 && (v & 0xff)) || (pad == 2 && (v & 0xffff))) return std::nullopt;
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

std::string NewToken() {
    unsigned char bytes[kTokenBytes];
    // RAND_bytes reports success only with 1. Throwing keeps an unfilled buffer from becoming a
    // token.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("the random source failed");
    return Hex(bytes, sizeof bytes);
}

std::string NewIdempotencyKey() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("the random source failed");
    return Hex(bytes, sizeof bytes);
}

// Hashes the hexadecimal text as given, not the bytes it stands for, so the spelling must match
// exactly.
std::string TokenHash(const std::string& token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(token.data(), token.size(), digest, &n, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return Hex(digest, n);
}

std::string BearerToken(const std::string& header) {
    constexpr std::string_view prefix = "Bearer ";
    // The whole value must be 71 characters, 7 of prefix and 64 of token, so extra spaces fail.
    // The prefix is compared with case.
    if (header.size() != prefix.size() + kTokenBytes * 2 || header.compare(0, prefix.size(), prefix) != 0) return "";
    std::string token = header.substr(prefix.size());
    const bool hex = std::all_of(token.begin(), token.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    return hex ? token : "";
}

// Every value other than UseLongestPlaytime gets the second name, so a further strategy needs its
// own branch here and in StrategyFromName.
const char* StrategyName(Engine::ConflictResolutionStrategy s) {
    return s == Engine::ConflictResolutionStrategy::UseLongestPlaytime ? "longestPlaytime" : "mostRecentlySaved";
}

// The match is exact and there is no default: an unknown name gives nothing, and the caller
// decides.
std::optional<Engine::ConflictResolutionStrategy> StrategyFromName(const std::string& n) {
    if (n == "longestPlaytime") return Engine::ConflictResolutionStrategy::UseLongestPlaytime;
    if (n == "mostRecentlySaved") return Engine::ConflictResolutionStrategy::UseMostRecentlySaved;
    return std::nullopt;
}

// Played time travels as whole ticks, so MetadataFromJson rebuilds the same TimeSpan without
// rounding.
nlohmann::json ToJson(const Engine::SavedGameMetadata& m) {
    return {{"name", m.Filename},          {"description", m.Description}, {"playedTicks", m.TotalTimePlayed.Ticks()},
            {"version", m.Version},         {"modifiedMs", m.LastModifiedUnixMs}, {"length", m.Length}};
}

// at() throws on a missing key and get on an incompatible type, so no field silently keeps its
// default. Extra keys are ignored.
Engine::SavedGameMetadata MetadataFromJson(const nlohmann::json& j) {
    Engine::SavedGameMetadata m;
    m.Filename = j.at("name").get<std::string>();
    m.Description = j.at("description").get<std::string>();
    m.TotalTimePlayed = Engine::TimeSpan(j.at("playedTicks").get<int64_t>());
    m.Version = j.at("version").get<int64_t>();
    m.LastModifiedUnixMs = j.at("modifiedMs").get<int64_t>();
    m.Length = j.at("length").get<int64_t>();
    return m;
}

// Id and Size travel as "version" and "length", the keys the metadata form uses as well.
nlohmann::json ToJson(const VersionInfo& v) {
    return {{"version", v.Id},         {"parent", v.Parent},   {"playedTicks", v.PlayedTicks},
            {"modifiedMs", v.ModifiedUnixMs}, {"length", v.Size}, {"current", v.Current},
            {"pending", v.Pending},    {"description", v.Description}, {"note", v.Note}};
}

// All nine keys are required, as in MetadataFromJson: a sender that leaves out even an empty note
// makes this throw.
VersionInfo VersionFromJson(const nlohmann::json& j) {
    VersionInfo v;
    v.Id = j.at("version").get<int64_t>();
    v.Parent = j.at("parent").get<int64_t>();
    v.PlayedTicks = j.at("playedTicks").get<int64_t>();
    v.ModifiedUnixMs = j.at("modifiedMs").get<int64_t>();
    v.Size = j.at("length").get<int64_t>();
    v.Current = j.at("current").get<bool>();
    v.Pending = j.at("pending").get<bool>();
    v.Description = j.at("description").get<std::string>();
    v.Note = j.at("note").get<std::string>();
    return v;
}

// Statuses not named here, redirects and 500 among them, become InternalError. 409 counts as bad
// input, while 408 and 504 join the statuses treated as timeouts.
Engine::SavedGameRequestStatus StatusFromHttp(int httpStatus) {
    using S = Engine::SavedGameRequestStatus;
    if (httpStatus >= 200 && httpStatus < 300) return S::Success;
    switch (httpStatus) {
        case 401:
        case 403: return S::AuthenticationError;
        case 400:
        case 404:
        case 409:
        case 413: return S::BadInputError;
        case 408:
        case 429:
        case 503:
        case 504: return S::TimeoutError;
        default: return S::InternalError;
    }
}

// The inner braces make a key and value pair, so the result is an object; a single pair of braces
// would build a two-element array.
nlohmann::json ErrorBody(const std::string& text) { return {{"error", text}}; }

}  // namespace Velmora::CloudWire

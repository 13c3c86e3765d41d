// The member-by-member reader of flat JSON objects: the text's shape is walked here, each scalar
// value is handed to the JSON library on its own.
#include "engine/FlatJson.h"
#include <map>

namespace Engine {
namespace {
using Json = nlohmann::json;

class Scanner {
public:
    explicit Scanner(std::string_view text) : _t(text) {}

    void SkipSpace() {
        while (_i < _t.size() && (_t[_i] == ' ' || _t[_i] == '\t' || _t[_i] == '\n' || _t[_i] == '\r')) ++_i;
    }
    bool AtEnd() {
        SkipSpace();
        return _i >= _t.size();
    }
    char Peek() {
        SkipSpace();
        return _i < _t.size() ? _t[_i] : '\0';
    }
    bool Eat(char c) {
        if (Peek() != c) return false;
        ++_i;
        return true;
    }
    // A string from its opening quote to its closing one, escapes as written.
    std::optional<std::string_view> StringToken() {
        if (Peek() != '"') return std::nullopt;
        const size_t start = _i++;
        while (_i < _t.size()) {
            const char c = _t[_i];
            if (c == '\\') {
                _i += 2;
            } else if (c == '"') {
                ++_i;
                return _t.substr(start, _i - start);
            } else {
                ++_i;
            }
        }
        return std::nullopt;
    }
    // A list or an object, skipped to its closing bracket; false if the brackets do not match.
    bool SkipNested() {
        std::string closers;  // one a level: at most the text's length, never a recursion
        while (_i < _t.size()) {
            const char c = _t[_i];
            if (c == '"') {
                if (!StringToken()) return false;
                continue;
            }
            if (c == '[' || c == '{') {
                closers.push_back(c == '[' ? ']' : '}');
            } else if (c == ']' || c == '}') {
                if (closers.empty() || closers.back() != c) return false;
                closers.pop_back();
                if (closers.empty()) {
                    ++_i;
                    return true;
                }
            }
            ++_i;
        }
        return false;
    }
    // A number or a literal: everything up to the next separator.
    std::string_view ScalarToken() {
        SkipSpace();
        const size_t start = _i;
        while (_i < _t.size()) {
            const char c = _t[_i];
            if (c == ',' || c == '}' || c == ']' || c == ':' || c == '"' || c == '{' || c == '[' || c == ' ' ||
                c == '\t' || c == '\n' || c == '\r')
                break;
            ++_i;
        }
        return _t.substr(start, _i - start);
    }

private:
    std::string_view _t;
    size_t _i = 0;
};

FlatObject Invalid(std::string why) {
    FlatObject out;
    out.error = std::move(why);
    return out;
}
}  // namespace

FlatObject ReadFlatObject(std::string_view text) {
    Scanner s(text);
    if (s.AtEnd()) return Invalid("the file is empty");
    if (!s.Eat('{')) return Invalid("not an object");
    FlatObject out;
    if (!s.Eat('}')) {
        for (;;) {
            const auto keyToken = s.StringToken();
            if (!keyToken) return Invalid("a member without a key in quotes");
            FlatMember m;
            try {
                m.key = Json::parse(*keyToken).get<std::string>();
            } catch (const Json::exception&) {
                return Invalid("a key that is not a valid text");
            }
            if (!s.Eat(':')) return Invalid("no ':' after a key");
            const char first = s.Peek();
            if (first == '[' || first == '{') {
                if (!s.SkipNested()) return Invalid("a list or an object that does not close");
                m.problem = first == '[' ? "is a list" : "is an object";
            } else {
                std::string_view token;
                if (first == '"') {
                    const auto string = s.StringToken();
                    if (!string) return Invalid("a text that does not close");
                    token = *string;
                } else {
                    token = s.ScalarToken();
                    if (token.empty()) return Invalid("a member without a value");
                }
                try {
                    m.value = Json::parse(token);
                } catch (const Json::out_of_range&) {
                    m.problem = kNumberOutOfRange;
                } catch (const Json::exception&) {
                    m.problem = "is not a JSON value";
                }
            }
            out.members.push_back(std::move(m));
            if (s.Eat(',')) continue;
            if (s.Eat('}')) break;
            return Invalid("no ',' or '}' after a member");
        }
    }
    if (!s.AtEnd()) return Invalid("more text after the object");
    // A key given twice is not guessed at: it costs its key like a bad value, named once.
    std::map<std::string, size_t> seen;
    std::vector<FlatMember> once;
    for (FlatMember& m : out.members) {
        const auto [it, fresh] = seen.emplace(m.key, once.size());
        if (fresh) {
            once.push_back(std::move(m));
        } else {
            once[it->second].value.reset();
            once[it->second].problem = kGivenTwice;
        }
    }
    out.members = std::move(once);
    out.ok = true;
    return out;
}

}  // namespace Engine

// The path-keeping JSON walk, on the JSON library's event parser.
#include "engine/JsonScan.h"

#include <nlohmann/json.hpp>
#include <set>

namespace Engine {
namespace {
using Json = nlohmann::json;

// The parser goes on while a callback returns true; the first false ends the parse and makes
// sax_parse return false.
class Walker final : public nlohmann::json_sax<Json> {
public:
    explicit Walker(JsonScan& out) : _out(out) {}

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Open(false); }
    bool key(string_t& k) override {
        Frame& f = _frames.back();
        f.key = k;
        // The key is stored in the frame first, so Path() already ends in the repeated member. A
        // key given three times is listed twice.
        if (!f.keys.insert(k).second) _out.duplicateKeys.push_back(Path());
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(true); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // The value that failed is the one after the last complete one of a list.
        if (!_frames.empty() && _frames.back().array && _frames.back().started) ++_frames.back().index;
        // In `[1, 2, ?` the index is 1 after the 2, so the step above makes the path "[2]"; with
        // no complete element it stays "[0]".
        _out.stoppedAt = Path();
        return false;
    }

private:
    struct Frame {
        bool array = false;
        bool started = false;
        std::size_t index = 0;
        std::string key;
        std::set<std::string> keys;
    };
    // Joins each open level's current position: key "games", index 2, key "low", key "price" give
    // "games[2].low.price". An object whose key has not come yet adds nothing.
    std::string Path() const {
        std::string out;
        for (const Frame& f : _frames) {
            if (f.array) out += "[" + std::to_string(f.index) + "]";
            else if (!f.key.empty()) out += (out.empty() ? "" : ".") + f.key;
        }
        return out;
    }
    bool Value() {
        if (!_frames.empty() && _frames.back().array) {
            // The first element keeps index 0 and only later ones step it, so index always names
            // the latest element.
            if (_frames.back().started) ++_frames.back().index;
            _frames.back().started = true;
        }
        return true;
    }
    bool Open(bool array) {
        // A container is itself an element of the list around it, so it is counted before its own
        // frame is pushed.
        Value();
        if (_frames.size() >= JsonScan::kMaxDepth) {
            _out.stoppedAt = Path();
            return false;
        }
        _frames.push_back({array, false, 0, "", {}});
        return true;
    }
    bool Close() {
        _frames.pop_back();
        return true;
    }

    JsonScan& _out;
    std::vector<Frame> _frames;
};
}  // namespace

JsonScan ScanJson(std::string_view text) {
    JsonScan out;
    Walker walker(out);
    // Repeated keys are only listed; they do not make the text invalid.
    out.valid = Json::sax_parse(text, &walker);
    return out;
}

}  // namespace Engine

// The data reader: parsing with the duplicate check, the line of a member, the typed accessors.
#include "engine/DataReader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/JsonScan.h"
#include "engine/UserDirs.h"

namespace Engine {
namespace {
using Json = nlohmann::json;

// A walk over a valid JSON text noting the line where each value starts.
class LineWalk {
public:
    // Keeps only a view of the text and a reference to the map; both must outlive the walk.
    LineWalk(std::string_view text, std::map<std::string, int>& out) : _t(text), _out(out) {}
    void Run() { Value("", 0); }

private:
    bool More() const { return _i < _t.size(); }
    // The only place that counts lines. That is enough for valid JSON, where a raw newline can
    // stand only between tokens, never inside a string.
    void Space() {
        while (More() && (_t[_i] == ' ' || _t[_i] == '\t' || _t[_i] == '\r' || _t[_i] == '\n')) {
            if (_t[_i] == '\n') ++_line;
            ++_i;
        }
    }
    // Undoes the simple escapes so that a key matches its member path; the default case covers the
    // quote, the backslash and the slash.
    std::string String() {
        std::string s;
        ++_i;  // the opening quote
        while (More() && _t[_i] != '"') {
            if (_t[_i] == '\\' && _i + 1 < _t.size()) {
                const char c = _t[_i + 1];
                switch (c) {
                    case 'n': s += '\n'; break;
                    case 't': s += '\t'; break;
                    case 'r': s += '\r'; break;
                    case 'b': s += '\b'; break;
                    case 'f': s += '\f'; break;
                    // Only the backslash and the u are added here; the four digits follow as
                    // ordinary characters on the next turns of the loop.
                    case 'u': s += "\\u"; break;  // kept as written: only for finding the member
                    default: s += c; break;
                }
                // Both characters are skipped together, otherwise an escaped quote would end the
                // string early.
                _i += 2;
            } else {
                s += _t[_i++];
            }
        }
        ++_i;  // the closing quote
        return s;
    }
    // Records one value and recurses into its members, leaving _i just after it. The depth limit
    // bounds the recursion on the stack.
    void Value(const std::string& path, std::size_t depth) {
        Space();
        if (!More() || depth > JsonScan::kMaxDepth) {
            // Jumping to the end makes More() false in every caller, so the whole walk unwinds;
            // the lines noted so far stay in the map.
            _i = _t.size();
            return;
        }
        // Set after the blanks are skipped, so it is the value's line and not its key's. Plain
        // assignment lets a repeated member overwrite the earlier line.
        _out[path] = _line;
        const char c = _t[_i];
        if (c == '{') {
            ++_i;
            Space();
            if (More() && _t[_i] == '}') {
                ++_i;
                return;
            }
            while (More()) {
                Space();
                if (!More() || _t[_i] != '"') break;
                const std::string key = String();
                Space();
                if (More()) ++_i;  // the colon
                // Top-level keys get no leading dot, so the paths grow as "games", "games[2]",
                // "games[2].low".
                Value(path.empty() ? key : path + "." + key, depth + 1);
                Space();
                if (More() && _t[_i] == ',') {
                    ++_i;
                    continue;
                }
                if (More()) ++_i;  // the closing brace
                return;
            }
        } else if (c == '[') {
            ++_i;
            Space();
            if (More() && _t[_i] == ']') {
                ++_i;
                return;
            }
            for (std::size_t n = 0; More(); ++n) {
                Value(path + "[" + std::to_string(n) + "]", depth + 1);
                Space();
                if (More() && _t[_i] == ',') {
                    ++_i;
                    continue;
                }
                if (More()) ++_i;  // the closing bracket
                return;
            }
        } else if (c == '"') {
            // The text is not needed; the call only moves past the string, whose commas and
            // brackets must not be taken for structure.
            String();
        } else {
            while (More() && std::string_view(",]} \t\r\n").find(_t[_i]) == std::string_view::npos) ++_i;
        }
    }

    std::string_view _t;
    std::map<std::string, int>& _out;
    std::size_t _i = 0;
    int _line = 1;
};

int LineAtByte(std::string_view text, std::size_t byte) {
    byte = std::min(byte, text.size());
    int line = 1;
    for (std::size_t i = 0; i < byte; ++i)
        if (text[i] == '\n') ++line;
    return line;
}

std::string Join(std::span<const std::string_view> names) {
    std::string out;
    for (auto n : names) out += (out.empty() ? "" : ", ") + std::string(n);
    return out;
}
}  // namespace

std::map<std::string, int> ValueLines(std::string_view text) {
    std::map<std::string, int> out;
    LineWalk(text, out).Run();
    return out;
}

DataDocument DataDocument::Parse(std::string file, std::string text, std::string kind, std::string location) {
    DataDocument d;
    d._file = std::move(file);
    d._kind = std::move(kind);
    d._location = std::move(location);
    d._text = std::move(text);
    // Scanned before parsing because the handlers below name the member from scan.stoppedAt.
    const JsonScan scan = ScanJson(d._text);
    try {
        d._json = Json::parse(d._text);
    } catch (const Json::parse_error& e) {
        throw DataError(d._file, scan.stoppedAt, "the file is not valid JSON: " + std::string(e.what()), d._location,
                        d._kind, "", LineAtByte(d._text, e.byte > 0 ? e.byte - 1 : 0));
    } catch (const Json::exception& e) {
        // A number the library cannot hold stops the parse like a syntax error does.
        const bool range = dynamic_cast<const Json::out_of_range*>(&e) != nullptr;
        const std::string problem = range ? "the number is out of range (" + std::string(e.what()) + ")"
                                          : "the file is not valid JSON: " + std::string(e.what());
        // Only parse_error carries a byte position, so here the line is looked up through the
        // member where the scan stopped.
        throw DataError(d._file, scan.stoppedAt, problem, d._location, d._kind, "", d.LineOf(scan.stoppedAt));
    }
    // The library has accepted the text by now, so a scan that failed is put down to the nesting
    // limit.
    if (!scan.valid)
        throw DataError(d._file, scan.stoppedAt,
                        "the file nests deeper than " + std::to_string(JsonScan::kMaxDepth) + " levels", d._location,
                        d._kind, "", d.LineOf(scan.stoppedAt));
    // The library accepts repeated keys without an error, so only the scan can reveal them. The
    // first one found is reported.
    if (!scan.duplicateKeys.empty())
        throw DataError(d._file, scan.duplicateKeys.front(), "the key is given twice in one object", d._location,
                        d._kind, "", d.LineOf(scan.duplicateKeys.front()));
    return d;
}

DataDocument DataDocument::Read(std::string file, const std::optional<std::string>& path, size_t maxBytes,
                                std::string kind) {
    if (!path) throw DataError(file, "", "the file is missing", "", kind);
    std::string text;
    if (const ReadResult read = ReadFileBounded(*path, text, maxBytes); !read.Ok())
        throw DataError(file, "", "the file " + read.error, *path, kind);
    return Parse(std::move(file), std::move(text), std::move(kind), *path);
}

// The value points into this document, so keep the document alive and in place while values are in
// use.
DataValue DataDocument::Root() const { return DataValue(*this, _json, ""); }

int DataDocument::LineOf(const std::string& member) const {
    // Walks the whole text again on each call, which suits error messages but not loops over many
    // members.
    const auto lines = ValueLines(_text);
    const auto it = lines.find(member);
    return it == lines.end() ? 0 : it->second;
}

int DataDocument::NearestLineOf(std::string member) const {
    const auto lines = ValueLines(_text);
    for (;;) {
        if (const auto it = lines.find(member); it != lines.end()) return it->second;
        if (member.empty()) return 0;
        // Drops one step at a time: "games[2].low.price", "games[2].low", "games[2]", "games",
        // then "" for the top level.
        const size_t cut = member.find_last_of(".[");
        member = cut == std::string::npos ? "" : member.substr(0, cut);
    }
}

// The line is looked up by the full path while the message shows the shortened one: with hide 11,
// "objects[0].sprite" is reported as "sprite". The clamp matters because substr throws when it
// starts past the end.
void DataDocument::Fail(const std::string& member, const std::string& problem, const std::string& object,
                        size_t hide) const {
    throw DataError(_file, member.substr(std::min(hide, member.size())), problem, _location, _kind, object,
                    NearestLineOf(member));
}

// Hands the object name and the hidden prefix down, so errors deep inside still name the object
// set with Of.
DataValue DataValue::Child(const nlohmann::json& value, std::string path) const {
    DataValue v(*_doc, value, std::move(path));
    v._object = _object;
    v._hide = _hide;
    return v;
}

std::string DataValue::Member(std::string_view key) const {
    return _path.empty() ? std::string(key) : _path + "." + std::string(key);
}

DataValue DataValue::operator[](std::string_view key) const {
    if (!_value->is_object()) Fail("expected an object");
    const auto it = _value->find(key);
    // The absent member has no line of its own, so the error gives the line of the object that
    // lacks it.
    if (it == _value->end())
        throw DataError(_doc->File(), Member(key).substr(std::min(_hide, Member(key).size())), "missing",
                        _doc->Location(), _doc->Kind(), _object, Line());
    return Child(*it, Member(key));
}

// Only absence gives nullopt: a member holding null is returned as a value, and a parent that is
// not an object still throws.
std::optional<DataValue> DataValue::Find(std::string_view key) const {
    if (!_value->is_object()) Fail("expected an object");
    const auto it = _value->find(key);
    if (it == _value->end()) return std::nullopt;
    return Child(*it, Member(key));
}

const DataValue& DataValue::Keys(std::span<const std::string_view> known, std::string_view what) const {
    if (!_value->is_object()) Fail("expected an object");
    for (const auto& [key, value] : _value->items()) {
        bool ok = false;
        for (auto k : known) ok = ok || k == key;
        // Fails on the unknown key's own path, so the message and the line point at that key
        // rather than at the object around it.
        if (!ok) _doc->Fail(Member(key), "unknown key (" + std::string(what) + " has " + Join(known) + ")", _object, _hide);
    }
    return *this;
}

std::vector<DataValue> DataValue::Items() const {
    if (!_value->is_array()) Fail("expected a list");
    std::vector<DataValue> out;
    out.reserve(_value->size());
    for (size_t i = 0; i < _value->size(); ++i) out.push_back(Child((*_value)[i], _path + "[" + std::to_string(i) + "]"));
    return out;
}

std::vector<std::pair<std::string, DataValue>> DataValue::Members() const {
    if (!_value->is_object()) Fail("expected an object");
    std::vector<std::pair<std::string, DataValue>> out;
    // The library's default object is a sorted map, so members come in key order, not in the order
    // of the file.
    for (auto it = _value->begin(); it != _value->end(); ++it) out.emplace_back(it.key(), Child(*it, Member(it.key())));
    return out;
}

double DataValue::Number() const {
    if (!_value->is_number()) Fail("expected a number");
    // Whole numbers are accepted as well; those beyond 2^53 may be rounded.
    const double v = _value->get<double>();
    if (!std::isfinite(v)) Fail("expected a finite number");
    return v;
}

double DataValue::NonNegative() const {
    const double v = Number();
    if (v < 0) Fail("must not be negative");
    return v;
}

int64_t DataValue::Integer(int64_t min, int64_t max) const {
    // Goes by how the number is written: 3 is accepted, but 3.0 is stored as floating-point and
    // refused.
    if (!_value->is_number_integer()) Fail("expected a whole number");
    // Without this check a huge unsigned value would wrap: 18446744073709551615 would turn into -1
    // and could pass a range that allows it.
    const bool fits = _value->is_number_unsigned() ? _value->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX) : true;
    const int64_t v = fits ? _value->get<int64_t>() : INT64_MAX;
    if (!fits || v < min || v > max)
        Fail("must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return v;
}

bool DataValue::Bool() const {
    if (!_value->is_boolean()) Fail("expected true or false");
    return _value->get<bool>();
}

std::string DataValue::AnyText() const {
    if (!_value->is_string()) Fail("expected a text");
    return _value->get<std::string>();
}

std::string DataValue::Text() const {
    std::string s = AnyText();
    // Only the empty string is refused; a text of blanks passes.
    if (s.empty()) Fail("must not be empty");
    return s;
}

// Checks the form of the path only, not that the file exists. Any ".." part is refused, even in
// "a/../b".
std::string DataValue::AssetPath() const {
    const std::string s = Text();
    const std::filesystem::path p(s);
    if (p.is_absolute()) Fail("must be a path inside the data folder, not " + s);
    for (const auto& part : p)
        if (part == "..") Fail("must be a path inside the data folder, not " + s);
    return s;
}

}  // namespace Engine

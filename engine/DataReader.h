// The one reader of the game's data files (scenes, prefabs, animators, the asset lists,
// policies, settings): a document is valid JSON with no key given twice, and every value is
// reached through typed accessors that carry the file, the line and the member path
// ("games[2].low.price") into the DataError of any mistake.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/DataError.h"

namespace Engine {

class DataValue;

// The line (from 1) where each value of a JSON text starts, by member path in the form of
// JsonScan ("games[2].low.price"; "" for the top level). A member given twice keeps its last line.
std::map<std::string, int> ValueLines(std::string_view text);

class DataDocument {
public:
    // Throws DataError naming the file, the line and the member for a text that is not valid JSON,
    // holds a number the reader cannot keep, nests too deeply or gives a key twice in one object.
    // kind names the file in messages ("data file", "scene file", "policy file"); location is where
    // it was read from.
    static DataDocument Parse(std::string file, std::string text, std::string kind = "data file",
                              std::string location = "");
    // Reads the file found at path (nullopt: it is missing): a regular file of at most maxBytes.
    static DataDocument Read(std::string file, const std::optional<std::string>& path, size_t maxBytes,
                             std::string kind = "data file");

    const std::string& File() const { return _file; }
    const std::string& Kind() const { return _kind; }
    const std::string& Location() const { return _location; }
    const nlohmann::json& Json() const { return _json; }
    const std::string& Text() const { return _text; }
    DataValue Root() const;
    // The line where the member's value starts; 0 when the text has no such member.
    int LineOf(const std::string& member) const;
    // The line of the member or, where the text has no such member (a value the loader put
    // together from several places), of the nearest one that holds it.
    int NearestLineOf(std::string member) const;
    // object: what the value builds, for messages that name it ("object Canvas/Stream"); the
    // message names the member without its first `hide` characters (the object's own path).
    [[noreturn]] void Fail(const std::string& member, const std::string& problem, const std::string& object = "",
                           size_t hide = 0) const;

private:
    std::string _file, _kind, _location, _text;
    nlohmann::json _json;
};

// One value of a document with the way to it. The document must outlive it.
class DataValue {
public:
    DataValue(const DataDocument& doc, const nlohmann::json& value, std::string path)
        : _doc(&doc), _value(&value), _path(std::move(path)) {}

    // A member that must be there.
    DataValue operator[](std::string_view key) const;
    // A member that may be missing.
    std::optional<DataValue> Find(std::string_view key) const;
    bool Has(std::string_view key) const { return _value->is_object() && _value->contains(key); }
    // Refuses any member not in known: "unknown key (a transition has from, to, when, onClipEnd)".
    const DataValue& Keys(std::span<const std::string_view> known, std::string_view what) const;
    const DataValue& Keys(std::initializer_list<std::string_view> known, std::string_view what) const {
        return Keys(std::span<const std::string_view>(known.begin(), known.size()), what);
    }

    std::vector<DataValue> Items() const;                                 // a list
    std::vector<std::pair<std::string, DataValue>> Members() const;       // an object, in key order
    double Number() const;                                                // finite
    double NonNegative() const;
    int64_t Integer(int64_t min, int64_t max) const;                      // a whole number in range
    bool Bool() const;
    std::string Text() const;                                             // not empty
    std::string AnyText() const;                                          // may be empty
    std::string AssetPath() const;                                        // relative, inside data/
    template <class E>
    E Enum(const std::vector<std::pair<std::string, E>>& names, const std::string& what) const {
        if (!_value->is_string()) Fail("expected the name of a " + what);
        const auto s = _value->get<std::string>();
        std::string known;
        for (const auto& [name, value] : names) {
            if (name == s) return value;
            known += (known.empty() ? "" : ", ") + name;
        }
        Fail("unknown " + what + " \"" + s + "\" (known: " + known + ")");
    }

    const nlohmann::json& Json() const { return *_value; }
    const std::string& Path() const { return _path; }
    const DataDocument& Document() const { return *_doc; }
    int Line() const { return _doc->NearestLineOf(_path); }
    // Names the object the value builds in every error of it and of its members, which then name
    // their members from the object's own node (at: its path, "objects[0].children[2]").
    DataValue& Of(std::string object, std::string_view at) {
        _object = std::move(object);
        _hide = at.empty() || _path.compare(0, at.size(), at) != 0 ? 0 : at.size() + 1;
        return *this;
    }
    const std::string& Object() const { return _object; }
    [[noreturn]] void Fail(const std::string& problem) const { _doc->Fail(_path, problem, _object, _hide); }

private:
    std::string Member(std::string_view key) const;
    DataValue Child(const nlohmann::json& value, std::string path) const;

    const DataDocument* _doc;
    const nlohmann::json* _value;
    std::string _path;
    std::string _object;
    size_t _hide = 0;
};

}  // namespace Engine

// An authored file that is missing, damaged or holds a value the game cannot use.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/Printable.h"

namespace Engine {

// The message names the file and the field:
//   data file games.json (/path/games.json), field games[2].bonusType: unknown ...
//   scene file scenes/main.json, object Canvas/Stream, field ControlPanel._text: no object ...
class DataError : public std::runtime_error {
public:
    // location: where the file was read from, when it was found. kind: "data file", "scene file", ...
    DataError(std::string file, std::string field, const std::string& problem, const std::string& location = "",
              const std::string& kind = "data file", const std::string& object = "")
        : std::runtime_error(kind + " " + file + (location.empty() ? "" : " (" + location + ")") +
                             (object.empty() ? "" : ", object " + Printable(object)) +
                             (field.empty() ? "" : ", field " + Printable(field)) + ": " + Printable(problem, 400)),
          _file(std::move(file)),
          _field(std::move(field)) {}
    const std::string& File() const { return _file; }
    const std::string& Field() const { return _field; }

private:
    std::string _file, _field;
};

}  // namespace Engine

// An authored file that is missing, damaged or holds a value the game cannot use.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/Printable.h"

namespace Engine {

// The message names the file, the line and the field:
//   data file games.json (/path/games.json), line 12, field games[2].bonusType: unknown ...
//   scene file scenes/main.json, line 40, object Canvas/Stream, field ControlPanel._text: no object ...
class DataError : public std::runtime_error {
public:
    // location: where the file was read from, when it was found. kind: "data file", "scene file", ...
    // line: the line of the file the mistake is on, from 1; 0 when it is not known.
    DataError(std::string file, std::string field, const std::string& problem, const std::string& location = "",
              const std::string& kind = "data file", const std::string& object = "", int line = 0)
        : std::runtime_error(kind + " " + file + (location.empty() ? "" : " (" + location + ")") +
                             (line > 0 ? ", line " + std::to_string(line) : "") +
                             (object.empty() ? "" : ", object " + Printable(object)) +
                             (field.empty() ? "" : ", field " + Printable(field)) + ": " + Printable(problem, 400)),
          _file(std::move(file)),
          _field(std::move(field)),
          _line(line) {}
    const std::string& File() const { return _file; }
    const std::string& Field() const { return _field; }
    int Line() const { return _line; }

private:
    std::string _file, _field;
    int _line = 0;
};

}  // namespace Engine

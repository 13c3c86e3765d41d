// Texts that came from files, made safe to print on a terminal or write to the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Engine {

// Control characters (and DEL) escaped as \n, \t, \r or \xNN, invalid UTF-8 bytes as \xNN, and
// a text longer than maxBytes cut there with "... (N bytes)" after it. A backslash stays as it is.
std::string Printable(std::string_view text, std::size_t maxBytes = 200);

}  // namespace Engine

// The service's log on standard error: one line an event, written whole under one lock, with
// every control character and every byte outside printable ASCII escaped, so no value a client
// sends (a path, a method, a name) can start a line of its own or send a terminal sequence.
#pragma once

#include <string>
#include <string_view>

namespace Velmora::CloudServer {

// `text` with backslash, control characters and bytes from 0x7f up written as \\ and \xNN.
std::string EscapeForLog(std::string_view text);

// Writes "TIME text" as one line; the whole text is escaped.
void LogLine(std::string_view text);

}  // namespace Velmora::CloudServer

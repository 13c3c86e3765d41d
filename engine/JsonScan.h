// A walk over a JSON text that keeps the way to each value, for messages that name a field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

struct JsonScan {
    // Deeper texts are not followed (the walk keeps a little per level): the scan stops there.
    static constexpr std::size_t kMaxDepth = 256;

    bool valid = false;
    // Where the parser stopped on a text that is not valid (a number out of range included):
    // "games[2].low.price"; empty for the top level.
    std::string stoppedAt;
    // Every member given more than once in its object ("games[0].title"), in text order.
    std::vector<std::string> duplicateKeys;
};

JsonScan ScanJson(std::string_view text);

}  // namespace Engine

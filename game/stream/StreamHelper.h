// The fixed tables of viewer names and message texts, and the random message generator.
#pragma once

#include <array>
#include <span>
#include <string>

#include "game/stream/Message.h"

namespace Velmora::Stream {

class StreamHelper {
public:
    // Three draws from the engine's random source, in this order: type, name, text.
    static Message GenerateMessage();

    static std::span<const std::string> Usernames();
    static std::span<const std::string> BadMessages();
    static std::span<const std::string> GoodMessages();

private:
    template <class T>
    static const T& GetRandomFromArray(std::span<const T> array);
};

}  // namespace Velmora::Stream

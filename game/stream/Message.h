// One viewer message: who wrote it, what it says and whether it is meant kindly.
#pragma once

#include <cstdint>
#include <string>

namespace Velmora::Stream {

enum class MessageType : int32_t { Positive = 0, Negative = 1 };

class Message {
public:
    Message(std::string username, std::string text, MessageType type)
        : _text(std::move(text)), _type(type), _username(std::move(username)) {}

    const std::string& Text() const { return _text; }
    MessageType Type() const { return _type; }
    const std::string& Username() const { return _username; }

private:
    std::string _text;
    MessageType _type;
    std::string _username;
};

}  // namespace Velmora::Stream

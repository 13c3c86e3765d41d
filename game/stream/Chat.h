// The chat log of a stream: one coloured line per handled viewer message.
#pragma once

#include "engine/Fields.h"
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"
#include "game/stream/ControlChoice.h"
#include "game/stream/Message.h"

namespace Velmora::Stream {

class Chat : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "Chat";
    static constexpr size_t SHOWN_LINES = 40;
    // Before the text of a liked (disliked) message: the same shapes as on the Like and Dislike buttons.
    static constexpr const char* kLikedShape = "\u25B2 ";
    static constexpr const char* kDislikedShape = "\u25BC ";

    Engine::Ref<Engine::Text> _text;
    Engine::Color _positive = Engine::Color::Rgb(80, 220, 120);
    Engine::Color _negative = Engine::Color::Rgb(235, 80, 80);

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_text", _text).Required();
        f.Value("_positive", _positive);
        f.Value("_negative", _negative);
    }

    void SendMessage(const Message& message, ControlChoice choice);
    void Clear();
    // Every line since the last Clear, oldest first; each ends with a line break.
    const std::vector<std::string>& Messages() const { return _messages; }

private:
    void Output();
    std::vector<std::string> _messages;
};

}  // namespace Velmora::Stream

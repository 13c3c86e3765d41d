// Chat lines: the viewer's name, the text in the colour of the player's verdict and a +/- mark.
#include "game/stream/Chat.h"

#include "game/Extensions.h"

namespace Velmora::Stream {

void Chat::SendMessage(const Message& message, ControlChoice choice) {
    std::string mark;
    Engine::Color textColor = Engine::Color::White();
    if (choice != ControlChoice::Ignore) {
        const bool correct = choice == ControlChoice::Correct;
        mark = "<color=#" + Extensions::ColorHex(correct ? _positive : _negative) + ">(" + (correct ? "+" : "-") +
               ")</color> ";
        // The text shows what the player said: liked (a right positive or a wrong negative) or disliked.
        const bool liked = (message.Type() == MessageType::Positive) == correct;
        textColor = liked ? _positive : _negative;
    }
    _messages.push_back("<b>" + message.Username() + ":</b> " + Extensions::GetColoredText(message.Text(), textColor) +
                        " " + mark + "\n");
    Output();
}

void Chat::Output() {
    if (!_text) return;
    const size_t from = _messages.size() > SHOWN_LINES ? _messages.size() - SHOWN_LINES : 0;
    std::string shown;
    for (size_t i = from; i < _messages.size(); ++i) shown += _messages[i];
    _text->text = std::move(shown);
}

void Chat::Clear() {
    if (_text) _text->text.clear();
    _messages = {};
}

}  // namespace Velmora::Stream

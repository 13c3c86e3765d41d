// Chat lines: the viewer's name, the text in the colour of the player's verdict after its shape
// (an up triangle for liked, a down one for disliked, so that the verdict reads without its colour)
// and a +/- mark for whether the verdict was right.
#include "game/stream/Chat.h"

#include "game/Extensions.h"

namespace Velmora::Stream {

void Chat::SendMessage(const Message& message, ControlChoice choice) {
    std::string mark, shape;
    Engine::Color textColor = Engine::Color::White();
    if (choice != ControlChoice::Ignore) {
        const bool correct = choice == ControlChoice::Correct;
        mark = "<color=#" + Extensions::ColorHex(correct ? _positive : _negative) + ">(" + (correct ? "+" : "-") +
               ")</color> ";
        // The text shows what the player said: liked (a right positive or a wrong negative) or disliked.
        const bool liked = (message.Type() == MessageType::Positive) == correct;
        textColor = liked ? _positive : _negative;
        shape = liked ? kLikedShape : kDislikedShape;
    }
    _messages.push_back("<b>" + message.Username() + ":</b> " + Extensions::GetColoredText(shape + message.Text(), textColor) +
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

// A one-line field the player types into: a server address, a name, a password.
//
// A tap on the field gives it the keyboard focus (Input::TextFocus); a press anywhere else takes
// the focus away. While it has the focus, the text the platform's text input delivers
// (Input::TypeText, Input::EraseText, Input::SubmitText) is routed to it in the next frame, as
// pointer events are. The field shows its value through a Text below it, a password as one dot a
// character, and a placeholder Text while it is empty. Its look (the focus frame, the caret) is
// the renderer's.
#pragma once

#include <string>
#include <string_view>

#include "engine/Event.h"
#include "engine/Fields.h"
#include "engine/Scene.h"

namespace Engine {

class Input;
class Text;

class TextField : public SceneComponent {
public:
    static constexpr const char* kType = "TextField";
    // What a password shows for each of its characters (U+2022, a bullet).
    static constexpr std::string_view kMaskCharacter = "\u2022";

    Event<const std::string&> OnValueChanged;
    Event<> OnSubmit;  // Enter while it has the focus
    Ref<Text> textComponent;  // shows the value
    Ref<Text> placeholder;    // shown while the value is empty (optional)
    bool password = false;    // shown masked, never dumped
    int characterLimit = 256;  // Unicode code points

    const std::string& Value() const { return _value; }
    // Control characters are left out and the value is cut at characterLimit; raises
    // OnValueChanged when the value changes.
    void SetValue(std::string value);
    // Empties the value and wipes the memory it held (a password is not kept longer than needed).
    void Clear();
    // Typing as the player types: text added at the end, the last character taken away.
    void Type(std::string_view utf8);
    void Erase();

    bool Interactable() const { return _interactable; }
    void SetInteractable(bool v);
    bool Focused() const;
    void Focus();
    // Gives the focus up if it has it.
    void Blur();

    bool WantsPointerEvents() const override { return true; }
    bool TakesFocus() const override { return _interactable; }
    void OnPointerClick(const PointerEvent&) override {
        if (_interactable) Focus();
    }
    void Awake() override { Show(); }
    void OnDisable() override { Blur(); }
    void DeclareFields(Fields& f) override;
    void Dump(nlohmann::json& out) const override;

private:
    void Show();
    std::string _value;
    bool _interactable = true;
};

// Hands the text typed since the last frame to the field that has the focus (nothing when none
// has, or it is switched off). Called by the input routing.
void DeliverTypedText(Input& input);

}  // namespace Engine

// The text field's value, its focus and the typing routed to it.
#include "engine/TextField.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/Widgets.h"

namespace Engine {
namespace {
// Keeps one line of typed text as UTF-8 and shows it through other components. Every edit, whether
// typed, erased, cleared or assigned, builds a full new string and passes through SetValue, which
// cleans it, compares it with the stored value, and only on a difference stores it, redraws and
// raises the event. Once the focused field is found, the queued edits are replayed on it in order.
// Strings that held a value are overwritten before they are dropped, since any field may hold a
// password.
bool ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The value as it may be kept: no control characters (a tab or a line break has no place on
// one line), whole UTF-8 sequences, at most `limit` code points.
std::string Cleaned(std::string_view text, int limit) {
    std::string out;
    int points = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length: 0xC3 gives 2, 0xE2 gives 3. A continuation byte in this
        // place gives 0 and is skipped as stray.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        bool whole = length > 0 && i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k) whole = ContinuationByte(text[i + k]);
        if (!whole) {  // a stray byte: left out
            ++i;
            continue;
        }
        // The second test catches U+0080 to U+009F, which UTF-8 writes as 0xC2 followed by 0x80 to
        // 0x9F.
        const bool control = lead < 0x20 || lead == 0x7F ||
                             (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        if (!control) {
            if (points >= limit) break;
            out.append(text.substr(i, length));
            ++points;
        }
        i += length;
    }
    return out;
}

size_t CodePoints(const std::string& s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !ContinuationByte(c); }));
}

// Clearing alone only sets the length to zero, so the characters are overwritten first.
void Wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}
}  // namespace

void TextField::DeclareFields(Fields& f) {
    f.Ref("textComponent", textComponent).Required();
    f.Ref("placeholder", placeholder);
    f.Value("password", password);
    f.Value("characterLimit", characterLimit);
    f.Value("interactable", _interactable);
}

void TextField::SetValue(std::string value) {
    std::string cleaned = Cleaned(value, characterLimit);
    Wipe(value);
    // Compared after cleaning, so typing into a full field or adding only control characters
    // raises no event.
    if (cleaned == _value) {
        Wipe(cleaned);
        return;
    }
    // Wiped before the move, which may release or swap the old buffer.
    Wipe(_value);
    _value = std::move(cleaned);
    Show();
    // Raised last, so a handler finds the value and the display already up to date.
    OnValueChanged.Raise(_value);
}

void TextField::Clear() { SetValue({}); }

void TextField::Type(std::string_view utf8) {
    std::string next = _value;
    next.append(utf8);
    SetValue(std::move(next));
}

void TextField::Erase() {
    if (_value.empty()) return;
    // Takes off one whole code point: for "aé" (61 C3 A9) the loop drops A9, the line after it
    // drops C3, and "a" stays.
    std::string next = _value;
    while (!next.empty() && ContinuationByte(next.back())) next.pop_back();
    if (!next.empty()) next.pop_back();
    SetValue(std::move(next));
}

void TextField::SetInteractable(bool v) {
    _interactable = v;
    if (!v) Blur();
}

bool TextField::Focused() const { return Rt().Input().TextFocus() == &Object(); }

void TextField::Focus() {
    if (!_interactable || !IsActiveAndEnabled()) return;
    Rt().Input().SetTextFocus(&Object());
}

void TextField::Blur() {
    if (Focused()) Rt().Input().SetTextFocus(nullptr);
}

void TextField::Show() {
    if (password) {
        std::string dots;
        for (size_t i = 0, n = CodePoints(_value); i < n; ++i) dots += kMaskCharacter;
        textComponent->text = std::move(dots);
    } else {
        textComponent->text = _value;
    }
    // Switches the placeholder's whole object, not just its text.
    if (placeholder) placeholder->Object().SetActive(_value.empty());
}

void TextField::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    // A password shows how long it is, never what it is.
    if (password) out["length"] = CodePoints(_value);
    else out["value"] = _value;
    out["password"] = password;
    out["interactable"] = _interactable;
    out["focused"] = Focused();
}

void DeliverTypedText(Input& input) {
    // The queue is taken over first, so edits that a handler queues during delivery wait for the
    // next call.
    auto typed = std::move(input._typed);
    input._typed.clear();
    SceneObject* focus = input._textFocus;
    TextField* field = focus ? focus->GetComponent<TextField>() : nullptr;
    if (field && field->IsActiveAndEnabled() && field->Interactable()) {
        for (auto& edit : typed) {
            switch (edit.kind) {
                case Input::TypedEdit::Text: field->Type(edit.text); break;
                case Input::TypedEdit::Erase: field->Erase(); break;
                case Input::TypedEdit::Submit: field->OnSubmit.Raise(); break;
            }
            // A submit may close the field's window or move the focus on.
            if (input._textFocus != focus) break;
        }
    }
    // Runs over all the edits, including those no field received.
    for (auto& edit : typed) Wipe(edit.text);
}

}  // namespace Engine

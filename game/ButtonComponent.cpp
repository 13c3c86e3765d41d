// The caption of a button the game writes to.
#include "game/ButtonComponent.h"

namespace Velmora {

// Reads and writes the button's caption through one lookup, which fills an unset text reference
// from the object or its children.
Engine::Text& ButtonComponent::Caption() const {
    if (!text) const_cast<ButtonComponent*>(this)->text = Object().GetComponentInChildren<Engine::Text>(true);
    return *text.Get();
}

// Throws where Caption would find no text to dereference.
void ButtonComponent::CheckFields() const {
    if (!text && !Object().GetComponentInChildren<Engine::Text>(true))
        throw Engine::FieldError("a button with a caption needs a Text on its object or below it");
}

std::string ButtonComponent::Text() const { return Caption().text; }
void ButtonComponent::SetText(const std::string& value) { Caption().text = value; }

}  // namespace Velmora

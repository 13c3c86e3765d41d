// Shows the installed build's version on its text.
#pragma once

#include "engine/Fields.h"
#include "engine/Widgets.h"

namespace Velmora {

class GameVersionText : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "GameVersionText";
    // The text the version is written to (the one on the same object).
    Engine::Ref<Engine::Text> _text;

    void DeclareFields(Engine::Fields& f) override { f.Ref("_text", _text).Required(); }
    void Awake() override;
};

}  // namespace Velmora

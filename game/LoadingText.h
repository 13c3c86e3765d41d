// The loading scene's caption: "Loading" with dots that come and go, to show the start is alive.
#pragma once

#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"

namespace Velmora {

class LoadingText : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "LoadingText";
    static constexpr double STEP_SECONDS = 0.8;

    // The caption's text (the one on its own object).
    Engine::Ref<Engine::Text> _text;

    void DeclareFields(Engine::Fields& f) override { f.Ref("_text", _text).Required(); }
    void Start() override;

private:
    Engine::Task Working();
};

}  // namespace Velmora

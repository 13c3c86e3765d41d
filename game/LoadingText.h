// The loading scene's caption: "Loading" with dots that come and go, to show the start is alive.
#pragma once

#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"

namespace Velmora {

class LoadingText : public Engine::SceneComponent {
public:
    static constexpr double STEP_SECONDS = 0.8;

    // The caption writes to the text widget of its own object.
    void CheckFields() const override;
    void Start() override;

private:
    Engine::Task Working();
    Engine::Text* _text = nullptr;
};

}  // namespace Velmora

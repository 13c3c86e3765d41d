// Shows the installed build's version on its text.
#pragma once

#include "engine/Widgets.h"

namespace Velmora {

class GameVersionText : public Engine::SceneComponent {
public:
    void CheckFields() const override;
    void Awake() override;
};

}  // namespace Velmora

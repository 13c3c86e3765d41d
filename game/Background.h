// The slowly breathing backdrop: grows to 1.3 times its size over 30 s and shrinks back, without end.
#pragma once

#include "engine/Scene.h"

namespace Velmora {

class Background : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "Background";
    static constexpr float SCALE = 1.3f;
    static constexpr double SECONDS = 30;

    void Start() override;
};

}  // namespace Velmora

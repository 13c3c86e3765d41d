// Stand-in until the loader exists: the loading scene opens the main scene on its first frame.
#pragma once

#include <memory>

#include "engine/Runtime.h"
#include "engine/Scene.h"

namespace Velmora::Scenes {

class OpenMainScene final : public Engine::SceneComponent {
public:
    void Start() override { Rt().LoadSceneAsync(1); }
};

}  // namespace Velmora::Scenes

// Registers the scenes with the runtime.
#include "scenes/Scenes.h"

#include "engine/Engine.h"

namespace Velmora::Scenes {

void RegisterAll(Engine::Runtime& rt) {
    rt.RegisterScene(kLoadingScene, "Loading", BuildLoadingScene);
    rt.RegisterScene(kMainScene, "Main", BuildMainScene);
    rt.RegisterScene(kDriverTestScene, "DriverTest", BuildDriverTestScene);
    rt.RegisterScene(kDemoScene, "Demo", BuildDemoScene);
}

Engine::SceneObject& MakeCanvas(Engine::Scene& scene) {
    Engine::SceneObject& canvas = scene.CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    return canvas;
}

}  // namespace Velmora::Scenes

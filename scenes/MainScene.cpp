// The main scene (build index 1): the world seen through the camera, and the interface canvas.
#include "engine/Engine.h"
#include "game/assets/GameAssets.h"
#include "scenes/Scenes.h"
#include "scenes/main/Popups.h"

namespace Velmora::Scenes {

void BuildMainScene(Engine::Scene& scene) {
    Engine::SceneObject& world = scene.CreateObject("World", Engine::Space::World);
    Engine::SceneObject& cameraObject = world.CreateChild("Main Camera");
    cameraObject.AddComponent<Engine::Camera>();

    Engine::SceneObject& canvas = MakeCanvas(scene);
    BuildStreamObjects(scene, world, canvas, Assets::GameAssets::Get());

    // Last: the popups are drawn over every screen.
    BuildWindows(scene, canvas);
}

}  // namespace Velmora::Scenes

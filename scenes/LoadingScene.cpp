// The loading scene (build index 0).
#include "engine/Engine.h"
#include "scenes/Scenes.h"
#include "scenes/main/Popups.h"

namespace Velmora::Scenes {
namespace {
// Opens the main scene on its first frame; the start-up loader takes its place later.
class OpenMainScene final : public Engine::SceneComponent {
public:
    void Start() override { Rt().LoadSceneAsync(kMainScene); }
};
}  // namespace

void BuildLoadingScene(Engine::Scene& scene) {
    Engine::SceneObject& canvas = MakeCanvas(scene);
    auto& background = canvas.CreateChild("Background");
    background.transform = Engine::Transform::Stretch();
    background.AddComponent<Engine::Image>().color = Engine::Color::Rgb(24, 20, 38);
    auto& title = canvas.CreateChild("Title");
    title.transform = Engine::Transform::At({0, -80}, {480, 120});
    auto& text = title.AddComponent<Engine::Text>();
    text.text = "<b>Velmora</b>";
    text.fontSize = 64;
    BuildErrorWindow(canvas);
    BuildAdMob(scene);
    auto& boot = scene.CreateObject("Boot");
    boot.AddComponent<OpenMainScene>();
}

}  // namespace Velmora::Scenes

// A scene with one widget of each kind and a counting task, to prove the automation driver.
#include "engine/Engine.h"
#include "scenes/Scenes.h"

namespace Velmora::Scenes {
namespace {
// Counts clicks on its button and whole game seconds since its start; fills its bar over 10 s.
class DriverTestPanel final : public Engine::SceneComponent {
public:
    Engine::Button* button = nullptr;
    Engine::Text* clicks = nullptr;
    Engine::Text* seconds = nullptr;
    Engine::Image* bar = nullptr;
    Engine::Toggle* toggle = nullptr;
    Engine::Text* toggleText = nullptr;

    void Start() override {
        button->OnClick.Subscribe(this, [this] { clicks->text = std::to_string(++_clicks); });
        toggle->OnValueChanged.Subscribe(this, [this](bool on) { toggleText->text = on ? "on" : "off"; });
        StartTask(Count());
    }
    void Update() override {
        if (Rt().Input().BackKeyDown()) Engine::Log::Write("back key");
    }
    void OnApplicationPause(bool paused) override { Engine::Log::Write(paused ? "paused" : "resumed"); }
    void OnApplicationQuit() override { Engine::Log::Write("quit"); }

private:
    Engine::Task Count() {
        for (int s = 0;; ++s) {
            seconds->text = std::to_string(s);
            bar->fillAmount = std::min(1.0f, s / 10.0f);
            co_await Engine::WaitForSeconds(1);
        }
    }
    int _clicks = 0;
};
}  // namespace

void BuildDriverTestScene(Engine::Scene& scene) {
    Engine::SceneObject& canvas = scene.CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    auto& panelObject = canvas.CreateChild("Panel");
    panelObject.transform = Engine::Transform::Stretch(20);
    auto& panel = panelObject.AddComponent<DriverTestPanel>();

    auto& buttonObject = panelObject.CreateChild("Button");
    buttonObject.transform = Engine::Transform::At({0, -200}, {300, 90});
    buttonObject.AddComponent<Engine::Image>().color = Engine::Color::Rgb(80, 60, 200);
    panel.button = &buttonObject.AddComponent<Engine::Button>();
    auto& label = buttonObject.CreateChild("Label");
    label.transform = Engine::Transform::Stretch();
    label.AddComponent<Engine::Text>().text = "Press";

    auto& clicks = panelObject.CreateChild("Clicks");
    clicks.transform = Engine::Transform::At({0, -60}, {300, 60});
    panel.clicks = &clicks.AddComponent<Engine::Text>();
    panel.clicks->text = "0";

    auto& seconds = panelObject.CreateChild("Seconds");
    seconds.transform = Engine::Transform::At({0, 20}, {300, 60});
    panel.seconds = &seconds.AddComponent<Engine::Text>();

    auto& bar = panelObject.CreateChild("Bar");
    bar.transform = Engine::Transform::At({0, 100}, {400, 30});
    panel.bar = &bar.AddComponent<Engine::Image>();
    panel.bar->fillMethod = Engine::FillMethod::Horizontal;
    panel.bar->fillAmount = 0;

    auto& hidden = panelObject.CreateChild("Hidden");  // scaled to nothing, like a closed window
    hidden.transform = Engine::Transform::At({0, 300}, {120, 60});
    hidden.transform.scale = {0, 0};
    hidden.AddComponent<Engine::Button>();

    auto& toggle = panelObject.CreateChild("Toggle");
    toggle.transform = Engine::Transform::At({0, 200}, {120, 60});
    toggle.AddComponent<Engine::Image>();
    panel.toggle = &toggle.AddComponent<Engine::Toggle>();
    auto& toggleText = toggle.CreateChild("State");
    toggleText.transform = Engine::Transform::Stretch();
    panel.toggleText = &toggleText.AddComponent<Engine::Text>();
    panel.toggleText->text = "off";
    panel.toggleText->color = Engine::Color::Black();
}

}  // namespace Velmora::Scenes

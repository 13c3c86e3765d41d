// The driver-test scene's panel (the scene itself: data/scenes/driver-test.json): one widget of
// each kind and a counting task, to prove the automation driver.
#include "engine/Engine.h"
#include "engine/SceneFile.h"
#include "scenes/Scenes.h"

namespace Velmora::Scenes {
namespace {
// Counts clicks on its button and whole game seconds since its start; fills its bar over 10 s.
class DriverTestPanel final : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "DriverTestPanel";

    Engine::Ref<Engine::Text> clicks;
    Engine::Ref<Engine::Text> seconds;
    Engine::Ref<Engine::Image> bar;
    Engine::Ref<Engine::Toggle> toggle;
    Engine::Ref<Engine::Text> toggleText;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("clicks", clicks).Required();
        f.Ref("seconds", seconds).Required();
        f.Ref("bar", bar).Required();
        f.Ref("toggle", toggle).Required();
        f.Ref("toggleText", toggleText).Required();
        f.Operation("CountClick", [this] { clicks->text = std::to_string(++_clicks); });
    }
    void Start() override {
        toggle->OnValueChanged.Subscribe(this, [this](bool on) { toggleText->text = on ? "on" : "off"; });
        StartTask(Count());
    }
    void OnDestroy() override {
        if (auto* t = toggle.Get()) t->OnValueChanged.UnsubscribeAll(this);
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

void RegisterDriverTestTypes() { Engine::ComponentTypes::Register<DriverTestPanel>(); }

}  // namespace Velmora::Scenes

// The demo scene's panel (the scene itself: data/scenes/demo.json, every kind of widget the
// renderer draws, for looking at and for the screenshot test).
#include "engine/Engine.h"
#include "engine/SceneFile.h"
#include "scenes/Scenes.h"

namespace Velmora::Scenes {
namespace {
// The demo's controls: a sound button, a music switch and a window that grows from its centre.
class DemoPanel final : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "DemoPanel";

    Engine::Ref<Engine::AudioSource> effects;
    Engine::Ref<Engine::AudioSource> music;
    Engine::Ref<Engine::Toggle> musicToggle;
    Engine::ObjectRef window;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("effects", effects).Required();
        f.Ref("music", music).Required();
        f.Ref("musicToggle", musicToggle).Required();
        f.Object("window", window).Required();
        f.Operation("PlayCoin", [this] { effects->PlayOneShot(Engine::Assets::Clip("audio/coin.wav"), 0.8f); });
        f.Operation("OpenWindow", [this] { Show(true); });
        f.Operation("CloseWindow", [this] { Show(false); });
    }
    void Start() override {
        musicToggle->OnValueChanged.Subscribe(this, [this](bool on) {
            if (on) {
                music->clip = Engine::Assets::Clip("music/track1.wav");
                music->Play();
            } else {
                music->Stop();
            }
        });
    }
    void OnDestroy() override {
        if (auto* t = musicToggle.Get()) t->OnValueChanged.UnsubscribeAll(this);
    }

private:
    void Show(bool open) {
        effects->PlayOneShot(Engine::Assets::Clip("audio/window.wav"));
        Rt().Tweens().ScaleTo(*window.Get(), open ? Engine::Vec2{1, 1} : Engine::Vec2{0, 0}, 0.25).SetEase(Engine::Ease::OutQuad);
    }
};
}  // namespace

void RegisterDemoTypes() { Engine::ComponentTypes::Register<DemoPanel>(); }

}  // namespace Velmora::Scenes

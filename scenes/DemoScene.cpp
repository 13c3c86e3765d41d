// A scene with every kind of widget the renderer draws, for looking at and for the screenshot test.
#include "engine/Engine.h"
#include "scenes/Scenes.h"

namespace Velmora::Scenes {
namespace {
using Engine::Color;
using Engine::SceneObject;
using Engine::Transform;

// Wires the demo's controls: a sound button, a music switch and a window that grows from its centre.
class DemoPanel final : public Engine::SceneComponent {
public:
    Engine::Button* soundButton = nullptr;
    Engine::Button* openButton = nullptr;
    Engine::Button* closeButton = nullptr;
    Engine::Toggle* musicToggle = nullptr;
    Engine::Slider* slider = nullptr;
    Engine::Image* ring = nullptr;
    Engine::AudioSource* effects = nullptr;
    Engine::AudioSource* music = nullptr;
    SceneObject* window = nullptr;

    void Start() override {
        soundButton->OnClick.Subscribe(this, [this] { effects->PlayOneShot(Engine::Assets::Clip("audio/coin.wav"), 0.8f); });
        openButton->OnClick.Subscribe(this, [this] { Show(true); });
        closeButton->OnClick.Subscribe(this, [this] { Show(false); });
        musicToggle->OnValueChanged.Subscribe(this, [this](bool on) {
            if (on) {
                music->clip = Engine::Assets::Clip("music/track1.wav");
                music->Play();
            } else {
                music->Stop();
            }
        });
    }

private:
    void Show(bool open) {
        effects->PlayOneShot(Engine::Assets::Clip("audio/window.wav"));
        Rt().Tweens().ScaleTo(*window, open ? Engine::Vec2{1, 1} : Engine::Vec2{0, 0}, 0.25).SetEase(Engine::Ease::OutQuad);
    }
};

SceneObject& Child(SceneObject& parent, const char* name, Transform t) {
    SceneObject& o = parent.CreateChild(name);
    o.transform = t;
    return o;
}

Engine::Image& AddImage(SceneObject& o, Color c, std::string sprite = "") {
    auto& img = o.AddComponent<Engine::Image>();
    img.color = c;
    img.sprite = std::move(sprite);
    return img;
}

Engine::Text& AddText(SceneObject& o, std::string text, float size, Engine::TextAlign align = Engine::TextAlign::MiddleCenter) {
    auto& t = o.AddComponent<Engine::Text>();
    t.text = std::move(text);
    t.fontSize = size;
    t.alignment = align;
    return t;
}

Transform TopLeft(float x, float y, float w, float h) {
    Transform t;
    t.anchorMin = t.anchorMax = {0, 0};
    t.pivot = {0, 0};
    t.position = {x, y};
    t.size = {w, h};
    return t;
}

Engine::Button& AddButton(SceneObject& parent, const char* name, Transform t, Color c, std::string label) {
    SceneObject& o = Child(parent, name, t);
    AddImage(o, c, "art/demo/panel.svg");
    auto& b = o.AddComponent<Engine::Button>();
    AddText(Child(o, "Label", Transform::Stretch()), std::move(label), 24);
    return b;
}
}  // namespace

void BuildDemoScene(Engine::Scene& scene) {
    // The world: a room seen through the camera, under the interface.
    SceneObject& world = scene.CreateObject("World", Engine::Space::World);
    auto& camera = world.CreateChild("Main Camera").AddComponent<Engine::Camera>();
    camera.background = Color::Rgb(20, 18, 34);
    SceneObject& room = world.CreateChild("Room");
    room.transform = Transform::At({0, -180}, {540, 600});
    AddImage(room, Color::White(), "art/demo/room.svg");

    SceneObject& canvas = scene.CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    SceneObject& demo = Child(canvas, "Demo", Transform::Stretch());
    auto& panel = demo.AddComponent<DemoPanel>();
    panel.effects = &demo.AddComponent<Engine::AudioSource>();

    Transform titleT = TopLeft(20, 16, 500, 70);
    auto& title = AddText(Child(demo, "Title", titleT), "<b>Velmora</b> <size=24><color=yellow>widgets</color></size>", 52);
    title.color = Color::White();

    AddText(Child(demo, "Paragraph", TopLeft(20, 90, 500, 130)),
            "Words wrap inside their box and stay whole. <color=green>Green with <b>bold</b> inside</color>, "
            "<color=#FF8C42>orange</color>, <size=30>big</size>.\nВторая строка: привет, зрители!",
            22, Engine::TextAlign::UpperLeft);
    auto& malformed = AddText(Child(demo, "Malformed", TopLeft(20, 222, 500, 34)),
                              "<b>open <color=#GG0000>bad</color> </size> 3 < 4 > 2", 20, Engine::TextAlign::MiddleLeft);
    malformed.color = Color::Rgb(255, 200, 200);

    // Buttons: normal (plays a sound), disabled, and one that opens the window.
    panel.soundButton = &AddButton(demo, "SoundButton", TopLeft(20, 268, 160, 64), Color::White(), "Sound");
    auto& disabled = AddButton(demo, "DisabledButton", TopLeft(190, 268, 160, 64), Color::White(), "Disabled");
    disabled.SetInteractable(false);
    panel.openButton = &AddButton(demo, "OpenButton", TopLeft(360, 268, 160, 64), Color::White(), "Window");

    // Toggles: a switch that plays music, one that is on, and a check box with its own mark.
    SceneObject& musicToggle = Child(demo, "MusicToggle", TopLeft(20, 350, 110, 50));
    AddImage(musicToggle, Color::Rgb(70, 70, 90));
    panel.musicToggle = &musicToggle.AddComponent<Engine::Toggle>();
    panel.music = &musicToggle.AddComponent<Engine::AudioSource>();
    panel.music->loop = true;
    AddText(Child(demo, "MusicLabel", TopLeft(140, 350, 110, 50)), "Music", 22, Engine::TextAlign::MiddleLeft);
    SceneObject& onToggle = Child(demo, "OnToggle", TopLeft(260, 350, 110, 50));
    AddImage(onToggle, Color::Rgb(70, 70, 90));
    onToggle.AddComponent<Engine::Toggle>().SetIsOnWithoutNotify(true);
    SceneObject& check = Child(demo, "CheckToggle", TopLeft(400, 345, 60, 60));
    AddImage(check, Color::Rgb(70, 70, 90));
    auto& checkToggle = check.AddComponent<Engine::Toggle>();
    checkToggle.SetIsOnWithoutNotify(true);
    SceneObject& checkmark = Child(check, "Checkmark", Transform::Stretch(6));
    AddImage(checkmark, Color::White(), "art/demo/star.svg");
    checkToggle.checkmark = &checkmark;

    // A slider with a handle, and fill bars of each method.
    SceneObject& slider = Child(demo, "Slider", TopLeft(30, 430, 480, 16));
    panel.slider = &slider.AddComponent<Engine::Slider>();
    panel.slider->interactable = true;
    panel.slider->SetValue(0.6f);

    SceneObject& barBack = Child(demo, "BarBack", TopLeft(20, 470, 500, 36));
    AddImage(barBack, Color::Rgb(50, 50, 60));
    SceneObject& bar = Child(barBack, "Bar", Transform::Stretch());
    auto& barImage = AddImage(bar, Color::Rgb(40, 200, 90));
    barImage.fillMethod = Engine::FillMethod::Horizontal;
    barImage.fillAmount = 0.65f;
    AddText(Child(barBack, "Value", Transform::Stretch()), "<b>65%</b>", 22);

    SceneObject& columnBack = Child(demo, "ColumnBack", TopLeft(20, 520, 50, 150));
    AddImage(columnBack, Color::Rgb(50, 50, 60));
    auto& column = AddImage(Child(columnBack, "Column", Transform::Stretch()), Color::Rgb(80, 140, 255));
    column.fillMethod = Engine::FillMethod::Vertical;
    column.fillAmount = 0.4f;

    SceneObject& ring = Child(demo, "Ring", TopLeft(90, 520, 150, 150));
    AddImage(ring, Color::Rgb(255, 255, 255, 40), "art/demo/ring.svg");
    auto& ringFill = AddImage(Child(ring, "Fill", Transform::Stretch()), Color::Rgb(255, 120, 200), "art/demo/ring.svg");
    ringFill.fillMethod = Engine::FillMethod::Radial360;
    ringFill.fillAmount = 0.7f;
    panel.ring = &ringFill;

    // Pictures: SVG (tinted and plain) and PNG keeping its shape.
    AddImage(Child(demo, "Star", TopLeft(260, 530, 120, 120)), Color::White(), "art/demo/star.svg");
    AddImage(Child(demo, "TintedStar", TopLeft(390, 560, 60, 60)), Color::Rgb(120, 200, 255), "art/demo/star.svg");
    auto& checker = AddImage(Child(demo, "Checker", TopLeft(455, 530, 70, 140)), Color::White(), "art/demo/checker.png");
    checker.preserveAspect = true;

    // The window: closed at scale 0; it grows from its centre.
    Transform windowT = Transform::At({0, 180}, {440, 220});
    windowT.scale = {0, 0};
    SceneObject& window = Child(demo, "Window", windowT);
    AddImage(window, Color::White(), "art/demo/panel.svg");
    AddText(Child(window, "Message", Transform::Stretch(24)), "<size=28><b>A window</b></size>\nIt grows from its centre.", 22);
    panel.closeButton = &AddButton(window, "CloseButton", Transform::At({0, 70}, {140, 50}), Color::Rgb(255, 180, 180), "Close");
    panel.window = &window;
}

}  // namespace Velmora::Scenes

// The main scene's windows observer, quit question and error window; the AdMob object.
#include "scenes/main/Popups.h"

#include "engine/Engine.h"
#include "game/windows/QuitGamePopup.h"
#include "game/windows/WindowsObserver.h"
#include "game/adverts/AdMob.h"
#include "game/assets/GameAssets.h"

namespace Velmora::Scenes {
namespace {
// Builds windows out of plain scene objects: PopupRoot makes the backdrop and its panel, the
// window component goes on the root, and the text and buttons go on the panel. Click handlers lead
// from the buttons back to the component on the root. Windows made later are drawn over earlier
// ones, so the order of the builder calls matters. The observer and the AdMob object sit directly
// in the scene, outside the canvas.
const Engine::Color kDim = Engine::Color::Rgb(0, 0, 0, 160);
const Engine::Color kPanel = Engine::Color::Rgb(44, 36, 72);
const Engine::Color kAccent = Engine::Color::Rgb(120, 86, 220);

// A full-screen window root that dims and blocks what is under it, with a centred panel.
Engine::SceneObject& PopupRoot(Engine::SceneObject& canvas, const std::string& name, Engine::Vec2 panelSize,
                               Engine::SceneObject*& panel) {
    Engine::SceneObject& root = canvas.CreateChild(name);
    root.transform = Engine::Transform::Stretch();
    auto& dim = root.AddComponent<Engine::Image>();
    dim.color = kDim;
    dim.raycastTarget = true;
    // The panel goes back through the reference parameter because callers need both objects: the
    // root for the window component, the panel for its contents.
    panel = &root.CreateChild("Panel");
    panel->transform = Engine::Transform::At({0, 0}, panelSize);
    panel->AddComponent<Engine::Image>().color = kPanel;
    return root;
}

// Leaves the click to the caller, who subscribes on the returned button.
Engine::Button& LabelledButton(Engine::SceneObject& parent, const std::string& name, const std::string& label,
                               Engine::Vec2 position) {
    Engine::SceneObject& o = parent.CreateChild(name);
    o.transform = Engine::Transform::At(position, {170, 70});
    o.AddComponent<Engine::Image>().color = kAccent;
    auto& button = o.AddComponent<Engine::Button>();
    Engine::SceneObject& text = o.CreateChild("Label");
    text.transform = Engine::Transform::Stretch();
    text.AddComponent<Engine::Text>().text = label;
    return button;
}
}  // namespace

ErrorWindow& BuildErrorWindow(Engine::SceneObject& canvas) {
    Engine::SceneObject* panel = nullptr;
    Engine::SceneObject& root = PopupRoot(canvas, "ErrorWindow", {460, 320}, panel);
    auto& window = root.AddComponent<ErrorWindow>();
    window.Closable = false;  // nothing goes on after a fatal error
    Engine::SceneObject& text = panel->CreateChild("Text");
    text.transform = Engine::Transform::At({0, -50}, {420, 160});
    window._text = &text.AddComponent<Engine::Text>();
    window._text->fontSize = 30;
    Engine::Button& quit = LabelledButton(*panel, "Button", "Quit", {0, 95});
    // window is itself a reference, so the handler binds the component and not a local that ends
    // with this function. It must not run after the component is gone.
    quit.OnClick.Subscribe([&window] { window.HandleClick(); });
    return window;
}

void BuildWindows(Engine::Scene& scene, Engine::SceneObject& canvas) {
    Engine::SceneObject* panel = nullptr;
    Engine::SceneObject& quitRoot = PopupRoot(canvas, "QuitGamePopup", {460, 300}, panel);
    auto& popup = quitRoot.AddComponent<QuitGamePopup>();
    Engine::SceneObject& message = panel->CreateChild("Message");
    message.transform = Engine::Transform::At({0, -55}, {420, 120});
    auto& text = message.AddComponent<Engine::Text>();
    text.text = "Do you want to quit the game?";
    text.fontSize = 32;
    // Buttons are 170 wide, so centres at -100 and 100 leave 30 between them: one ends at -15, the
    // other starts at 15.
    LabelledButton(*panel, "Accept", "Yes", {-100, 80}).OnClick.Subscribe([&popup] { popup.Accept(); });
    LabelledButton(*panel, "Cancel", "No", {100, 80}).OnClick.Subscribe([&popup] { popup.Cancel(); });

    // Comes after the quit question, so a fatal error is drawn over it.
    BuildErrorWindow(canvas);

    auto& observer = scene.CreateObject("WindowsObserver").AddComponent<WindowsObserver>();
    observer._quitGameWindow = &popup;
    // The authored sound (data/sounds.json, "window").
    if (const auto& sound = Assets::GameAssets::Get().Sounds.Window) observer._openCloseSound = *sound;
}

void BuildAdMob(Engine::Scene& scene) {
    auto& adMob = scene.CreateObject("AdMob").AddComponent<AdMob::AdMob>();
    // Assigned once the component exists, so its constructor cannot rely on the config.
    adMob._config = AdMob::AdMobConfig::LoadAsset();
}

}  // namespace Velmora::Scenes

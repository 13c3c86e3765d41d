// The main scene's stream objects: the stream, its moderation panel and chat, the figure holders,
// the music and sound players, the settings panel and the stream's start control.
#include "engine/Engine.h"
#include "game/Profile.h"
#include "game/Settings.h"
#include "game/assets/GameAssets.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/SoundPlayer.h"
#include "game/boost/Boost.h"
#include "game/games/Game.h"
#include "game/house/House.h"
#include "game/periphery/CameraComponent.h"
#include "game/periphery/ChairComponent.h"
#include "game/periphery/KeyboardComponent.h"
#include "game/periphery/MonitorComponent.h"
#include "game/stream/Chat.h"
#include "game/stream/ControlPanel.h"
#include "game/stream/Stream.h"
#include "scenes/Scenes.h"

namespace Velmora::Scenes {
namespace {
// Puts together the playable part of the scene in one pass: the helpers make captioned widgets and
// room pieces, and BuildStreamObjects hangs them under the world or the canvas and fills the
// components' fields from the loaded data. The stream is made first and the chat before the
// control panel, because later objects point at them. Component fields hold plain pointers, while
// the handlers hold an Engine::Ref and test it at each call. At run time taps go to the control
// panel or the stream, and the stream's own start and stop events switch the start button.
Engine::Text& Label(Engine::SceneObject& parent, const std::string& text, float fontSize = 26) {
    auto& o = parent.CreateChild("Label");
    o.transform = Engine::Transform::Stretch();
    auto& t = o.AddComponent<Engine::Text>();
    t.text = text;
    t.fontSize = fontSize;
    return t;
}

// Returns the button without a handler, so a caller can subscribe in the same expression. The
// caption is a child stretched over the button, so it follows the size given in at.
Engine::Button& MakeButton(Engine::SceneObject& parent, const std::string& name, Engine::Transform at,
                           Engine::Color color, const std::string& caption) {
    auto& o = parent.CreateChild(name);
    o.transform = at;
    o.AddComponent<Engine::Image>().color = color;
    auto& button = o.AddComponent<Engine::Button>();
    Label(o, caption);
    return button;
}

// name is both the object's name and the caption the player sees, so renaming a toggle changes its
// path as well.
Engine::Toggle& MakeToggle(Engine::SceneObject& parent, const std::string& name, Engine::Transform at) {
    auto& o = parent.CreateChild(name);
    o.transform = at;
    o.AddComponent<Engine::Image>().color = Engine::Color::Rgb(70, 70, 90);
    auto& toggle = o.AddComponent<Engine::Toggle>();
    Label(o, name, 22);
    return toggle;
}

// Piece can be any component with an _upgradeData field that takes this pointer. data is
// dereferenced at once and must not be null.
template <class Piece>
void MakePiece(Engine::SceneObject& room, const std::string& name, Engine::Vec2 at,
               const std::shared_ptr<const Periphery::PeripheryUpgradeData>& data) {
    auto& o = room.CreateChild(name);
    o.transform = Engine::Transform::At(at, {96, 96});
    auto& image = o.AddComponent<Engine::Image>();
    // front() on an empty list is undefined, so a record with no sprites gets an empty sprite
    // name.
    image.sprite = data->Sprites.empty() ? "" : data->Sprites.front();
    image.preserveAspect = true;
    o.AddComponent<Piece>()._upgradeData = data;
}
}  // namespace

// Needs at least one house, since the first one supplies the sprite, and a record for each of the
// four pieces. The list of games may be empty: the loop then makes no cards.
void BuildStreamObjects(Engine::Scene&, Engine::SceneObject& world, Engine::SceneObject& canvas,
                        const Assets::GameAssets& data) {
    // Until the save cycle restores the player's record, the scene starts as a first run does:
    // with a full battery.
    Profile::SetEnergy(std::make_shared<AmountValue>(Profile::ENERGY_MAX_AMOUNT));

    // --- the world: stream, house and the four pieces of periphery
    auto& streamObject = world.CreateChild("Stream");
    auto& stream = streamObject.AddComponent<Stream::Stream>();

    auto& houseObject = world.CreateChild("House");
    houseObject.transform = Engine::Transform::At({0, -120}, {480, 360});
    auto& houseImage = houseObject.AddComponent<Engine::Image>();
    houseImage.sprite = data.Houses.front()->Sprite;
    houseImage.preserveAspect = true;
    houseObject.AddComponent<House::House>()._houseDataList = data.Houses;

    auto& room = world.CreateChild("Room");
    // Centres are 100 apart and pieces 96 wide, which leaves 4 between neighbours.
    MakePiece<Periphery::MonitorComponent>(room, "Monitor", {-150, 80}, data.Monitor);
    MakePiece<Periphery::ChairComponent>(room, "Chair", {-50, 80}, data.Chair);
    MakePiece<Periphery::KeyboardComponent>(room, "Keyboard", {50, 80}, data.Keyboard);
    MakePiece<Periphery::CameraComponent>(room, "Camera", {150, 80}, data.Camera);

    auto& audio = world.CreateChild("Audio");
    auto& musicObject = audio.CreateChild("MusicPlayer");
    // Each player shares its object with an AudioSource of its own, so this half volume applies to
    // the music and not to the sounds.
    musicObject.AddComponent<Engine::AudioSource>().volume = 0.5f;
    musicObject.AddComponent<Audio::MusicPlayer>()._playlist = data.Music;
    auto& soundObject = audio.CreateChild("SoundPlayer");
    soundObject.AddComponent<Engine::AudioSource>();
    soundObject.AddComponent<Audio::SoundPlayer>();

    // --- the canvas: game cards and boost
    auto& games = canvas.CreateChild("Games");
    games.transform = Engine::Transform::At({0, -400}, {520, 90});
    for (size_t i = 0; i < data.Games.size(); ++i) {
        // Object names count from 1, so data.Games[0] becomes "Game1".
        auto& card = games.CreateChild("Game" + std::to_string(i + 1));
        // Cards are 60 wide with 5 between them: i = 0 gives -227.5 and i = 7 gives 227.5, so a
        // row of eight reaches 257.5 on either side, inside the 520-wide parent.
        const float x = -227.5f + 65.0f * static_cast<float>(i % 8);
        card.transform = Engine::Transform::At({x, 0}, {60, 60});
        card.AddComponent<Engine::Image>().sprite = data.Games[i]->Image;
        card.AddComponent<Games::Game>()._data = data.Games[i];
    }
    canvas.CreateChild("Boost").AddComponent<BoostSystem::Boost>();

    // --- the stream screen: moderation panel and chat
    auto& screen = canvas.CreateChild("StreamScreen");
    screen.transform = Engine::Transform::Stretch();

    auto& chatObject = screen.CreateChild("Chat");
    // Over the room, on a dimmed backdrop, with the newest line just above the moderation panel.
    chatObject.transform = Engine::Transform::At({0, 10}, {500, 220});
    chatObject.AddComponent<Engine::Image>().color = Engine::Color::Rgb(0, 0, 0, 110);
    auto& chatText = chatObject.AddComponent<Engine::Text>();
    chatText.fontSize = 18;
    chatText.alignment = Engine::TextAlign::LowerLeft;
    auto& chat = chatObject.AddComponent<Stream::Chat>();
    chat._text = &chatText;

    auto& panelObject = screen.CreateChild("ControlPanel");
    // y grows downwards: the panel covers 150 to 350, and the chat above it ends at 120.
    panelObject.transform = Engine::Transform::At({0, 250}, {500, 200});
    panelObject.AddComponent<Engine::Image>().color = Engine::Color::Rgb(40, 36, 60);
    auto& panel = panelObject.AddComponent<Stream::ControlPanel>();
    auto& messageObject = panelObject.CreateChild("Message");
    messageObject.transform = Engine::Transform::At({0, -50}, {480, 70});
    panel._text = &messageObject.AddComponent<Engine::Text>();
    panel._text->fontSize = 24;
    auto& bar = panelObject.CreateChild("TimeBar");
    bar.transform = Engine::Transform::At({0, 0}, {460, 14});
    auto& barImage = bar.AddComponent<Engine::Image>();
    barImage.color = Engine::Color::Rgb(90, 200, 255);
    barImage.fillMethod = Engine::FillMethod::Horizontal;
    barImage.fillAmount = 0;
    panel._progressBar = &bar.AddComponent<Engine::Slider>();
    // The bar's picture follows the slider, so the renderer shows the time left.
    Engine::Ref<Engine::Image> barRef(&barImage);
    // v is copied over unscaled, so the slider has to work in the range fillAmount uses.
    panel._progressBar->OnValueChanged.Subscribe([barRef](float v) { if (auto* i = barRef.Get()) i->fillAmount = v; });
    panel._chat = &chat;
    panel._stream = &stream;
    panel._successChoiceSound = data.Sounds.VerdictRight;
    panel._negativeChoiceSound = data.Sounds.VerdictWrong;
    Engine::Ref<Stream::ControlPanel> panelRef(&panel);
    MakeButton(panelObject, "Like", Engine::Transform::At({-110, 60}, {180, 64}), Engine::Color::Rgb(60, 170, 90), "Like")
        .OnClick.Subscribe([panelRef] { if (auto* p = panelRef.Get()) p->Like(); });
    MakeButton(panelObject, "Dislike", Engine::Transform::At({110, 60}, {180, 64}), Engine::Color::Rgb(200, 70, 70), "Dislike")
        .OnClick.Subscribe([panelRef] { if (auto* p = panelRef.Get()) p->Dislike(); });

    // The stream screen's own start control comes with the stream window; this one stands in,
    // with the same energy test.
    // It rests while a stream runs: the stream itself does not refuse a second start.
    Engine::Ref<Stream::Stream> streamRef(&stream);
    auto& start = MakeButton(canvas, "StartStream", Engine::Transform::At({0, 415}, {300, 70}),
                             Engine::Color::Rgb(120, 80, 220), "Start stream");
    // Energy is read at each tap, not when the button is built. With an amount of 0 the tap does
    // nothing and the button stays as it was.
    start.OnClick.Subscribe([streamRef] {
        if (auto* s = streamRef.Get(); s && Profile::Energy().Amount() > 0) s->StartStream();
    });
    Engine::Ref<Engine::Button> startRef(&start);
    // This line and the next belong together: without the OnStop one the button would stay off
    // after the first stream.
    stream.OnStart.Subscribe([startRef] { if (auto* b = startRef.Get()) b->SetInteractable(false); });
    stream.OnStop.Subscribe([startRef] { if (auto* b = startRef.Get()) b->SetInteractable(true); });

    // --- settings
    auto& settingsObject = canvas.CreateChild("Settings");
    settingsObject.transform = Engine::Transform::At({0, -300}, {480, 70});
    auto& settings = settingsObject.AddComponent<SettingsPanel>();
    // Toggles are 140 wide in steps of 160, which leaves 20 between them; together they span -230
    // to 230 in the 480-wide panel.
    settings._music = &MakeToggle(settingsObject, "Music", Engine::Transform::At({-160, 0}, {140, 56}));
    settings._sounds = &MakeToggle(settingsObject, "Sounds", Engine::Transform::At({0, 0}, {140, 56}));
    settings._notifications = &MakeToggle(settingsObject, "Notifications", Engine::Transform::At({160, 0}, {140, 56}));
}

}  // namespace Velmora::Scenes

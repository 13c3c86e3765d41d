// The main scene's stream objects: the documented paths exist and are wired to each other.
#include "GameTestSupport.h"
#include "game/audio/MusicPlayer.h"
#include "scenes/Scenes.h"
#include "support/Guides.h"
#include "support/Taps.h"

namespace Velmora::Testing {
namespace {

// Loads the main scene, checks that its objects are found at fixed paths with the expected
// components, and then plays one stream through taps. The lookup gives null for a missing object
// and for a missing component alike, so either shows as a failed check on that path. The later
// steps build on the earlier ones: a tap starts the stream and costs one energy, a verdict then
// brings a viewer and a chat line, and the remaining time runs the stream to its end.
template <class T>
T* At(Engine::Runtime& rt, const std::string& path) {
    Engine::SceneObject* o = rt.FindPath(path);
    return o ? o->GetComponent<T>() : nullptr;
}

TEST_F(GameTest, TheMainSceneHoldsTheStreamObjectsAtTheirDocumentedPaths) {
    // Comes before the load, because a guide the player has not seen would freeze the game and the
    // stream's time with it.
    VelmoraTest::MarkGuidesSeen();
    Scenes::RegisterAll(*rt);
    rt->LoadScene(Scenes::kMainScene);
    rt->Frame(0.01);
    EXPECT_TRUE(At<Stream::Stream>(*rt, "World/Stream"));
    EXPECT_TRUE(At<House::House>(*rt, "Canvas/HouseWindow"));
    EXPECT_TRUE(At<Periphery::MonitorComponent>(*rt, "World/Room/Monitor"));
    EXPECT_TRUE(At<Periphery::ChairComponent>(*rt, "World/Room/Chair"));
    EXPECT_TRUE(At<Periphery::KeyboardComponent>(*rt, "World/Room/Keyboard"));
    EXPECT_TRUE(At<Periphery::CameraComponent>(*rt, "World/Room/Camera"));
    EXPECT_TRUE(At<Audio::SoundPlayer>(*rt, "World/Audio/SoundPlayer"));
    EXPECT_TRUE(At<Engine::AudioSource>(*rt, "World/Audio/MusicPlayer"));
    EXPECT_TRUE(At<BoostSystem::Boost>(*rt, "Canvas/Boost"));
    EXPECT_TRUE(At<Games::Game>(*rt, "Canvas/GamesWindow/Panel/Cards/Game1"));
    // Holds the number of game cards in the scene to the number of games in the data, so adding a
    // game to one of them alone fails here.
    EXPECT_EQ(rt->FindAll<Games::Game>().size(), Assets::GameAssets::Get().Games.size());
    EXPECT_TRUE(At<Stream::Chat>(*rt, "Canvas/StreamScreen/Chat"));
    EXPECT_TRUE(At<Engine::Slider>(*rt, "Canvas/StreamScreen/ControlPanel/TimeBar"));
    EXPECT_TRUE(At<Engine::Text>(*rt, "Canvas/StreamScreen/ControlPanel/Message"));
    EXPECT_TRUE(At<SettingsPanel>(*rt, "Canvas/Settings"));
    for (const char* t : {"Music", "Sounds", "Notifications"})
        EXPECT_TRUE(At<Engine::Toggle>(*rt, std::string("Canvas/Settings/Panel/") + t)) << t;

    auto* music = At<Audio::MusicPlayer>(*rt, "World/Audio/MusicPlayer");
    ASSERT_TRUE(music);
    EXPECT_EQ(music->_playlist, Assets::GameAssets::Get().Music);

    // The first stream is paid for by the full battery.
    ASSERT_TRUE(VelmoraTest::Tap(*rt, "Canvas/StartStream"));
    auto* stream = At<Stream::Stream>(*rt, "World/Stream");
    EXPECT_TRUE(stream->IsStarted());
    EXPECT_EQ(Profile::Energy().Amount(), Profile::ENERGY_MAX_AMOUNT - 1);
    // A second start while the stream runs is refused: the stream's screen covers the button, and
    // the button's action itself (which a key reaches with the screen open) starts nothing.
    EXPECT_FALSE(VelmoraTest::Tap(*rt, "Canvas/StartStream"));
    At<Engine::Button>(*rt, "Canvas/StartStream")->Click();
    EXPECT_EQ(Profile::Energy().Amount(), Profile::ENERGY_MAX_AMOUNT - 1);

    auto* panel = At<Stream::ControlPanel>(*rt, "Canvas/StreamScreen/ControlPanel");
    // Which message comes up is random, so the button is chosen by its type: Like for a positive
    // one, Dislike for a negative one. The verdict is then right either way, and the count goes
    // from 0 to 1.
    const bool positive = panel->CurrentMessage()->Type() == Stream::MessageType::Positive;
    ASSERT_TRUE(VelmoraTest::Tap(*rt, positive ? "Canvas/StreamScreen/ControlPanel/Like" : "Canvas/StreamScreen/ControlPanel/Dislike"));
    EXPECT_EQ(stream->ViewersCount(), 1);
    EXPECT_EQ(At<Stream::Chat>(*rt, "Canvas/StreamScreen/Chat")->Messages().size(), 1u);
    rt->RunFor(1);
    EXPECT_LT(At<Engine::Image>(*rt, "Canvas/StreamScreen/ControlPanel/TimeBar")->fillAmount, 1.0f);
    // With the second before it, 61 seconds have passed since the verdict, yet the time reads 60:
    // it stops at the end of the stream.
    rt->RunFor(60);
    EXPECT_EQ(stream->Time()->Current().TotalSeconds(), 60);
}

}  // namespace
}  // namespace Velmora::Testing

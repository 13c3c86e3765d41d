// The three switches and two volumes, the settings panel, the music player and the sound player.
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "engine/SceneFile.h"
#include "game/audio/MusicPlayer.h"
#include "game/windows/Window.h"
#include "scenes/Scenes.h"
#include "support/Taps.h"

namespace Velmora::Testing {
namespace {

// Checks that stored settings and whatever reads them stay in step. A write to a switch or a
// volume goes to the preferences and raises OnChanged; the settings panel shows and changes the
// same values, the music player reacts to a change at once, and the sound player looks at the
// settings when a sound is asked for. Tests that need objects build a small scene, wire it,
// activate it and then advance the runtime by frames. Clips are made in memory from a path and a
// length in seconds, so the lengths given here decide when a track changes.
Engine::AudioClipRef ClipOf(const std::string& path, double length) {
    return std::make_shared<const Engine::AudioClip>(Engine::AudioClip{path, length});
}

TEST_F(GameTest, SwitchesReadOnWhenMissingAndPersistEveryWrite) {
    for (SettingsMember* m : {&Settings::Music(), &Settings::Sounds(), &Settings::Notifications()})
        EXPECT_TRUE(m->IsChecked()) << m->Name();
    int changes = 0;
    Settings::Music().OnChanged.Subscribe([&] { ++changes; });
    Settings::Music().SetIsChecked(false);
    Engine::PlayerPrefs::Reset();  // read back from the file
    // The default of -1 tells a stored 0 from a key that was never written.
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_music", -1), 0);
    EXPECT_FALSE(Settings::Music().IsChecked());
    Settings::Music().SetIsChecked(true);
    Engine::PlayerPrefs::Reset();
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_music", -1), 1);
    Settings::Music().SetIsChecked(true);  // the same value still notifies
    // The three writes were off, on and on again, so the repeated one is counted too.
    EXPECT_EQ(changes, 3);
    Engine::PlayerPrefs::SetInt("settings_sounds", 7);  // anything but 0 is on
    EXPECT_TRUE(Settings::Sounds().IsChecked());
    EXPECT_EQ(Settings::Notifications().Name(), "settings_notifications");
}

// The settings popup from its prefab, in a scene of its own, opened as the top bar's button opens
// it: from nothing, grown to full size before the test goes on.
Engine::SceneObject& OpenSettingsPopup(Engine::Runtime& rt) {
    // The prefab names its components by type, so the types must be registered before it is
    // instantiated.
    Scenes::RegisterTypes();
    Engine::Scene& scene = rt.NewScene("Settings");
    Engine::SceneObject& popup = Engine::SceneFile::Instantiate(scene, nullptr, "settings-popup");
    rt.Activate(scene);
    Window& window = *popup.GetComponent<Window>();
    window.Normalize();
    window.Open();
    // The extra 0.1 s carries the popup past the end of its opening animation; taps and screen
    // rectangles measured earlier could meet a panel that is still growing.
    rt.RunFor(Window::ANIMATION_SECONDS + 0.1);
    return popup;
}

TEST_F(GameTest, TheSettingsPanelShowsTheStoredValuesAndWritesOnlyWhenToggled) {
    Engine::PlayerPrefs::SetInt("settings_sounds", 0);
    int changes = 0;
    // Subscribed before the popup opens, so a write made merely by showing the stored values would
    // be counted.
    for (SettingsMember* m : {&Settings::Music(), &Settings::Sounds(), &Settings::Notifications()})
        m->OnChanged.Subscribe([&] { ++changes; });
    OpenSettingsPopup(*rt);
    auto toggle = [&](const std::string& name) -> Engine::Toggle& {
        return *rt->FindPath("Settings/Panel/" + name)->GetComponent<Engine::Toggle>();
    };
    EXPECT_TRUE(toggle("Music").IsOn());
    EXPECT_FALSE(toggle("Sounds").IsOn());
    EXPECT_TRUE(toggle("Notifications").IsOn());
    EXPECT_EQ(changes, 0);

    ASSERT_TRUE(VelmoraTest::Tap(*rt, "Settings/Panel/Notifications"));
    EXPECT_FALSE(Settings::Notifications().IsChecked());
    ASSERT_TRUE(VelmoraTest::Tap(*rt, "Settings/Panel/Sounds"));
    EXPECT_TRUE(Settings::Sounds().IsChecked());
    EXPECT_TRUE(Settings::Music().IsChecked());
    // One tap turned Notifications off and the other turned Sounds on, so both directions are
    // covered and Music, never touched, adds nothing.
    EXPECT_EQ(changes, 2);
}

TEST_F(GameTest, VolumesReadFullWhenMissingAndStayWithinZeroToAHundred) {
    EXPECT_EQ(Settings::MusicVolume().Value(), 100);
    EXPECT_EQ(Settings::SoundsVolume().Name(), "settings_sounds_volume");
    int changes = 0;
    Settings::MusicVolume().OnChanged.Subscribe([&] { ++changes; });
    // Each pair is the value written and the value expected in the file. From the initial 100, the
    // first 40 is a change, the second is not, -5 is held at 0 and 250 at 100, which makes three
    // notifications.
    const std::pair<int, int> cases[] = {{40, 40}, {40, 40}, {-5, 0}, {250, 100}};
    for (const auto& [written, stored] : cases) {
        Settings::MusicVolume().SetValue(written);
        Engine::PlayerPrefs::Reset();  // read back from the file
        EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_music_volume", -1), stored) << written;
    }
    EXPECT_EQ(changes, 3) << "an unchanged value does not notify";
    // Writing the preference directly goes around the clamp in SetValue, so this shows that
    // reading clamps as well: 900 reads as 100.
    Engine::PlayerPrefs::SetInt("settings_sounds_volume", 900);  // a hand-edited file
    EXPECT_EQ(Settings::SoundsVolume().Value(), 100);
    EXPECT_FALSE(Engine::PlayerPrefs::HasKey("settings_music")) << "the switch keeps its own key";
}

// The panel's sliders show the stored volumes and a finger dragged across one sets it from x.
TEST_F(GameTest, TheSettingsPanelSlidersFollowTheFingerAndStoreTheVolume) {
    Engine::PlayerPrefs::SetInt("settings_sounds_volume", 30);
    OpenSettingsPopup(*rt);
    Engine::SceneObject& music = *rt->FindPath("Settings/Panel/MusicVolume");
    Engine::SceneObject& handle = *rt->FindPath("Settings/Panel/MusicVolume/Handle");
    auto& musicVolume = *music.GetComponent<Engine::Slider>();
    EXPECT_EQ(musicVolume.Value(), 100);
    EXPECT_EQ(rt->FindPath("Settings/Panel/SoundsVolume")->GetComponent<Engine::Slider>()->Value(), 30);
    // The handle's anchor is the volume as a fraction of the slider's width, so 100 puts it at 1.
    EXPECT_FLOAT_EQ(handle.transform.anchorMin.x, 1);

    // Measured after the popup has fully opened. Pointer positions below are fractions of this
    // width, so the test does not depend on the screen size.
    const Engine::Rect r = rt->ScreenRect(music);
    const float y = r.Center().y;
    rt->Input().PointerDown({r.x + r.w * 0.9f, y});
    rt->Frame(0.016);
    // The press alone sets the value, without any move. The tolerance of 1 allows for turning a
    // screen position into a whole number.
    EXPECT_NEAR(Settings::MusicVolume().Value(), 90, 1);
    rt->Input().PointerMove({r.x + r.w * 0.25f, y});
    rt->Frame(0.016);
    rt->Input().PointerMove({r.x - 80, y + 100});  // off the slider: still held, pinned at the end
    rt->Frame(0.016);
    EXPECT_EQ(Settings::MusicVolume().Value(), 0);
    // The move and the release arrive before the same frame, and both lie 100 below the slider's
    // middle. Only x counts while the finger is held, so a quarter of the width gives 25.
    rt->Input().PointerMove({r.x + r.w * 0.25f, y + 100});
    rt->Input().PointerUp({r.x + r.w * 0.25f, y + 100});
    rt->Frame(0.016);
    EXPECT_NEAR(Settings::MusicVolume().Value(), 25, 1);
    EXPECT_NEAR(handle.transform.anchorMin.x, 0.25f, 0.01f);
    // If the slider were still held, this position at its right end would store 100.
    rt->Input().PointerMove({r.x + r.w, y});  // lifted: moves do nothing
    rt->Frame(0.016);
    EXPECT_NEAR(Settings::MusicVolume().Value(), 25, 1);
    EXPECT_EQ(Settings::SoundsVolume().Value(), 30);

    // A slider that is not interactable takes no finger.
    musicVolume.interactable = false;
    // A press at nine tenths would store about 90, so staying at 25 shows that it was ignored.
    rt->Input().PointerDown({r.x + r.w * 0.9f, y});
    rt->Input().PointerUp({r.x + r.w * 0.9f, y});
    rt->Frame(0.016);
    EXPECT_NEAR(Settings::MusicVolume().Value(), 25, 1);
}

// Fixture for the music player. The two pointers refer to components owned by the scene, so they
// are null until a test builds one and must not be used after their object is destroyed.
class MusicTest : public GameTest {
protected:
    void Build(std::vector<Engine::AudioClipRef> clips) {
        Engine::Scene& scene = rt->NewScene("Music");
        auto& o = scene.CreateObject("Music");
        source = &o.AddComponent<Engine::AudioSource>();
        player = &o.AddComponent<Audio::MusicPlayer>();
        player->_source = source;
        auto playlist = std::make_shared<Audio::MusicPlaylist>();
        playlist->Clips = std::move(clips);
        player->_playlist = playlist;
        // Activation comes last, so the source and the playlist are already in place when the
        // player begins to run.
        rt->Activate(scene);
    }
    // Copies the source's history, which holds entries such as "play music/a.wav" and "stop", into
    // a vector that can be compared with an expected list.
    std::vector<std::string> Plays() const {
        std::vector<std::string> out;
        for (const auto& h : source->History()) out.push_back(h);
        return out;
    }
    Engine::AudioSource* source = nullptr;
    Audio::MusicPlayer* player = nullptr;
};

TEST_F(MusicTest, PlaysThePlaylistInOrderAndStartsAgainFromTheFirst) {
    Build({ClipOf("music/a.wav", 2), ClipOf("music/b.wav", 3), ClipOf("music/c.wav", 1)});
    rt->Frame(0.01);  // first frame
    EXPECT_EQ(source->clip->path, "music/a.wav");
    // With the 0.01 s first frame, the checks fall at 2.01, 5.01 and 6.01 s, just past the track
    // ends at 2, 5 and 6 s.
    rt->RunFor(2);
    EXPECT_EQ(source->clip->path, "music/b.wav");
    rt->RunFor(3);
    EXPECT_EQ(source->clip->path, "music/c.wav");
    rt->RunFor(1);
    EXPECT_EQ(source->clip->path, "music/a.wav");
    EXPECT_EQ(Plays(), (std::vector<std::string>{"play music/a.wav", "play music/b.wav", "play music/c.wav", "play music/a.wav"}));
}

TEST_F(MusicTest, SwitchingOffStopsAtOnceAndSwitchingOnStartsFromTheFirstTrack) {
    Build({ClipOf("music/a.wav", 2), ClipOf("music/b.wav", 3)});
    rt->Frame(0.01);
    rt->RunFor(2.5);
    EXPECT_EQ(source->clip->path, "music/b.wav");
    Settings::Music().SetIsChecked(false);
    // No frame runs between the switch and this check, so the stop must happen inside the
    // notification itself.
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->History().back(), "stop");
    // Ten seconds is longer than both tracks together, so a playlist still running underneath
    // would have added a play entry.
    rt->RunFor(10);
    EXPECT_EQ(source->History().back(), "stop");

    Settings::Music().SetIsChecked(true);
    EXPECT_EQ(source->History().back(), "play music/a.wav");
    // Switching on again while on restarts once, it does not add a second player.
    Settings::Music().SetIsChecked(true);
    const size_t before = source->History().size();
    // Two seconds is one full length of a.wav, so a single running playlist adds one entry; a
    // leftover second one would add more.
    rt->RunFor(2);
    EXPECT_EQ(source->History().size(), before + 1);
    EXPECT_EQ(source->History().back(), "play music/b.wav");
}

TEST_F(MusicTest, StaysSilentWhenTheSwitchIsOffAtTheFirstFrame) {
    Settings::Music().SetIsChecked(false);
    Build({ClipOf("music/a.wav", 2)});
    rt->RunFor(5);
    // Stops are recorded too, so an empty history means the player asked nothing at all of the
    // source.
    EXPECT_TRUE(source->History().empty());
}

TEST_F(MusicTest, TheMusicVolumeScalesTheSourcesOwnVolumeAtOnce) {
    Settings::MusicVolume().SetValue(50);
    Engine::Scene& scene = rt->NewScene("Music");
    auto& o = scene.CreateObject("Music");
    source = &o.AddComponent<Engine::AudioSource>();
    // The scene is built by hand here because the source's own volume has to be set before
    // activation.
    source->volume = 0.8f;
    player = &o.AddComponent<Audio::MusicPlayer>();
    player->_source = source;
    auto playlist = std::make_shared<Audio::MusicPlaylist>();
    playlist->Clips = {ClipOf("music/a.wav", 4)};
    player->_playlist = playlist;
    rt->Activate(scene);
    rt->Frame(0.01);
    EXPECT_FLOAT_EQ(source->volume, 0.4f);
    Settings::MusicVolume().SetValue(25);
    // The scale applies to the authored 0.8, not to the volume now in force: 0.8 x 0.25 is 0.2,
    // while scaling the current 0.4 would give 0.1.
    EXPECT_FLOAT_EQ(source->volume, 0.2f);
    Settings::MusicVolume().SetValue(100);
    EXPECT_FLOAT_EQ(source->volume, 0.8f) << "the authored volume is the top";
    rt->Destroy(player->Object());
    // The setting outlives the scene, so a subscription left behind would call into a destroyed
    // player.
    EXPECT_EQ(Settings::MusicVolume().OnChanged.Count(), 0u);
}

TEST_F(MusicTest, AOneTrackPlaylistRepeatsAfterItsFullLength) {
    Build({ClipOf("music/a.wav", 4)});
    rt->Frame(0.01);
    // This stops at 3.91 s of a 4 s track; the next 0.2 s crosses its end.
    rt->RunFor(3.9);
    EXPECT_EQ(source->History().size(), 1u);
    rt->RunFor(0.2);
    EXPECT_EQ(source->History().size(), 2u);
}

TEST_F(MusicTest, TracksWithoutSoundAreSkippedAndAPlaylistOfNoneEndsTheTask) {
    Build({ClipOf("music/missing.wav", 0), ClipOf("music/b.wav", 2)});
    rt->Frame(0.01);
    EXPECT_EQ(source->History().back(), "play music/b.wav");
    rt->RunFor(2);
    // When the list wraps, the track of zero length is passed over again and leaves no entry.
    EXPECT_EQ(Plays(), (std::vector<std::string>{"play music/b.wav", "play music/b.wav"}));

    // Runs the fixture's own teardown and setup so the second case starts afresh; Build then sets
    // the pointers anew.
    TearDown();
    SetUp();
    Build({ClipOf("music/missing.wav", 0)});
    rt->RunFor(1);
    EXPECT_TRUE(source->History().empty());
    // With no track that takes time there is nothing to wait for, so the task has to end instead
    // of circling the list.
    EXPECT_EQ(rt->Scheduler().CountOwnedBy(player), 0u);
}

TEST_F(MusicTest, ADestroyedPlayerNoLongerListensToTheSwitch) {
    Build({ClipOf("music/a.wav", 4)});
    rt->Frame(0.01);
    rt->Destroy(player->Object());
    EXPECT_EQ(Settings::Music().OnChanged.Count(), 0u);
    Settings::Music().SetIsChecked(false);  // nothing left to call
}

TEST_F(GameTest, TheSoundPlayerFollowsTheSoundsSwitchAtEverySound) {
    Engine::Scene& scene = rt->NewScene("Sounds");
    auto& o = scene.CreateObject("Sounds");
    auto& source = o.AddComponent<Engine::AudioSource>();
    source.volume = 0.5f;
    o.AddComponent<Audio::SoundPlayer>()._source = &source;
    rt->Activate(scene);
    const Audio::AudioData coin{ClipOf("audio/coin.wav", 0.2), 0.5f};
    const Audio::AudioData window{ClipOf("audio/window.wav", 0.3), 1.0f};
    auto& player = Audio::SoundPlayer::Instance();
    EXPECT_EQ(&player.Object(), &o);
    player.PlaySound(coin);
    player.PlaySound(window);  // the same frame: both sound together
    // Taking the requests also empties the queue, so each later check sees only what was asked
    // since the last one.
    auto requests = source.TakeRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, Engine::AudioSource::Request::PlayOneShot);
    // The source's 0.5 times the coin's own 0.5; at a sounds volume of 40 the same coin gives 0.25
    // x 0.4 = 0.1.
    EXPECT_FLOAT_EQ(requests[0].volume, 0.25f);
    EXPECT_EQ(requests[1].clip->path, "audio/window.wav");
    Settings::SoundsVolume().SetValue(40);  // read at every sound
    player.PlaySound(coin);
    requests = source.TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FLOAT_EQ(requests[0].volume, 0.1f);

    Settings::Sounds().SetIsChecked(false);
    player.PlaySound(coin);
    // A muted sound is never queued, so it cannot be heard late when the switch goes back on; the
    // single Stop request below confirms that.
    EXPECT_TRUE(source.TakeRequests().empty());
    Settings::Sounds().SetIsChecked(true);
    player.Stop();
    requests = source.TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, Engine::AudioSource::Request::Stop);
}

TEST_F(GameTest, TheSharedSoundPlayerIsFoundAgainAfterASceneChangeOrMadeWhenMissing) {
    Engine::Scene& first = rt->NewScene("First");
    first.CreateObject("Sounds").AddComponent<Audio::SoundPlayer>();
    rt->Activate(first);
    EXPECT_EQ(Audio::SoundPlayer::Instance().Object().Name(), "Sounds");
    Engine::Scene& second = rt->NewScene("Second");
    // This scene has no sound player, so the shared instance must be created instead of found.
    second.CreateObject("Empty");
    rt->Activate(second);
    Audio::SoundPlayer* b = &Audio::SoundPlayer::Instance();
    EXPECT_EQ(b->Object().Name(), "[SINGLETON] SoundPlayer");
    // A second call has to return the object just made, not make another.
    EXPECT_EQ(&Audio::SoundPlayer::Instance(), b);
    b->PlaySound({ClipOf("audio/coin.wav", 0.2), 1});
    EXPECT_EQ(b->GetComponent<Engine::AudioSource>()->History().back(), "oneshot audio/coin.wav");
}

}  // namespace
}  // namespace Velmora::Testing

// The audio output on SDL's dummy sound device (and on no device at all): music, overlapping
// one-shot sounds at their own volumes, stopping, and sources that cannot play.
#include "platform/sdl/AudioOutput.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/Engine.h"

namespace Velmora::Platform::Sdl {
namespace {

// Drives AudioOutput against SDL_mixer's own state: a test queues requests on an AudioSource,
// calls Update with the runtime, then reads the channels and the music back from the mixer. The
// fixture supplies a runtime with one active scene and one source on a "Speaker" object. Requests
// only wait on the source until Update takes them, so the mixer is examined after an Update. The
// last test stands apart from the fixture and needs no device, as it only checks the lengths of
// the generated clips.
class AudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be set before a test constructs its AudioOutput, because SDL reads the variable
        // when it opens the audio.
        setenv("SDL_AUDIODRIVER", "dummy", 1);  // never sound aloud from a test
        Engine::StaticResets::ResetAll();
        scene = &rt.NewScene("audio");
        auto& o = scene->CreateObject("Speaker");
        source = &o.AddComponent<Engine::AudioSource>();
        rt.Activate(*scene);
    }
    Engine::Runtime rt;
    Engine::Scene* scene = nullptr;
    // Not owned: it points at the component on the "Speaker" object, so it must not be used once a
    // test has destroyed that object.
    Engine::AudioSource* source = nullptr;
};

std::vector<int> PlayingVolumes() {
    std::vector<int> v;
    // Passing -1 makes Mix_Volume report a channel's volume without changing it. The result is
    // sorted so that no test depends on which channel a sound was given.
    for (int ch = 0; ch < AudioOutput::kEffectChannels; ++ch)
        if (Mix_Playing(ch)) v.push_back(Mix_Volume(ch, -1));
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(AudioOutputTest, PlaysMusicAndOverlappingEffects) {
    AudioOutput out;
    ASSERT_TRUE(out.Enabled()) << SDL_GetError();
    source->clip = Engine::Assets::Clip("music/track1.wav");
    source->volume = 0.5f;
    source->Play();
    source->PlayOneShot(Engine::Assets::Clip("audio/coin.wav"), 1.0f);      // 0.5 of the source's volume
    source->PlayOneShot(Engine::Assets::Clip("audio/typing.wav"), 0.5f);    // 0.25
    out.Update(rt);
    EXPECT_TRUE(Mix_PlayingMusic());
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
    // The one-shot's own volume is multiplied by its source's: 0.5 * 0.5 * 128 = 32 and 0.5 * 1.0
    // * 128 = 64.
    EXPECT_EQ(PlayingVolumes(), (std::vector<int>{32, 64}));
    EXPECT_TRUE(source->TakeRequests().empty());

    // The music follows its source's volume; Stop cuts the music and the source's effects at once.
    source->volume = 1;
    out.Update(rt);
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME);
    source->Stop();
    out.Update(rt);
    EXPECT_FALSE(Mix_PlayingMusic());
    EXPECT_TRUE(PlayingVolumes().empty());
}

TEST_F(AudioOutputTest, StopOnlyCutsItsOwnSounds) {
    auto& other = scene->CreateObject("Other").AddComponent<Engine::AudioSource>();
    AudioOutput out;
    ASSERT_TRUE(out.Enabled());
    source->PlayOneShot(Engine::Assets::Clip("audio/coin.wav"));
    other.PlayOneShot(Engine::Assets::Clip("audio/daily_opening.wav"), 0.25f);
    out.Update(rt);
    ASSERT_EQ(PlayingVolumes().size(), 2u);
    source->Stop();
    out.Update(rt);
    // The survivor is the other source's effect, 0.25 * 128 = 32.
    EXPECT_EQ(PlayingVolumes(), (std::vector<int>{32}));
    out.StopAll();
    EXPECT_TRUE(PlayingVolumes().empty());
}

TEST_F(AudioOutputTest, MusicEndsWithItsSourceAndInactiveSourcesAreSilent) {
    AudioOutput out;
    ASSERT_TRUE(out.Enabled());
    source->clip = Engine::Assets::Clip("music/track2.wav");
    source->Play();
    out.Update(rt);
    ASSERT_TRUE(Mix_PlayingMusic());
    // No Stop is called here: the next Update has to notice by itself that the source behind the
    // music is gone.
    rt.Destroy(source->Object());
    out.Update(rt);
    EXPECT_FALSE(Mix_PlayingMusic());

    auto& hidden = scene->CreateObject("Hidden");
    auto& quiet = hidden.AddComponent<Engine::AudioSource>();
    hidden.SetActive(false);
    quiet.PlayOneShot(Engine::Assets::Clip("audio/coin.wav"));
    out.Update(rt);
    EXPECT_TRUE(quiet.TakeRequests().empty());  // drained, not kept for later
    EXPECT_TRUE(PlayingVolumes().empty());
}

TEST_F(AudioOutputTest, MissingFilesAndNoDeviceAreSilent) {
    {
        // Lives only inside this block, so it is destroyed before the second output tries its
        // driver.
        AudioOutput out;
        ASSERT_TRUE(out.Enabled());
        source->PlayOneShot(Engine::Assets::Clip("audio/no_such.wav"));
        out.Update(rt);
        EXPECT_TRUE(PlayingVolumes().empty());
        EXPECT_TRUE(Engine::Log::Contains("Cannot play sound audio/no_such.wav"));
    }
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioOutput off;
    // The bad driver name matters only while "off" is being constructed.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_FALSE(off.Enabled());
    source->clip = Engine::Assets::Clip("music/track1.wav");
    source->Play();
    source->PlayOneShot(Engine::Assets::Clip("audio/coin.wav"));
    // Even without a device the update must take the requests, or they would pile up on the
    // source.
    off.Update(rt);
    off.SetPaused(true);
    off.StopAll();
    EXPECT_TRUE(source->TakeRequests().empty());
}

// The synthesised assets the game names are there, and music is long enough to loop.
TEST(SynthesisedSounds, AreGenerated) {
    Engine::Assets::Reset();
    for (const char* name : {"audio/window.wav", "audio/verdict_right.wav", "audio/verdict_wrong.wav", "audio/coin.wav",
                             "audio/typing.wav", "audio/daily_closed.wav", "audio/daily_opening.wav"}) {
        const auto clip = Engine::Assets::Clip(name);
        EXPECT_GT(clip->length, 0.05) << name;
        EXPECT_LT(clip->length, 3) << name;
    }
    for (const char* name : {"music/track1.wav", "music/track2.wav", "music/track3.wav"}) {
        const auto clip = Engine::Assets::Clip(name);
        EXPECT_GE(clip->length, 30) << name;
        EXPECT_LE(clip->length, 90) << name;
    }
}

}  // namespace
}  // namespace Velmora::Platform::Sdl

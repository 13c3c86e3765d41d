// The sound player and the music player.
#include "engine/Engine.h"
#include "game/Settings.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/SoundPlayer.h"
#include "engine/StaticResets.h"

namespace Velmora::Audio {
namespace {
Engine::Ref<SoundPlayer>& Stored() {
    static Engine::Ref<SoundPlayer> instance;
    return instance;
}
}  // namespace

SoundPlayer& SoundPlayer::Instance() {
    if (SoundPlayer* p = Stored().Get()) return *p;
    auto& rt = Engine::Runtime::Current();
    SoundPlayer* found = rt.Find<SoundPlayer>(true);
    if (!found) {
        Engine::Scene& scene = rt.ActiveScene() ? *rt.ActiveScene() : rt.PersistentScene();
        Engine::SceneObject& o = scene.CreateObject("[SINGLETON] SoundPlayer");
        auto& source = o.AddComponent<Engine::AudioSource>();
        found = &o.AddComponent<SoundPlayer>();
        found->_source = &source;
    }
    Stored() = Engine::Ref<SoundPlayer>(found);
    return *found;
}

void SoundPlayer::Reset() { Stored() = {}; }

namespace {
const Engine::StaticResets::Registration kStaticReset{"Velmora::Audio::SoundPlayer", &SoundPlayer::Reset};
}  // namespace


void SoundPlayer::PlaySound(const AudioData& sound) {
    if (!Settings::Sounds().IsChecked()) return;
    if (auto* source = _source.Get()) source->PlayOneShot(sound.Clip, sound.Volume * Settings::SoundsVolume().Scale());
}

void SoundPlayer::Stop() {
    if (auto* source = _source.Get()) source->Stop();
}

void MusicPlayer::Start() {
    Settings::Music().OnChanged.Subscribe(this, [this] { HandleChange(); });
    if (_source) _authoredVolume = _source->volume;
    Settings::MusicVolume().OnChanged.Subscribe(this, [this] { ApplyVolume(); });
    ApplyVolume();
    if (Settings::Music().IsChecked()) StartTask(Playing());
}

void MusicPlayer::OnDestroy() {
    Settings::Music().OnChanged.UnsubscribeAll(this);
    Settings::MusicVolume().OnChanged.UnsubscribeAll(this);
    StopAllTasks();
}

// The output follows the source's volume while a track plays, so a change is heard at once.
void MusicPlayer::ApplyVolume() {
    if (_source) _source->volume = _authoredVolume * Settings::MusicVolume().Scale();
}

void MusicPlayer::HandleChange() {
    if (Settings::Music().IsChecked()) {
        // Starting again means from the first track, with one task only.
        StopAllTasks();
        StartTask(Playing());
    } else {
        Stop();
    }
}

void MusicPlayer::Stop() {
    StopAllTasks();
    if (_source) _source->Stop();
}

Engine::Task MusicPlayer::Playing() {
    // An empty playlist has nothing to play: the task ends.
    while (_playlist && !_playlist->Clips.empty() && _source) {
        const auto clips = _playlist->Clips;  // read afresh at each pass
        bool played = false;
        for (const auto& clip : clips) {
            // A track without sound (its file is missing or unreadable) is skipped: playing it
            // would restart the output every frame.
            if (!clip || !(clip->length > 0)) continue;
            _source->clip = clip;
            _source->Play();
            played = true;
            co_await Engine::WaitForSeconds(clip->length);
        }
        if (!played) co_return;
    }
}

}  // namespace Velmora::Audio

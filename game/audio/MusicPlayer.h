// Background music: the playlist in order, endlessly, while the Music switch is on.
#pragma once

#include "engine/Fields.h"
#include <memory>

#include "engine/Scene.h"
#include "engine/Task.h"
#include "engine/Widgets.h"
#include "game/audio/AudioData.h"

namespace Velmora::Audio {

class MusicPlayer : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "MusicPlayer";
    std::shared_ptr<const MusicPlaylist> _playlist;
    // The output the music plays on (the one on the same object).
    Engine::Ref<Engine::AudioSource> _source;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_source", _source).Required();
        f.Asset("_playlist", _playlist).Required();
    }
    void Start() override;
    void OnDestroy() override;

private:
    void HandleChange();
    void ApplyVolume();
    void Stop();
    Engine::Task Playing();
    float _authoredVolume = 1;  // the source's own volume, before the player's music volume
};

}  // namespace Velmora::Audio

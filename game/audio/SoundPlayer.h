// The one shared player of sound effects; it follows the Sounds switch at every sound.
#pragma once

#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"
#include "game/audio/AudioData.h"

namespace Velmora::Audio {

class SoundPlayer : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "SoundPlayer";
    // The output the effects play on (the one on the same object).
    Engine::Ref<Engine::AudioSource> _source;

    void DeclareFields(Engine::Fields& f) override { f.Ref("_source", _source).Required(); }

    // The shared player: the stored one while it exists, else the first in the scene, else a
    // new one on a new object "[SINGLETON] SoundPlayer" (which gets an audio output of its own).
    static SoundPlayer& Instance();
    static void Reset();

    // Plays the clip once at its volume over whatever sounds, if Sounds is on right now.
    void PlaySound(const AudioData& sound);
    // Cuts every effect that is still sounding.
    void Stop();

};

}  // namespace Velmora::Audio

// Plays what the scenes' AudioSources ask for through SDL_mixer: one music output (the source
// that last played its clip owns it) and effect channels for one-shot sounds, each at its own
// volume. Without a sound device it stays silent and everything else goes on.
#pragma once

#include <map>
#include <string>

#include "engine/Runtime.h"
#include "engine/Widgets.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace Velmora::Platform::Sdl {

class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    bool Enabled() const { return _open; }
    // Drains every source's requests (also when silent, so none pile up) and plays them.
    void Update(Engine::Runtime& rt);
    // Holds and continues everything that sounds (the application's pause).
    void SetPaused(bool paused);
    void StopAll();

    static constexpr int kEffectChannels = 16;

private:
    Mix_Chunk* Chunk(const std::string& asset);
    Mix_Music* Music(const std::string& asset);
    void StopSource(const Engine::AudioSource* source);

    bool _open = false;
    std::map<std::string, Mix_Chunk*> _chunks;
    std::map<std::string, Mix_Music*> _music;
    Engine::Ref<Engine::AudioSource> _musicOwner;
    const Engine::AudioSource* _musicOwnerAddress = nullptr;
    const Engine::AudioSource* _channelOwner[kEffectChannels] = {};
};

}  // namespace Velmora::Platform::Sdl

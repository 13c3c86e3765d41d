// SDL_mixer behind the AudioSource requests.
#include "platform/sdl/AudioOutput.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "engine/Assets.h"
#include "engine/Log.h"

namespace Velmora::Platform::Sdl {
namespace {
// Maps 0..1 to SDL_mixer's 0..128, so 0.5 gives 64, and clamps what lies outside. NaN would pass
// through the clamp and has no defined rounding, so any value that is not finite is silent.
int MixVolume(float v) { return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)) : 0; }
}  // namespace

AudioOutput::AudioOutput() {
    // Either failure leaves _open false, which the other methods test before they touch the mixer.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Engine::Log::Write(std::string("Sound is off: ") + SDL_GetError());
        return;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        Engine::Log::Write(std::string("Sound is off: ") + Mix_GetError());
        // Undone here because the destructor returns early when _open is false.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // The same count sizes _channelOwner, so a channel number can index it.
    Mix_AllocateChannels(kEffectChannels);
    _open = true;
}

AudioOutput::~AudioOutput() {
    if (!_open) return;
    // Playback stops before the sounds are freed, and they are freed before the mixer closes. Null
    // entries are assets that failed to load.
    Mix_HaltMusic();
    Mix_HaltChannel(-1);
    for (auto& [k, m] : _music)
        if (m) Mix_FreeMusic(m);
    for (auto& [k, c] : _chunks)
        if (c) Mix_FreeChunk(c);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// A failed load is cached as null too, so a missing sound costs one attempt and one log line, not
// one per play.
Mix_Chunk* AudioOutput::Chunk(const std::string& asset) {
    if (auto it = _chunks.find(asset); it != _chunks.end()) return it->second;
    Mix_Chunk* c = nullptr;
    if (auto path = Engine::Assets::Resolve(asset)) c = Mix_LoadWAV(path->c_str());
    if (!c) Engine::Log::Write("Cannot play sound " + asset);
    return _chunks[asset] = c;
}

Mix_Music* AudioOutput::Music(const std::string& asset) {
    if (auto it = _music.find(asset); it != _music.end()) return it->second;
    Mix_Music* m = nullptr;
    if (auto path = Engine::Assets::Resolve(asset)) m = Mix_LoadMUS(path->c_str());
    if (!m) Engine::Log::Write("Cannot play music " + asset);
    return _music[asset] = m;
}

// Sources are compared by address and not dereferenced.
void AudioOutput::StopSource(const Engine::AudioSource* source) {
    if (source == _musicOwnerAddress) {
        Mix_HaltMusic();
        _musicOwner = {};
        _musicOwnerAddress = nullptr;
    }
    for (int ch = 0; ch < kEffectChannels; ++ch)
        if (_channelOwner[ch] == source) {
            Mix_HaltChannel(ch);
            _channelOwner[ch] = nullptr;
        }
}

void AudioOutput::Update(Engine::Runtime& rt) {
    // A music owner that is gone (its scene was replaced) takes its music with it.
    if (_musicOwnerAddress && !_musicOwner) {
        if (_open) Mix_HaltMusic();
        _musicOwnerAddress = nullptr;
    }
    for (Engine::AudioSource* source : rt.FindAll<Engine::AudioSource>(true)) {
        // Taken before the checks, so requests of a disabled source are dropped instead of
        // sounding late once it is enabled.
        const auto requests = source->TakeRequests();
        if (!_open || !source->IsActiveAndEnabled()) continue;
        for (const auto& q : requests) {
            switch (q.kind) {
                case Engine::AudioSource::Request::Play: {
                    Mix_Music* m = q.clip ? Music(q.clip->path) : nullptr;
                    // A clip that cannot be loaded leaves the current music and its owner as they
                    // are.
                    if (!m) break;
                    Mix_VolumeMusic(MixVolume(q.volume));
                    // For SDL_mixer -1 repeats without end and 1 plays once. Starting this clip
                    // replaces any other source's music, so ownership moves here.
                    Mix_PlayMusic(m, source->loop ? -1 : 1);
                    _musicOwner = Engine::Ref<Engine::AudioSource>(source);
                    _musicOwnerAddress = source;
                    break;
                }
                case Engine::AudioSource::Request::PlayOneShot: {
                    Mix_Chunk* c = q.clip ? Chunk(q.clip->path) : nullptr;
                    if (!c) break;
                    // With every channel busy the sound is dropped.
                    const int ch = Mix_GroupAvailable(-1);
                    // The upper bound keeps the index within _channelOwner.
                    if (ch < 0 || ch >= kEffectChannels) break;
                    Mix_Volume(ch, MixVolume(q.volume));
                    // Ownership is recorded only if the sound started, and overwrites that of a
                    // sound that has ended.
                    if (Mix_PlayChannel(ch, c, 0) == ch) _channelOwner[ch] = source;
                    break;
                }
                case Engine::AudioSource::Request::Stop: StopSource(source); break;
            }
        }
    }
    // The music follows its source's volume while it plays.
    if (_open && _musicOwner) Mix_VolumeMusic(MixVolume(_musicOwner->volume));
}

void AudioOutput::SetPaused(bool paused) {
    if (!_open) return;
    if (paused) {
        Mix_PauseMusic();
        Mix_Pause(-1);
    } else {
        Mix_ResumeMusic();
        Mix_Resume(-1);
    }
}

// Stops playback but keeps the loaded sounds cached for later requests.
void AudioOutput::StopAll() {
    if (!_open) return;
    Mix_HaltMusic();
    Mix_HaltChannel(-1);
    _musicOwner = {};
    _musicOwnerAddress = nullptr;
    // Without this, a later Stop from a former owner could halt a channel it no longer uses.
    std::fill(std::begin(_channelOwner), std::end(_channelOwner), nullptr);
}

}  // namespace Velmora::Platform::Sdl

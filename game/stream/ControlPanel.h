// The moderation panel: shows one viewer message at a time with its time bar and takes the verdict.
#pragma once

#include <memory>
#include <optional>

#include "engine/Scene.h"
#include "engine/Task.h"
#include "engine/Widgets.h"
#include "game/audio/AudioData.h"
#include "game/stream/Chat.h"
#include "game/stream/ControlChoice.h"
#include "game/stream/Message.h"
#include "game/stream/Stream.h"

namespace Velmora::Stream {

class ControlPanel : public Engine::SceneComponent {
public:
    static constexpr float START_ALIVE_SECONDS = 5.0f;
    static constexpr float MIN_ALIVE_SECONDS = 1.25f;
    static constexpr float ALIVE_SHRINK = 0.99f;
    static constexpr double STEP_SECONDS = 0.1;

    // Set in the scene.
    Engine::Slider* _progressBar = nullptr;
    Engine::Text* _text = nullptr;
    Chat* _chat = nullptr;
    Stream* _stream = nullptr;
    std::shared_ptr<const Audio::AudioData> _negativeChoiceSound;
    std::shared_ptr<const Audio::AudioData> _successChoiceSound;

    // The player's two verdicts; they act once a stream has been started.
    void Like();
    void Dislike();

    // The message on the panel (none before the first stream) and the lifetime of the next one.
    const std::optional<Message>& CurrentMessage() const { return _message; }
    float MessageAliveSeconds() const { return _messageAliveSeconds; }
    // The number of 0.1-second steps a message of this lifetime lives.
    static int StepsFor(float aliveSeconds) { return static_cast<int>(aliveSeconds * 10.0f); }

    void OnEnable() override;
    void OnDisable() override;
    void Dump(nlohmann::json& out) const override;

private:
    void HandleStreamStart();
    void HandleStreamStop();
    ControlChoice AnalyzeUserChoiceResult(MessageType type);
    void PlaySound(ControlChoice choice);
    void SendMessageToChat(ControlChoice choice);
    void Reload();
    void Display();
    void Verdict(MessageType type);
    Engine::Task MessageTicking();

    std::optional<Message> _message;
    float _messageAliveSeconds = START_ALIVE_SECONDS;
};

}  // namespace Velmora::Stream

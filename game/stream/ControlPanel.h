// The moderation panel: shows one viewer message at a time with its time bar and takes the verdict.
#pragma once

#include "engine/Fields.h"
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
    static constexpr const char* kType = "ControlPanel";
    static constexpr float START_ALIVE_SECONDS = 5.0f;
    static constexpr float MIN_ALIVE_SECONDS = 1.25f;
    static constexpr float ALIVE_SHRINK = 0.99f;
    static constexpr double STEP_SECONDS = 0.1;

    Engine::Ref<Engine::Slider> _progressBar;
    Engine::Ref<Engine::Text> _text;
    Engine::Ref<Chat> _chat;
    Engine::Ref<Stream> _stream;
    std::shared_ptr<const Audio::AudioData> _negativeChoiceSound;
    std::shared_ptr<const Audio::AudioData> _successChoiceSound;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_progressBar", _progressBar).Required();
        f.Ref("_text", _text).Required();
        f.Ref("_chat", _chat).Required();
        f.Ref("_stream", _stream).Required();
        f.Asset("_negativeChoiceSound", _negativeChoiceSound).Required();
        f.Asset("_successChoiceSound", _successChoiceSound).Required();
        f.Operation("Like", [this] { Like(); });
        f.Operation("Dislike", [this] { Dislike(); });
    }

    // The player's two verdicts; they act while a stream runs.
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
    // From the stream's start to its end: a verdict after the end would start the next
    // message, and with it a message cycle that nothing stops any more.
    bool _isStreamRunning = false;
    float _messageAliveSeconds = START_ALIVE_SECONDS;
};

}  // namespace Velmora::Stream

// The life of a viewer message on the moderation panel, and the player's verdicts.
#include "game/stream/ControlPanel.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "game/audio/SoundPlayer.h"
#include "game/stream/StreamHelper.h"

namespace Velmora::Stream {

void ControlPanel::OnEnable() {
    _stream->OnStart.Subscribe(this, [this] { HandleStreamStart(); });
    _stream->OnStop.Subscribe(this, [this] { HandleStreamStop(); });
}

void ControlPanel::OnDisable() {
    // Its task stops with it; a panel switched on again waits for the next start.
    _isStreamRunning = false;
    // The stream may have gone first when the scene is torn down.
    if (!_stream) return;
    _stream->OnStart.UnsubscribeAll(this);
    _stream->OnStop.UnsubscribeAll(this);
}

void ControlPanel::HandleStreamStart() {
    _messageAliveSeconds = START_ALIVE_SECONDS;
    _chat->Clear();
    _isStreamRunning = true;
    // A start during a running stream must not leave two messages ticking at once.
    StopAllTasks();
    StartTask(MessageTicking());
}

// The last message stays on the panel.
void ControlPanel::HandleStreamStop() {
    _isStreamRunning = false;
    StopAllTasks();
}

Engine::Task ControlPanel::MessageTicking() {
    _message = StreamHelper::GenerateMessage();
    Display();
    const int steps = StepsFor(_messageAliveSeconds);
    for (int i = 0; i < steps; ++i) {
        _progressBar->SetValue(static_cast<float>(steps - i) / static_cast<float>(steps));
        co_await Engine::WaitForSeconds(STEP_SECONDS);
    }
    // Expired: no sound, no viewer change, a white line. Reload stops this task and starts the next.
    SendMessageToChat(ControlChoice::Ignore);
    Reload();
}

void ControlPanel::Display() {
    _text->text = _message->Text();
    _progressBar->SetValue(1);
}

void ControlPanel::Like() { Verdict(MessageType::Positive); }
void ControlPanel::Dislike() { Verdict(MessageType::Negative); }

void ControlPanel::Verdict(MessageType type) {
    if (!_stream->IsStarted() || !_isStreamRunning) return;
    // A panel that was switched off while a stream started has no message to judge.
    if (!_message) return;
    const ControlChoice choice = AnalyzeUserChoiceResult(type);
    SendMessageToChat(choice);
    Reload();
}

ControlChoice ControlPanel::AnalyzeUserChoiceResult(MessageType type) {
    const ControlChoice choice = type == _message->Type() ? ControlChoice::Correct : ControlChoice::Failed;
    PlaySound(choice);
    return choice;
}

void ControlPanel::PlaySound(ControlChoice choice) {
    const auto& sound = choice == ControlChoice::Correct ? _successChoiceSound : _negativeChoiceSound;
    if (sound) Audio::SoundPlayer::Instance().PlaySound(*sound);
}

void ControlPanel::SendMessageToChat(ControlChoice choice) {
    _stream->HandleControlPanelChoice(choice);
    _chat->SendMessage(*_message, choice);
}

void ControlPanel::Reload() {
    StopAllTasks();
    _messageAliveSeconds = std::max(_messageAliveSeconds * ALIVE_SHRINK, MIN_ALIVE_SECONDS);
    StartTask(MessageTicking());
}

void ControlPanel::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["messageAliveSeconds"] = _messageAliveSeconds;
    out["isStreamRunning"] = _isStreamRunning;
    if (_message) {
        out["username"] = _message->Username();
        out["text"] = _message->Text();
        out["messageType"] = _message->Type() == MessageType::Positive ? "Positive" : "Negative";
    }
}

}  // namespace Velmora::Stream

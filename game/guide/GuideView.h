// The mentor's speech panel: types a guide's messages letter by letter on real time while the
// game stands still, and takes the player's taps.
#pragma once

#include <optional>

#include "engine/Fields.h"
#include "engine/Widgets.h"
#include "game/audio/AudioData.h"
#include "game/guide/GuideItem.h"

namespace Velmora::Guide {

class GuideView : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "GuideView";
    static constexpr double LETTER_SECONDS = 0.075;

    Engine::Ref<Engine::Animator> _girl;  // its bool "isPlaying" is true while a message is typed
    Engine::Ref<Engine::Text> _text;
    Engine::Ref<Engine::Text> _titleText;
    Audio::AudioData _sound;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_girl", _girl).Required();
        f.Ref("_text", _text).Required();
        f.Ref("_titleText", _titleText).Required();
        f.Asset("_sound", _sound).Required();
        f.Operation("Skip", [this] { Skip(); });
    }

    // Puts the guide on screen and freezes the game.
    void PlayGuide(GuideItem guide);
    // A tap on the panel: completes the message being typed, types the next, or closes the guide.
    void Skip();

    // The guide on screen, if any.
    const std::optional<GuideItem>& Guide() const { return _guide; }
    bool IsAnimationPlaying() const { return _isAnimationPlaying; }
    int MessageIndex() const { return _messageIndex; }

    bool WantsPointerEvents() const override { return true; }
    // The whole panel is its "tap to continue": Enter, Space or the gamepad's A press it.
    bool TakesFocus() const override { return true; }
    void OnPointerClick(const Engine::PointerEvent&) override { Skip(); }
    void Dump(nlohmann::json& out) const override;

private:
    Engine::Task WritingText();
    void StopAnimation();
    void SetPlaying(bool playing);
    void PlaySound();
    void StopSound();

    std::optional<GuideItem> _guide;
    int _messageIndex = 0;
    bool _isAnimationPlaying = false;
};

}  // namespace Velmora::Guide

// The money and experience counters and the coin sound: attached to the amounts after every
// restore, detached at every pause.
#include <nlohmann/json.hpp>

#include "engine/Runtime.h"
#include "game/ExperienceAmountText.h"
#include "game/Extensions.h"
#include "game/MoneyAmountText.h"
#include "game/Profile.h"
#include "game/ProfileEventsListener.h"
#include "game/audio/SoundPlayer.h"

namespace Velmora {

void MoneyAmountText::Start() {
    Display();
}

void MoneyAmountText::Display() {
    if (!Started()) return;  // a restore before the first frame shows nothing yet
    _text->text = Extensions::ConvertValue(Profile::Money().Amount()) + "$";
}

void MoneyAmountText::Handle() {
    Display();
    // Pulses started in quick succession run side by side; the last to end leaves full size.
    auto& pulse = Rt().Tweens().NewSequence();
    pulse.Append(std::make_unique<Engine::ScaleTween>(Object(), Engine::Vec2{PULSE_SCALE, PULSE_SCALE}, PULSE_SECONDS));
    pulse.Append(std::make_unique<Engine::ScaleTween>(Object(), Engine::Vec2{1, 1}, PULSE_SECONDS));
}

void MoneyAmountText::InitData() {
    // Once per amount object, however often the game is restored.
    Profile::Money().OnAmountChanged.UnsubscribeAll(this);
    Profile::Money().OnAmountChanged.Subscribe(this, [this] { Handle(); });
    Display();
}

void MoneyAmountText::CollectData() { Profile::Money().OnAmountChanged.UnsubscribeAll(this); }
void MoneyAmountText::OnDestroy() { CollectData(); }

}  // namespace Velmora

namespace Velmora::Assets::Scripts {

void ExperienceAmountText::Start() {
    Output();
}

void ExperienceAmountText::Output() {
    if (!Started()) return;  // a restore before the first frame shows nothing yet
    _text->text = Extensions::FormatGeneral(Profile::Experience().Amount()) + "XP";
}

void ExperienceAmountText::InitData() {
    Profile::Experience().OnAmountChanged.UnsubscribeAll(this);
    Profile::Experience().OnAmountChanged.Subscribe(this, [this] { Handle(); });
    Output();
}

void ExperienceAmountText::CollectData() { Profile::Experience().OnAmountChanged.UnsubscribeAll(this); }
void ExperienceAmountText::OnDestroy() { CollectData(); }

}  // namespace Velmora::Assets::Scripts

namespace Velmora {

void ProfileEventsListener::InitData() {
    Profile::Money().OnAmountChanged.UnsubscribeAll(this);
    Profile::Money().OnAmountChanged.Subscribe(this, [this] { HandleMoneyEarned(); });
}

void ProfileEventsListener::CollectData() { Profile::Money().OnAmountChanged.UnsubscribeAll(this); }
void ProfileEventsListener::OnDestroy() { CollectData(); }

void ProfileEventsListener::HandleMoneyEarned() { Audio::SoundPlayer::Instance().PlaySound(_moneyEarnedSound); }

}  // namespace Velmora

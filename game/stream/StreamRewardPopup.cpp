// The reward popup: its text, the payment and the doubling advert.
#include "game/stream/StreamRewardPopup.h"

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "game/Extensions.h"
#include "game/Profile.h"

namespace Velmora::Stream {

void StreamRewardPopup::Start() {
    // The wrapper lives in the scene that survives scene changes; a main scene started on its
    // own (a designer's run) has none, and then no advert is ever ready.
    _adMob = Find<AdMob::AdMob>(true);
    Normalize();
}

void StreamRewardPopup::Show(StreamRewardData reward, std::function<void()> callback) {
    _reward = reward;
    _callback = std::move(callback);
    Output();
    if (!IsOppened()) Open();
}

void StreamRewardPopup::Output() {
    const float size = static_cast<float>(static_cast<int>(_text->fontSize)) * 1.5f;
    _text->text = "Your reward:\n<b><size=" + Extensions::FormatGeneral(size) + "><color=green>+" +
                  Extensions::ConvertValue(_reward.Money) + "$</color>\n<color=yellow>+" +
                  Extensions::ConvertValue(_reward.Experience) + "XP</color></size></b>";
}

void StreamRewardPopup::Collect() {
    if (!IsOppened()) return;
    Profile::Money().Add(_reward.Money);
    Profile::Experience().Add(_reward.Experience);
    Close();
    // Taken out first: the callback may show the popup again for another stream.
    if (auto callback = std::exchange(_callback, nullptr)) callback();
}

void StreamRewardPopup::WatchAd() {
    if (!IsOppened()) return;
    if (!_adMob) {
        Engine::Log::Write("No advert wrapper in the game: the reward cannot be doubled");
        return;
    }
    Engine::Ref<StreamRewardPopup> self(this);
    _adMob->TryShowRewardedAd([self] {
        // The popup may have gone, or been collected, while the advert was on screen.
        StreamRewardPopup* popup = self.Get();
        if (!popup || !popup->IsOppened()) return;
        popup->_reward.Money *= 2;
        popup->_reward.Experience *= 2;
        popup->Collect();
    });
}

void StreamRewardPopup::Dump(nlohmann::json& out) const {
    Window::Dump(out);
    out["reward"] = {{"money", _reward.Money}, {"experience", _reward.Experience}};
}

}  // namespace Velmora::Stream

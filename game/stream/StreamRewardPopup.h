// The reward popup of a finished stream: shows what the stream earned, pays it, or doubles it
// with a rewarded advert first.
#pragma once

#include <functional>

#include "engine/Fields.h"
#include "engine/Widgets.h"
#include "game/adverts/AdMob.h"
#include "game/stream/StreamRewardData.h"
#include "game/windows/Window.h"

namespace Velmora::Stream {

class StreamRewardPopup : public Window {
public:
    static constexpr const char* kType = "StreamRewardPopup";
    Engine::Ref<Engine::Text> _text;

    StreamRewardPopup() {
        // Throwing a reward away with the back key is never what the player meant.
        Closable = false;
    }

    void DeclareFields(Engine::Fields& f) override {
        Window::DeclareFields(f);
        f.Ref("_text", _text).Required();
        f.Operation("Collect", [this] { Collect(); });
        f.Operation("WatchAd", [this] { WatchAd(); });
    }

    void Start() override;

    // Fills and opens the popup; the callback runs once the reward has been paid.
    void Show(StreamRewardData reward, std::function<void()> callback);
    // Both act only while the popup is open: a tap while it shrinks pays nothing more.
    void Collect();
    void WatchAd();

    const StreamRewardData& Reward() const { return _reward; }
    void Dump(nlohmann::json& out) const override;

private:
    void Output();

    StreamRewardData _reward;
    std::function<void()> _callback;
    Engine::Ref<AdMob::AdMob> _adMob;
};

}  // namespace Velmora::Stream

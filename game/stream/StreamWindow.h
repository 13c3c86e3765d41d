// The stream screen: the clock, the viewer count and the progress of a running stream; starts
// streams, and hands the finished one's reward to the reward popup.
#pragma once

#include "engine/Fields.h"
#include "engine/Widgets.h"
#include "game/battery/BatteryAdWindow.h"
#include "game/guide/GuideController.h"
#include "game/stream/Stream.h"
#include "game/stream/StreamRewardPopup.h"

namespace Velmora::Stream {

class StreamWindow : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "StreamWindow";
    Engine::Ref<StreamRewardPopup> _rewardPopup;
    Engine::Ref<Battery::BatteryAdWindow> _batteryAdWindow;
    Engine::Ref<Engine::Text> _timeText;
    Engine::Ref<Engine::Text> _viewersText;
    Engine::Ref<Engine::Slider> _progressBar;
    Engine::Ref<Stream> _stream;
    Engine::Ref<Guide::GuideController> _guideController;

    static constexpr const char* ENERGY_GUIDE_TITLE = "Energy";
    static constexpr const char* ENERGY_GUIDE_TEXT =
        "In the upper left corner of the screen there is an indicator that shows the amount of energy and time until it is refilled.";

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_rewardPopup", _rewardPopup).Required();
        f.Ref("_batteryAdWindow", _batteryAdWindow).Required();
        f.Ref("_timeText", _timeText).Required();
        f.Ref("_viewersText", _viewersText).Required();
        f.Ref("_progressBar", _progressBar).Required();
        f.Ref("_stream", _stream).Required();
        f.Ref("_guideController", _guideController).Required();
        f.Operation("TryStartStream", [this] { TryStartStream(); });
    }

    void Start() override;
    void OnDestroy() override;

    // Bound to the start control outside the screen. Starts a stream with at least one whole
    // unit of energy, offers the battery advert without; does nothing while a stream runs or
    // its reward waits to be collected.
    void TryStartStream();

    // From a start until the stream's end.
    bool IsStreaming() const { return _isStreaming; }
    void Dump(nlohmann::json& out) const override;

private:
    void HandleStreamStop();
    void Display();

    bool _isStreaming = false;
};

}  // namespace Velmora::Stream

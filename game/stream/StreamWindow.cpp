// The stream screen's start, its per-second display and the hand-over of the reward.
#include "game/stream/StreamWindow.h"

#include <nlohmann/json.hpp>

#include "game/Extensions.h"
#include "game/Profile.h"

namespace Velmora::Stream {

void StreamWindow::Start() {
    _stream->OnStop.Subscribe(this, [this] { HandleStreamStop(); });
    _stream->OnTick.Subscribe(this, [this] { Display(); });
    Object().SetActive(false);
}

void StreamWindow::OnDestroy() {
    // The stream may have gone first when the scene is torn down.
    if (!_stream) return;
    _stream->OnStop.UnsubscribeAll(this);
    _stream->OnTick.UnsubscribeAll(this);
}

void StreamWindow::TryStartStream() {
    // A second start would run a second tick: double viewers, two ends, the first reward lost.
    if (_isStreaming || _rewardPopup->IsOppened()) return;
    // Energy moves in whole units, but a record may hold a part of one; a stream costs a whole.
    if (Profile::Energy().Amount() >= 1) {
        // Shown first, so that the moderation panel is enabled and listening before OnStart.
        Object().SetActive(true);
        _isStreaming = true;
        _stream->StartStream();
        return;
    }
    Object().SetActive(false);
    if (!_batteryAdWindow->IsOppened()) _batteryAdWindow->Open();
}

void StreamWindow::Display() {
    _viewersText->text = Extensions::ConvertValue(_stream->ViewersCount());
    const Engine::TimeSpan current = _stream->Time()->Current();
    std::string clock;
    Extensions::AppendTwoDigits(clock, static_cast<int>(current.TotalHours()));
    clock += ':';
    Extensions::AppendTwoDigits(clock, current.Minutes());
    clock += ':';
    Extensions::AppendTwoDigits(clock, current.Seconds());
    _timeText->text = std::move(clock);
    _progressBar->SetValue(_stream->Time()->Progress());
}

void StreamWindow::HandleStreamStop() {
    _isStreaming = false;
    const StreamRewardData reward = _stream->GetRewardData();
    _rewardPopup->Show(reward, [self = Engine::Ref<StreamWindow>(this)] {
        StreamWindow* window = self.Get();
        if (!window) return;  // the scene is going
        window->_guideController->PlayGuide(Guide::GuideItem(ENERGY_GUIDE_TITLE, {ENERGY_GUIDE_TEXT}));
        window->Object().SetActive(false);
    });
}

void StreamWindow::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["isStreaming"] = _isStreaming;
}

}  // namespace Velmora::Stream

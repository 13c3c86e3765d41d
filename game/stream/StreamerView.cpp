#include "game/stream/StreamerView.h"

namespace Velmora::Stream {

void StreamerView::OnEnable() {
    _stream->OnStart.Subscribe(this, [this] { Show(true); });
    _stream->OnStop.Subscribe(this, [this] { Show(false); });
    // Switched on during a stream: the stream's clock has not reached its end yet (a stream that
    // has ended stays "started" until the next one).
    const auto& time = _stream->Time();
    Show(_stream->IsStarted() && time && time->Current() < time->Duration());
}

void StreamerView::OnDisable() {
    // The stream may have gone first when the scene is torn down.
    if (!_stream) return;
    _stream->OnStart.UnsubscribeAll(this);
    _stream->OnStop.UnsubscribeAll(this);
}

void StreamerView::Show(bool streaming) { _animator->SetBool(kStreamingParameter, streaming); }

}  // namespace Velmora::Stream

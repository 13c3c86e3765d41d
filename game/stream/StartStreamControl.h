// The main screen's start control: starts a stream when there is a whole unit of energy, and
// rests while a stream runs (the stream itself does not refuse a second start).
#pragma once

#include "engine/Fields.h"
#include "engine/Widgets.h"
#include "game/Profile.h"
#include "game/stream/Stream.h"

namespace Velmora::Stream {

class StartStreamControl : public Engine::SceneComponent {
public:
    Engine::Ref<Stream> _stream;
    Engine::Ref<Engine::Button> _button;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_stream", _stream).Required();
        f.Ref("_button", _button).Required();
        f.Operation("TryStartStream", [this] { TryStartStream(); });
    }

    void TryStartStream() {
        if (!_stream->IsStarted() && Profile::Energy().Amount() >= 1) _stream->StartStream();
    }

    void OnEnable() override {
        _stream->OnStart.Subscribe(this, [this] { _button->SetInteractable(false); });
        _stream->OnStop.Subscribe(this, [this] { _button->SetInteractable(true); });
    }
    void OnDisable() override {
        if (!_stream) return;
        _stream->OnStart.UnsubscribeAll(this);
        _stream->OnStop.UnsubscribeAll(this);
    }
};

}  // namespace Velmora::Stream

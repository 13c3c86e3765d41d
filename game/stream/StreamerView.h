// The streamer at the desk in the room: its animator's bool "isStreaming" follows the stream, so
// that the streamer plays and talks while a stream runs and sits at rest otherwise.
#pragma once

#include "engine/Fields.h"
#include "engine/Widgets.h"
#include "game/stream/Stream.h"

namespace Velmora::Stream {

class StreamerView : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "StreamerView";
    static constexpr const char* kStreamingParameter = "isStreaming";

    Engine::Ref<Stream> _stream;
    Engine::Ref<Engine::Animator> _animator;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_stream", _stream).Required();
        f.Ref("_animator", _animator).Required();
    }

    void OnEnable() override;
    void OnDisable() override;

private:
    void Show(bool streaming);
};

}  // namespace Velmora::Stream

// A scene control that asks the mentor for one built-in guide when its screen opens: a window's
// opening, a stream's start, or a button that calls Play.
#pragma once

#include "engine/Fields.h"
#include "game/guide/GuideController.h"
#include "game/stream/Stream.h"
#include "game/windows/Window.h"

namespace Velmora::Guide {

class ScreenGuide : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "ScreenGuide";
    int _index = 0;
    Engine::Ref<GuideController> _controller;
    Engine::Ref<Window> _window;           // plays when this window opens
    Engine::Ref<Stream::Stream> _stream;   // or when a stream starts

    void DeclareFields(Engine::Fields& f) override {
        f.Value("_index", _index).Required();
        f.Ref("_controller", _controller).Required();
        f.Ref("_window", _window);
        f.Ref("_stream", _stream);
        f.Operation("Play", [this] { Play(); });
    }
    void CheckFields() const override;

    void Start() override;
    void OnDestroy() override;
    void Play();
};

}  // namespace Velmora::Guide

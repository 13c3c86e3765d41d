// Popups and panels: shown by growing to full size, hidden by shrinking to nothing, never switched off.
#pragma once

#include "engine/Event.h"
#include "engine/Fields.h"
#include "engine/Scene.h"

namespace Velmora {

class Window : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "Window";
    static constexpr double ANIMATION_SECONDS = 0.25;

    // The back key may close this window while it is on top of the stack.
    bool Closable = true;
    // The windows observer hides this window at once when it starts.
    bool CloseOnStart = true;

    Engine::Event<Window&> OnClose;
    Engine::Event<Window&> OnOpen;

    bool IsOppened() const { return _isOppened; }

    // From the call that opens it until the one that closes it, a window takes every pointer that
    // nothing on it takes, wherever it lands: a tap never reaches what lies beneath, not even
    // while the window is still growing from nothing.
    bool WantsPointerEvents() const override { return _isOppened; }
    bool TakesEveryPointer() const override { return true; }

    // Neither looks at IsOppened first: callers that must not open an open window test it.
    virtual void Close();
    virtual void Open();
    // Hidden at once: no callback, no sound, the stack untouched.
    virtual void Normalize();

    void DeclareFields(Engine::Fields& f) override {
        f.Value("Closable", Closable);
        f.Value("CloseOnStart", CloseOnStart);
        // A button's tap while the window grows or shrinks must not open or close it twice.
        f.Operation("Open", [this] {
            if (!IsOppened()) Open();
        });
        f.Operation("Close", [this] {
            if (IsOppened()) Close();
        });
    }
    void Dump(nlohmann::json& out) const override;

protected:
    void SetIsOppened(bool value) { _isOppened = value; }

private:
    bool _isOppened = false;
};

}  // namespace Velmora

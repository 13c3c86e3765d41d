// The loading scene's progress bar and its percentage.
#pragma once

#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"

namespace Velmora {

class ProgressCounter : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "ProgressCounter";
    Engine::Ref<Engine::Slider> _slider;
    Engine::Ref<Engine::Text> _loadingStatusText;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_slider", _slider).Required();
        f.Ref("_loadingStatusText", _loadingStatusText).Required();
    }

    // Shows a progress between 0 and 1: the bar, and the percentage as the whole number it is
    // meant to be (the product is taken in single precision and written with seven digits).
    void DoProgress(float progress);
    float Progress() const { return _progress; }
    void Dump(nlohmann::json& out) const override;

private:
    float _progress = 0;
};

}  // namespace Velmora

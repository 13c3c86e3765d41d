// The experience counter of the top bar: the amount in the general number format with "XP".
#pragma once

#include "engine/Fields.h"
#include "engine/Widgets.h"
#include "game/ISave.h"

namespace Velmora::Assets::Scripts {

class ExperienceAmountText : public Engine::SceneComponent, public ISave {
public:
    static constexpr const char* kType = "ExperienceAmountText";
    // The counter's text (the one on the same object).
    Engine::Ref<Engine::Text> _text;

    void DeclareFields(Engine::Fields& f) override { f.Ref("_text", _text).Required(); }
    void Start() override;
    void OnDestroy() override;
    void CollectData() override;
    void InitData() override;

private:
    void Output();
    void Handle() { Output(); }

};

}  // namespace Velmora::Assets::Scripts

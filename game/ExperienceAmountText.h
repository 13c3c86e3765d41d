// The experience counter of the top bar: the amount in the general number format with "XP".
#pragma once

#include "engine/Widgets.h"
#include "game/ISave.h"

namespace Velmora::Assets::Scripts {

class ExperienceAmountText : public Engine::SceneComponent, public ISave {
public:
    void Start() override;
    void OnDestroy() override;
    void CollectData() override;
    void InitData() override;

private:
    void Output();
    void Handle() { Output(); }

    Engine::Text* _text = nullptr;  // the text on the same object, taken on the first frame
};

}  // namespace Velmora::Assets::Scripts

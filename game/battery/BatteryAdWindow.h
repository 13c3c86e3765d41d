// The popup that offers a rewarded advert worth one unit of energy.
#pragma once

#include "engine/Fields.h"
#include "game/ISave.h"
#include "game/adverts/AdMob.h"
#include "game/windows/Window.h"

namespace Velmora::Battery {

class BatteryAdWindow : public Window, public ISave {
public:
    static constexpr const char* kType = "BatteryAdWindow";
    void DeclareFields(Engine::Fields& f) override {
        Window::DeclareFields(f);
        f.Operation("ShowAd", [this] { ShowAd(); });
    }

    void Start() override;
    void OnDestroy() override;

    // Bound to the advert button; acts only while the window is open.
    void ShowAd();

    // The energy object is replaced at every restore: the window follows the new one.
    void CollectData() override;
    void InitData() override;

private:
    void HandleEnergyChanged();
    void Follow();
    void Unfollow();

    Engine::Ref<AdMob::AdMob> _adMob;
};

}  // namespace Velmora::Battery

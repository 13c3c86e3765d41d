// The start-up sequence of the loading scene: network, sign-in, the saved game, adverts, then
// the main scene; any failure ends in the error window.
#pragma once

#include "engine/Fields.h"
#include "engine/Scene.h"
#include "game/ProgressCounter.h"
#include "game/cloud/CloudRequestStatus.h"
#include "game/windows/ErrorWindow.h"

namespace Velmora {

namespace AdMob {
class AdMob;
}

class GameStarter : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "GameStarter";
    static constexpr int MAIN_SCENE = 1;

    Engine::Ref<ErrorWindow> _errorWindow;
    Engine::Ref<ProgressCounter> _progressCounter;
    Engine::Ref<AdMob::AdMob> _adMob;

    void DeclareFields(Engine::Fields& f) override;

    void Start() override;
    void Dump(nlohmann::json& out) const override;

    // How far the sequence has come (for the driver and the tests).
    enum class Step { CheckingNetwork, Waiting, SigningIn, LoadingSave, InitialisingAdverts, LoadingScene, Failed };
    Step CurrentStep() const { return _step; }

private:
    Engine::Task Loading();
    void OnSignedIn(bool success);
    void OnLoaded(Cloud::CloudRequestStatus status);
    void OnAdvertsInitialized();
    void Fail(const std::string& message);

    Step _step = Step::CheckingNetwork;
};

}  // namespace Velmora

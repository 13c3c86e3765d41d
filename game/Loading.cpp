// The loading scene: the start-up sequence, its progress bar and its caption.
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/services/Adverts.h"
#include "game/Extensions.h"
#include "game/GameStarter.h"
#include "game/LoadingText.h"
#include "game/ProgressCounter.h"
#include "game/adverts/AdMob.h"
#include "game/cloud/CloudStorage.h"
#include "game/cloud/GPGSManager.h"

namespace Velmora {
namespace {
// Drives start-up as a chain of callbacks: Start checks the network and launches Loading, whose
// sign-in answer leads to OnSignedIn, then OnLoaded, then OnAdvertsInitialized, which requests the
// main scene. Loading and the callbacks set _step and the bar before each request, so Dump names
// what is being waited for. Fail ends the chain, because the failing link returns without
// requesting anything more. The caption runs in its own endless task, apart from the sequence.
const char* StepName(GameStarter::Step s) {
    switch (s) {
        case GameStarter::Step::CheckingNetwork: return "checkingNetwork";
        case GameStarter::Step::Waiting: return "waiting";
        case GameStarter::Step::SigningIn: return "signingIn";
        case GameStarter::Step::LoadingSave: return "loadingSave";
        case GameStarter::Step::InitialisingAdverts: return "initialisingAdverts";
        case GameStarter::Step::LoadingScene: return "loadingScene";
        case GameStarter::Step::Failed: return "failed";
    }
    return "";
}
}  // namespace

// ------------------------------------------------------------------ ProgressCounter

void ProgressCounter::DoProgress(float progress) {
    _progress = progress;
    // Callers pass a fraction: 0.25 is written as "25%", while the slider is given 0.25 itself.
    // Nothing is clamped here.
    const float percent = progress * 100.0f;
    _loadingStatusText->text = Extensions::FormatGeneral(percent) + "%";
    _slider->SetValue(progress);
}

void ProgressCounter::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["progress"] = _progress;
}

// ------------------------------------------------------------------ LoadingText

void LoadingText::Start() {
    StartTask(Working());
}

Engine::Task LoadingText::Working() {
    for (;;) {
        // Starting the text afresh drops the three dots of the last round. A round shows four
        // captions for 0.8 seconds each, so it takes 3.2 seconds.
        _text->text = "Loading";
        co_await Engine::WaitForSeconds(STEP_SECONDS);
        for (int dot = 0; dot < 3; ++dot) {
            _text->text += ".";
            co_await Engine::WaitForSeconds(STEP_SECONDS);
        }
    }
}

// ------------------------------------------------------------------ GameStarter

void GameStarter::DeclareFields(Engine::Fields& f) {
    f.Ref("_errorWindow", _errorWindow).Required();
    f.Ref("_progressCounter", _progressCounter).Required();
    f.Ref("_adMob", _adMob).Required();
}

void GameStarter::Start() {
    if (Rt().InternetReachability() == Engine::NetworkReachability::NotReachable) {
        Fail("Check your internet connection!");
        return;
    }
    StartTask(Loading());
}

Engine::Task GameStarter::Loading() {
    _step = Step::Waiting;
    _progressCounter->DoProgress(0);
    co_await Engine::WaitForSeconds(1.0);
    _step = Step::SigningIn;
    _progressCounter->DoProgress(0.25f);
    Cloud::GPGSManager::Initialize(false);
    // The answers come in later frames; the loading scene may be gone by then (a quit).
    Cloud::GPGSManager::Auth([self = Engine::Ref<GameStarter>(this)](bool success) {
        if (GameStarter* starter = self.Get()) starter->OnSignedIn(success);
    });
}

void GameStarter::OnSignedIn(bool success) {
    if (!success) {
        Fail("Sign in error!");
        return;
    }
    _step = Step::LoadingSave;
    _progressCounter->DoProgress(0.5f);
    Cloud::CloudStorage::Load([self = Engine::Ref<GameStarter>(this)](Cloud::CloudRequestStatus status) {
        if (GameStarter* starter = self.Get()) starter->OnLoaded(status);
    });
}

void GameStarter::OnLoaded(Cloud::CloudRequestStatus status) {
    // Every status but Success stops here, so this sequence never requests the main scene without
    // a loaded record, and GameManager writes no save without one.
    if (status != Cloud::CloudRequestStatus::Success) {
        Fail("Saved game loading error!");
        return;
    }
    _step = Step::InitialisingAdverts;
    _progressCounter->DoProgress(0.6f);
    auto done = [self = Engine::Ref<GameStarter>(this)] {
        if (GameStarter* starter = self.Get()) starter->OnAdvertsInitialized();
    };
    if (auto* adverts = Rt().Service<Engine::AdvertService>()) {
        adverts->Initialize(done);
    } else {
        // Without an advertising service the game goes on; its advert buttons stay disabled.
        Engine::Log::Write("No advertising service: starting without adverts");
        // Both branches reach OnAdvertsInitialized through the same callback, which checks that
        // the component still exists.
        Rt().Post(done);
    }
}

void GameStarter::OnAdvertsInitialized() {
    _progressCounter->DoProgress(0.7f);
    // This also runs when no advertising service was found. The ads are created before the main
    // scene is requested, whose GameManager looks up the AdMob in Awake to hear of rewards.
    _adMob->CreateAds(true);
    _progressCounter->DoProgress(0.85f);
    _step = Step::LoadingScene;
    Rt().LoadSceneAsync(MAIN_SCENE);
}

// Stops nothing by itself: a caller has to return right after it, or the next request would still
// go out. Nothing here leaves Failed again.
void GameStarter::Fail(const std::string& message) {
    _step = Step::Failed;
    Engine::Log::Write("Start-up stopped: " + message);
    _errorWindow->OutputMessage(message);
}

void GameStarter::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["step"] = StepName(_step);
}

}  // namespace Velmora

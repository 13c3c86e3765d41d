// The application's phases: pause, resume and quit orders, a sleep found between two frames, and
// errors thrown inside a frame.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace {
using VelmoraTest::EngineTest;

class Listener : public Engine::SceneComponent {
public:
    Listener(std::vector<std::string>& calls, std::string tag, int startOrder = 0, int pauseOrder = 0)
        : _calls(calls), _tag(std::move(tag)), _startOrder(startOrder), _pauseOrder(pauseOrder) {}
    int StartOrder() const override { return _startOrder; }
    int PauseOrder() const override { return _pauseOrder; }
    void OnApplicationPause(bool paused) override {
        _calls.push_back(_tag + (paused ? " pause at " : " resume at ") + Rt().WentToBackgroundAt().ToIsoString());
    }
    void OnApplicationQuit() override { _calls.push_back(_tag + " quit"); }

private:
    std::vector<std::string>& _calls;
    std::string _tag;
    int _startOrder, _pauseOrder;
};

// Throws from whatever the test asks, and counts what ran.
class Thrower : public Engine::SceneComponent {
public:
    bool inUpdate = false, inClick = false, inQuit = false;
    int updates = 0;
    bool WantsPointerEvents() const override { return true; }
    void Update() override {
        ++updates;
        if (inUpdate) throw std::runtime_error("update went wrong");
    }
    void OnPointerClick(const Engine::PointerEvent&) override {
        if (inClick) throw std::logic_error("Попытка отнять ресурсов больше чем есть!");
    }
    void OnApplicationQuit() override {
        if (inQuit) throw std::runtime_error("quit went wrong");
    }
};

class Counter : public Engine::SceneComponent {
public:
    int updates = 0, quits = 0;
    void Update() override { ++updates; }
    void OnApplicationQuit() override { ++quits; }
};

class ApplicationPhaseTest : public EngineTest {
protected:
    std::vector<std::string> calls;
};

TEST_F(ApplicationPhaseTest, PauseAndQuitFollowPauseOrderAndResumeFollowsStartOrder) {
    // In hierarchy order: a collector that must hear the pause after the others, a window that
    // pays at a pause, a restorer that must hear the resume first, a service that acts last.
    scene->CreateObject("Collector").AddComponent<Listener>(calls, "collector", -100, 100);
    scene->CreateObject("Payer").AddComponent<Listener>(calls, "payer", 100, 0);
    scene->CreateObject("Service").AddComponent<Listener>(calls, "service", 0, 1000);
    scene->CreateObject("Display").AddComponent<Listener>(calls, "display", 0, 0);
    Activate();
    Frames(1);
    const std::string now = clock->Now().ToIsoString();
    rt->SetPaused(true);
    rt->SetPaused(false);
    rt->Quit();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "payer pause at " + now, "display pause at " + now, "collector pause at " + now,
                         "service pause at " + now, "collector resume at " + now, "service resume at " + now,
                         "display resume at " + now, "payer resume at " + now, "payer quit", "display quit",
                         "collector quit", "service quit"}));
}

// The scene manager's list of orders puts a type where it says, over the class's own orders, for
// the first frames as for the phases; a type it does not name keeps its own.
TEST_F(ApplicationPhaseTest, TheListOfPhaseOrdersPutsEachTypeWhereItSays) {
    class Listed final : public Engine::SceneComponent {
    public:
        explicit Listed(std::vector<std::string>& calls) : _calls(calls) {}
        void Start() override { _calls.push_back("listed start"); }
        void OnApplicationPause(bool paused) override { _calls.push_back(paused ? "listed pause" : "listed resume"); }
        void OnApplicationQuit() override { _calls.push_back("listed quit"); }

    private:
        std::vector<std::string>& _calls;
    };
    scene->CreateObject("Other").AddComponent<Listener>(calls, "other", 0, 0);
    auto& listed = scene->CreateObject("Listed").AddComponent<Listed>(calls);
    scene->CreateObject("Own").AddComponent<Listener>(calls, "own", 5, -5);
    const std::string name = listed.TypeName();
    const Engine::PhaseOrder orders[] = {{name, -10, 10}};
    rt->Scenes().SetPhaseOrders(orders);
    Activate();
    Frames(1);
    rt->SetPaused(true);
    rt->SetPaused(false);
    rt->Quit();
    const std::string now = clock->Now().ToIsoString();
    EXPECT_EQ(calls, (std::vector<std::string>{"listed start", "own pause at " + now, "other pause at " + now,
                                               "listed pause", "listed resume", "other resume at " + now,
                                               "own resume at " + now, "own quit", "other quit", "listed quit"}));
}

// The orders hold for what came, went or was switched between two pauses.
TEST_F(ApplicationPhaseTest, TheOrdersFollowTheScenesAsTheyAreAtEachPause) {
    scene->CreateObject("Collector").AddComponent<Listener>(calls, "collector", -100, 100);
    auto& display = scene->CreateObject("Display").AddComponent<Listener>(calls, "display", 0, 0);
    Activate();
    Frames(1);
    const std::string now = clock->Now().ToIsoString();
    rt->SetPaused(true);
    rt->SetPaused(false);
    display.Object().SetActive(false);
    scene->CreateObject("Payer").AddComponent<Listener>(calls, "payer", 100, -10);
    Frames(1);
    calls.clear();
    rt->SetPaused(true);
    rt->SetPaused(false);
    display.Object().SetActive(true);
    Frames(1);
    rt->SetPaused(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"payer pause at " + now, "collector pause at " + now,
                                               "collector resume at " + now, "payer resume at " + now,
                                               "payer pause at " + now, "display pause at " + now,
                                               "collector pause at " + now}));
}

TEST_F(ApplicationPhaseTest, AGapBetweenFramesIsAPauseAtTheLastFrameThenAResume) {
    scene->CreateObject("L").AddComponent<Listener>(calls, "l");
    Activate();
    Frames(2);
    const std::string before = clock->Now().ToIsoString();
    // Frames that keep up with the clock, long runs leapt over and time spent paused are no gap.
    for (int i = 0; i < 600; ++i) {
        clock->Advance(1.0 / 60);
        rt->Frame(1.0 / 60);
    }
    rt->RunFor(120);
    rt->SetPaused(true);
    clock->Advance(3600);
    rt->SetPaused(false);
    Frames(1);
    ASSERT_EQ(calls.size(), 2u);
    calls.clear();

    // The machine sleeps for ten minutes between two frames.
    const std::string lastFrame = clock->Now().ToIsoString();
    clock->Advance(600);
    rt->Frame(1.0 / 60);
    EXPECT_EQ(calls, (std::vector<std::string>{"l pause at " + lastFrame, "l resume at " + clock->Now().ToIsoString()}));
    EXPECT_FALSE(rt->Paused());
    EXPECT_NE(before, lastFrame);

    // A gap no longer than the threshold is a slow frame.
    calls.clear();
    clock->Advance(rt->SleepGapSeconds() - 0.5);
    rt->Frame(1.0 / 60);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ApplicationPhaseTest, AnErrorInsideAFrameAbortsOnlyItsCallAndIsLogged) {
    auto& thrower = scene->CreateObject("Thrower").AddComponent<Thrower>();
    thrower.Object().transform.size = {100, 100};
    auto& counter = scene->CreateObject("Counter").AddComponent<Counter>();
    Activate();
    Frames(1);

    thrower.inUpdate = true;
    Frames(3);
    EXPECT_EQ(counter.updates, 4);  // the frames went on past the failing component
    EXPECT_EQ(thrower.updates, 4);
    EXPECT_TRUE(Engine::Log::Contains("Error in Thrower frame phase: update went wrong"));
    thrower.inUpdate = false;

    thrower.inClick = true;
    rt->Input().Tap(rt->ScreenRect(thrower.Object()).Center());
    Frames(1);
    EXPECT_TRUE(Engine::Log::Contains("Error in Thrower pointer event: Попытка отнять ресурсов больше чем есть!"));
    EXPECT_EQ(counter.updates, 5);

    int posted = 0;
    rt->Post([] { throw std::runtime_error("answer went wrong"); });
    rt->Post([&] { ++posted; });
    Frames(1);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(Engine::Log::Contains("Error in posted callback: answer went wrong"));

    // A quit still reaches every component.
    thrower.inQuit = true;
    rt->Quit();
    EXPECT_EQ(counter.quits, 1);
    EXPECT_TRUE(Engine::Log::Contains("Error in Thrower quit: quit went wrong"));
}

}  // namespace

// Component phases, their order, activation, lookup, scene changes and destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace {
using VelmoraTest::EngineTest;

// Points at the list of the running test, so components can record calls without being handed the
// fixture. Null means that nothing is recorded.
std::vector<std::string>* g_calls = nullptr;

// Writes its phases to the shared list as "tag phase", which lets one comparison check the order
// across several objects. Update and FixedUpdate are only counted, as they would fill the list.
class Phases : public Engine::SceneComponent {
public:
    explicit Phases(std::string tag, int order = 0) : _tag(std::move(tag)), _order(order) {}
    // Lower numbers start first; the order has no effect on Awake or OnEnable.
    int StartOrder() const override { return _order; }
    void Awake() override { Note("awake"); }
    void OnEnable() override { Note("enable"); }
    void OnDisable() override { Note("disable"); }
    void Start() override { Note("start"); }
    void Update() override { ++updates; }
    void FixedUpdate() override { ++fixedSteps; }
    void OnApplicationPause(bool p) override { Note(p ? "pause" : "resume"); }
    void OnApplicationQuit() override { Note("quit"); }
    void OnDestroy() override { Note("destroy"); }
    int updates = 0, fixedSteps = 0;

private:
    void Note(const std::string& what) {
        if (g_calls) g_calls->push_back(_tag + " " + what);
    }
    std::string _tag;
    int _order;
};

class SceneTest : public EngineTest {
protected:
    SceneTest() { g_calls = &calls; }
    // The runtime belongs to the base fixture, which is torn down after calls is gone. Clearing
    // the pointer keeps a late OnDisable or OnDestroy from writing into a dead list.
    ~SceneTest() override { g_calls = nullptr; }
    std::vector<std::string> calls;
};

TEST_F(SceneTest, BuildersWireFirstThenAwakeEnableAndOrderedStart) {
    auto& a = scene->CreateObject("A").AddComponent<Phases>("a");
    auto& b = scene->CreateObject("B").AddComponent<Phases>("b", -10);  // restores state before the others start
    EXPECT_TRUE(calls.empty());  // nothing runs while the scene is being built
    Activate();
    // All objects are awake before the first is enabled, in order of creation despite b's start
    // order of -10.
    EXPECT_EQ(calls, (std::vector<std::string>{"a awake", "b awake", "a enable", "b enable"}));
    calls.clear();
    // Start waits for the first frame and comes before the first Update, so both counters are 1
    // afterwards.
    Frames(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"b start", "a start"}));
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(b.updates, 1);
}

TEST_F(SceneTest, ActivationFollowsTheHierarchy) {
    auto& parent = scene->CreateObject("Parent");
    auto& child = parent.CreateChild("Child");
    auto& grand = child.CreateChild("Grand");
    // Switched off before the scene is activated, so g gets no Awake until it first becomes
    // active.
    grand.SetActive(false);
    auto& c = child.AddComponent<Phases>("c");
    auto& g = grand.AddComponent<Phases>("g");
    Activate();
    EXPECT_EQ(calls, (std::vector<std::string>{"c awake", "c enable"}));
    calls.clear();
    parent.SetActive(false);
    EXPECT_FALSE(child.ActiveInHierarchy());
    // g was never enabled and therefore gets no disable.
    EXPECT_EQ(calls, std::vector<std::string>{"c disable"});
    calls.clear();
    grand.SetActive(true);  // still under an inactive parent
    EXPECT_TRUE(calls.empty());
    parent.SetActive(true);
    // c is only enabled again, since Awake runs once; g is woken now for the first time.
    EXPECT_EQ(calls, (std::vector<std::string>{"c enable", "g awake", "g enable"}));
    Frames(1);
    EXPECT_EQ(c.updates, 1);
    EXPECT_EQ(g.updates, 1);
    EXPECT_EQ(rt->Find<Phases>(), &c);
    EXPECT_EQ(rt->FindAll<Phases>().size(), 2u);
    grand.SetActive(false);
    EXPECT_EQ(rt->FindAll<Phases>().size(), 1u);
    // Passing true includes components on inactive objects.
    EXPECT_EQ(rt->FindAll<Phases>(true).size(), 2u);
}

TEST_F(SceneTest, PathsFindObjectsAndNamesCannotHoldTheSeparator) {
    auto& root = scene->CreateObject("Canvas");
    auto& panel = root.CreateChild("Stream Panel");
    panel.CreateChild("Like");
    Activate();
    EXPECT_EQ(rt->FindPath("Canvas/Stream Panel/Like")->Path(), "Canvas/Stream Panel/Like");
    EXPECT_EQ(rt->FindPath("Canvas/Stream Panel"), &panel);
    EXPECT_EQ(rt->FindPath("Canvas/Nope"), nullptr);
    EXPECT_EQ(rt->FindPath(""), nullptr);
    // A name with a slash could not be told apart from two steps of a path.
    EXPECT_THROW(root.CreateChild("a/b"), std::invalid_argument);
}

TEST_F(SceneTest, PauseResumeQuitAndNoFramesWhilePaused) {
    auto& p = scene->CreateObject("P").AddComponent<Phases>("p");
    Activate();
    Frames(1);
    calls.clear();
    rt->SetPaused(true);
    const double t = rt->GameTime();
    Frames(10);
    // Compared exactly, because game time must stand still while paused.
    EXPECT_EQ(rt->GameTime(), t);
    EXPECT_EQ(p.updates, 1);
    rt->SetPaused(false);
    rt->Quit();
    EXPECT_EQ(calls, (std::vector<std::string>{"p pause", "p resume", "p quit"}));
    Frames(1);
    EXPECT_EQ(p.updates, 1);  // a quit application runs no more frames
}

TEST_F(SceneTest, FixedStepsFollowScaledTime) {
    auto& p = scene->CreateObject("P").AddComponent<Phases>("p");
    Activate();
    Frames(1);  // start
    // Drops the steps of the starting frame, so the count covers the 60 frames that follow.
    p.fixedSteps = 0;
    Frames(60);
    // One step more or less is allowed, because frames and fixed steps do not line up.
    EXPECT_NEAR(p.fixedSteps, 50, 1);
    rt->SetTimeScale(0);
    Frames(60);
    EXPECT_NEAR(p.fixedSteps, 50, 1);
}

TEST_F(SceneTest, DestroyIsDeferredInsideAFrameAndWeakRefsNoticeIt) {
    // Destroys its victim from inside Update and then looks at it again, which is valid only
    // because the removal waits for the end of the frame.
    class Killer : public Engine::SceneComponent {
    public:
        Engine::SceneObject* victim = nullptr;
        bool sawIt = false;
        void Update() override {
            if (!victim) return;
            Rt().Destroy(*victim);
            sawIt = victim->GetComponent<Phases>() != nullptr;  // still there until the frame ends
            victim = nullptr;
        }
    };
    auto& victim = scene->CreateObject("Victim");
    auto& phases = victim.AddComponent<Phases>("v");
    auto& killer = scene->CreateObject("Killer").AddComponent<Killer>();
    killer.victim = &victim;
    // Turns false once its target is destroyed, instead of keeping a dangling pointer.
    Engine::Ref<Phases> ref(&phases);
    Activate();
    calls.clear();
    Frames(1);
    EXPECT_TRUE(killer.sawIt);
    EXPECT_FALSE(ref);
    EXPECT_EQ(rt->FindPath("Victim"), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"v start", "v disable", "v destroy"}));
}

TEST_F(SceneTest, SceneChangesKeepPersistentObjects) {
    rt->RegisterScene(0, "First", [](Engine::Scene& s) {
        s.CreateObject("Keeper").AddComponent<Phases>("keeper");
        s.CreateObject("Local").AddComponent<Phases>("local");
    });
    rt->RegisterScene(1, "Second", [](Engine::Scene& s) { s.CreateObject("Other").AddComponent<Phases>("other"); });
    rt->LoadScene(0);
    // Marks the object after its scene is loaded and before the next load, which would otherwise
    // remove it.
    rt->DontDestroyOnLoad(*rt->FindPath("Keeper"));
    Frames(1);
    calls.clear();
    // Only requests the change; the old scene stays active until the next frame.
    auto op = rt->LoadSceneAsync(1);
    EXPECT_FALSE(op->isDone);
    EXPECT_EQ(rt->ActiveScene()->Name(), "First");
    Frames(1);
    EXPECT_TRUE(op->isDone);
    EXPECT_EQ(rt->ActiveScene()->Name(), "Second");
    EXPECT_NE(rt->FindPath("Keeper"), nullptr);
    EXPECT_EQ(rt->FindPath("Local"), nullptr);
    // Keeper does not appear, as it is neither disabled nor woken again, and the old scene is gone
    // before the new one wakes.
    EXPECT_EQ(calls, (std::vector<std::string>{"local disable", "local destroy", "other awake", "other enable",
                                               "other start"}));
    EXPECT_THROW(rt->LoadSceneAsync(7), std::out_of_range);
}

TEST_F(SceneTest, PostedCallbacksRunOnTheMainThreadInTheNextFrame) {
    Activate();
    std::thread::id ran;
    std::thread worker([&] { rt->Post([&] { ran = std::this_thread::get_id(); }); });
    // After the join the callback is certain to be queued, and ran can be read without a race.
    worker.join();
    // A default id stands for no thread, so the callback has not run yet.
    EXPECT_TRUE(ran == std::thread::id());
    Frames(1);
    EXPECT_TRUE(ran == std::this_thread::get_id());
}

}  // namespace

// Scale tweens, sequences and yoyo loops on game or real time.
#include <gtest/gtest.h>

#include "support/Fixtures.h"

namespace {
using VelmoraTest::EngineTest;

TEST_F(EngineTest, ScaleTweenReachesItsTargetInItsDurationOfGameTime) {
    auto& o = scene->CreateObject("Window");
    o.transform.scale = {0, 0};
    Activate();
    bool done = false;
    // Linear easing makes the scale equal to the elapsed share of the duration: 0.1 s of 0.25 s
    // gives 0.4.
    rt->Tweens().ScaleTo(o, {1, 1}, 0.25).SetEase(Engine::Ease::Linear).OnComplete([&] { done = true; });
    Frames(6);  // 0.1 s
    EXPECT_NEAR(o.transform.scale.x, 0.4, 1e-4);
    // With game time stopped, thirty frames must leave the tween exactly where it was.
    rt->SetTimeScale(0);
    Frames(30);
    EXPECT_NEAR(o.transform.scale.x, 0.4, 1e-4);
    rt->SetTimeScale(1);
    // Nine frames on top of the first six make 15, or 0.25 s of game time, the whole duration.
    Frames(9);
    EXPECT_FLOAT_EQ(o.transform.scale.x, 1);
    EXPECT_TRUE(done);
    // A finished tween leaves the manager, so the count falls back to zero.
    EXPECT_EQ(rt->Tweens().Count(), 0u);
}

TEST_F(EngineTest, RealTimeTweensMoveAtTimeScaleZeroAndBesideGameTimeOnes) {
    auto& real = scene->CreateObject("Guide");
    auto& game = scene->CreateObject("Counter");
    real.transform.scale = game.transform.scale = {0, 0};
    Activate();
    // Two parts of 0.25 s each, run one after the other: to scale 1, then from there to 2.
    auto& seq = rt->Tweens().NewSequence();
    for (float to : {1.0f, 2.0f}) {
        auto part = std::make_unique<Engine::ScaleTween>(real, Engine::Vec2{to, to}, 0.25);
        part->SetEase(Engine::Ease::Linear);
        seq.Append(std::move(part));
    }
    // Set on the sequence, not on its parts: the whole of it then follows real time.
    seq.SetUnscaledTime();
    rt->Tweens().ScaleTo(game, {1, 1}, 0.25).SetEase(Engine::Ease::Linear);
    rt->SetTimeScale(0);
    Frames(21);  // 0.35 s of real time
    // The first part took 0.25 s; the other 0.1 s is 0.4 of the second, which gives 1 + 0.4.
    EXPECT_NEAR(real.transform.scale.x, 1.4, 1e-3);
    EXPECT_FLOAT_EQ(game.transform.scale.x, 0);
    rt->SetTimeScale(2);  // game time runs fast; real time does not
    Frames(6);
    // Six frames are 0.1 s of real time, so the sequence stands at 0.45 s, or 0.8 into its second
    // part. At double speed the game tween got 0.2 s of its 0.25 s, hence 0.8 as well.
    EXPECT_NEAR(real.transform.scale.x, 1.8, 1e-3);
    EXPECT_NEAR(game.transform.scale.x, 0.8, 1e-3);
    // A long stall is clamped for both clocks alike.
    rt->Frame(5);
    // The sequence lacked 0.05 s and the game tween 0.025 s of real time at double speed, so one
    // clamped frame is enough to finish both.
    EXPECT_FLOAT_EQ(real.transform.scale.x, 2);
    EXPECT_FLOAT_EQ(game.transform.scale.x, 1);
}

TEST_F(EngineTest, ANewScaleTweenReplacesTheRunningOne) {
    auto& o = scene->CreateObject("Window");
    o.transform.scale = {0, 0};
    Activate();
    rt->Tweens().ScaleTo(o, {1, 1}, 0.25);
    Frames(3);
    // Begins after 0.05 s, while the first tween still has 0.2 s to run toward 1. Twenty frames
    // cover the full 0.25 s of this one.
    rt->Tweens().ScaleTo(o, {0, 0}, 0.25);
    Frames(20);
    EXPECT_FLOAT_EQ(o.transform.scale.x, 0);
}

TEST_F(EngineTest, YoyoSequenceLoopsEndlesslyBackAndForth) {
    auto& o = scene->CreateObject("Background");
    Activate();
    auto& seq = rt->Tweens().NewSequence();
    seq.Append(std::make_unique<Engine::ScaleTween>(o, Engine::Vec2{1.1f, 1.1f}, 1.0));
    // A count of -1 means no end, and true makes every other pass run backwards. The loop is set
    // before the second part is appended, and that part must still join it.
    seq.SetLoops(-1, true).SetEase(Engine::Ease::Linear);
    seq.Append(std::make_unique<Engine::ScaleTween>(o, Engine::Vec2{1.2f, 1.2f}, 1.0));
    Frames(60);
    // Each check falls on the boundary of a one-second part: 1.1, 1.2, back to 1.1, back to 1.0,
    // then 1.1 again on the third pass.
    EXPECT_NEAR(o.transform.scale.x, 1.1, 1e-3);
    Frames(60);
    EXPECT_NEAR(o.transform.scale.x, 1.2, 1e-3);
    Frames(60);  // backwards through the second part
    EXPECT_NEAR(o.transform.scale.x, 1.1, 1e-3);
    Frames(60);
    EXPECT_NEAR(o.transform.scale.x, 1.0, 1e-3);
    Frames(60);
    EXPECT_NEAR(o.transform.scale.x, 1.1, 1e-3);
    EXPECT_EQ(rt->Tweens().Count(), 1u);
}

TEST_F(EngineTest, DestroyedTargetsKillTheirTweens) {
    auto& o = scene->CreateObject("Gone");
    Activate();
    rt->Tweens().ScaleTo(o, {2, 2}, 1.0);
    // The tween has a full second to run and only ten frames follow, so a count of zero can come
    // only from the destruction, not from completion.
    rt->Destroy(o);
    Frames(10);
    EXPECT_EQ(rt->Tweens().Count(), 0u);
}

}  // namespace

namespace {
// Counts the frames that ran and the frames the runtime leapt over.
struct FrameCounter : Engine::SceneComponent {
    int updates = 0, skips = 0;
    void Update() override { ++updates; }
    // Lets the runtime leap while this component is alive; the frames passed over then arrive as a
    // number in SkipFrames instead of as Update calls.
    bool CanSkipFrames() const override { return true; }
    void SkipFrames(int64_t frames) override { skips += static_cast<int>(frames); }
};

TEST_F(EngineTest, AnAmbientLoopIsLeaptOverAndEndsWhereSteppingPutsIt) {
    auto& ambient = scene->CreateObject("Ambient");
    auto& busy = scene->CreateObject("Busy");
    auto& counter = ambient.AddComponent<FrameCounter>();
    Activate();
    rt->Frame(1.0 / 60);  // the first frame starts the counter
    // Builds the same one-second linear loop between 1.0 and 1.1 for both halves of the test, so
    // that the ambient flag is the only difference in the tween.
    auto breathe = [&](Engine::SceneObject& o, bool isAmbient) {
        auto& seq = rt->Tweens().NewSequence();
        auto part = std::make_unique<Engine::ScaleTween>(o, Engine::Vec2{1.1f, 1.1f}, 1.0);
        part->SetEase(Engine::Ease::Linear);
        seq.Append(std::move(part));
        seq.SetLoops(-1, true).SetAmbient(isAmbient);
    };
    // Ten passes there and back, then half of the eleventh: at 1.05 whether leapt or stepped.
    breathe(ambient, true);
    // Taken as a baseline, because the counter has already run in the opening frame.
    int updates = counter.updates;
    rt->RunFor(10.5);
    EXPECT_NEAR(ambient.transform.scale.x, 1.05, 1e-3);
    // 10.5 s is 630 frames: fewer than five may really run, and more than 600 must be reported as
    // skipped.
    EXPECT_LT(counter.updates - updates, 5);
    EXPECT_GT(counter.skips, 600);
    // A loop that is not ambient keeps every frame running.
    rt->Tweens().Clear();
    breathe(busy, false);
    updates = counter.updates;
    rt->RunFor(10.5);
    EXPECT_NEAR(busy.transform.scale.x, 1.05, 1e-3);
    // All 630 frames ran, although the counter itself still permits leaps.
    EXPECT_EQ(counter.updates - updates, 630);
}
}  // namespace

namespace {
// A task every tenth of a second looks at the animation (as the game's tasks do between leaps)
// and, once, stops the ambient loop; what each one saw and where everything ends up must be
// the same, bit for bit, whether the frames between were leapt over or stepped.
struct Watcher : Engine::SceneComponent {
    // Both pointers are borrowed and must be set from outside: animated before the first sample is
    // taken, ambient before the kill.
    Engine::SceneObject* animated = nullptr;
    Engine::Tween* ambient = nullptr;
    std::vector<float> seen;
    void Start() override { StartTask(Watch()); }
    Engine::Task Watch() {
        for (int i = 0;; ++i) {
            co_await Engine::WaitForSeconds{0.1};
            seen.push_back(animated->transform.scale.x);
            // Index 37 is the 38th sample, about 3.8 s in. The task itself goes on sampling
            // afterwards.
            if (i == 37) ambient->Kill();
        }
    }
};

struct Outcome {
    std::vector<float> seen;
    Engine::Vec2 breathing, animated;
    bool eyeOpen = false;
    double animatorTime = 0, gameTime = 0;
    uint64_t frames = 0;
};

// Plays one fixed scenario in a runtime of its own and returns its end state. Static state is
// reset first and the clock starts at a fixed date, so two calls differ only in whether leaping is
// allowed.
Outcome PlayAnimations(bool leap) {
    Engine::StaticResets::ResetAll();
    Engine::Runtime rt(std::make_unique<Engine::ManualClock>(Engine::DateTime(2026, 1, 15, 12, 0, 0)));
    rt.SetLeaping(leap);
    Engine::Scene& scene = rt.NewScene("Leap");
    auto& breathing = scene.CreateObject("Backdrop");
    auto& face = scene.CreateObject("Face");
    face.CreateChild("Eye");
    auto controller = std::make_shared<Engine::AnimatorController>();
    Engine::AnimationClip idle;
    idle.name = "Idle";
    idle.length = 1.1;
    idle.loop = true;
    Engine::AnimationTrack scale;
    // The last key repeats the first value, so the scale does not jump when the 1.1 s clip starts
    // over.
    for (auto [t, v] : {std::pair{0.0, 1.0f}, {0.45, 1.3f}, {1.1, 1.0f}}) scale.keys.push_back({t, {v, v}});
    Engine::AnimationTrack eye;
    eye.property = Engine::AnimationTrack::Visible;
    eye.target = "Eye";
    // The eye is visible from 0 and hidden from 0.8 s until the clip loops at 1.1 s.
    eye.keys = {{0, {}, {}, 0, {}, true}, {0.8, {}, {}, 0, {}, false}};
    idle.tracks = {scale, eye};
    controller->states = {idle};
    controller->defaultState = "Idle";
    auto& animator = face.AddComponent<Engine::Animator>();
    animator.controller = controller;
    auto& watcher = scene.CreateObject("Watcher").AddComponent<Watcher>();
    watcher.animated = &face;
    rt.Activate(scene);
    auto& seq = rt.Tweens().NewSequence();
    // The two parts last 0.7 s and 1.3 s, so a pass takes 2 s and the next one runs backwards.
    seq.Append(std::make_unique<Engine::ScaleTween>(breathing, Engine::Vec2{1.07f, 1.07f}, 0.7));
    seq.Append(std::make_unique<Engine::ScaleTween>(breathing, Engine::Vec2{0.95f, 0.95f}, 1.3));
    seq.SetLoops(-1, true).SetEase(Engine::Ease::InOutSine).SetAmbient();
    // The watcher needs this pointer before time runs as far as its kill.
    watcher.ambient = &seq;
    rt.RunFor(2.0);
    const Engine::Vec2 breathingBeforeKill = breathing.transform.scale;
    // Makes 7.3 s in all. The kill at about 3.8 s falls inside this stretch, during the backward
    // pass, so the run covers time both with and without the ambient loop.
    rt.RunFor(5.3);
    EXPECT_NE(breathing.transform.scale.x, breathingBeforeKill.x);  // it was still moving after 2 s
    return {watcher.seen, breathing.transform.scale, face.transform.scale, face.FindPath("Eye")->ActiveSelf(),
            animator.StateTime(), rt.GameTime(), rt.FrameCount()};
}

TEST(LeapEquivalence, AnimationsTasksAndAKilledAmbientLoopEndBitForBitWhereSteppingPutsThem) {
    const Outcome leapt = PlayAnimations(true);
    const Outcome stepped = PlayAnimations(false);
    // About 73 samples are expected in 7.3 s; without this check two empty lists would also
    // compare equal.
    ASSERT_GT(stepped.seen.size(), 70u);
    // Exact equality is meant here and below: a tolerance would hide a leap that adds up time
    // differently from single steps.
    EXPECT_EQ(leapt.seen, stepped.seen);
    EXPECT_EQ(leapt.breathing.x, stepped.breathing.x);
    EXPECT_EQ(leapt.animated.x, stepped.animated.x);
    EXPECT_EQ(leapt.eyeOpen, stepped.eyeOpen);
    EXPECT_EQ(leapt.animatorTime, stepped.animatorTime);
    EXPECT_EQ(leapt.gameTime, stepped.gameTime);
    // Leapt frames must count as frames too, or the totals would differ.
    EXPECT_EQ(leapt.frames, stepped.frames);
}
}  // namespace

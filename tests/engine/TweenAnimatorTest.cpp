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
    rt->Tweens().ScaleTo(o, {1, 1}, 0.25).SetEase(Engine::Ease::Linear).OnComplete([&] { done = true; });
    Frames(6);  // 0.1 s
    EXPECT_NEAR(o.transform.scale.x, 0.4, 1e-4);
    rt->SetTimeScale(0);
    Frames(30);
    EXPECT_NEAR(o.transform.scale.x, 0.4, 1e-4);
    rt->SetTimeScale(1);
    Frames(9);
    EXPECT_FLOAT_EQ(o.transform.scale.x, 1);
    EXPECT_TRUE(done);
    EXPECT_EQ(rt->Tweens().Count(), 0u);
}

TEST_F(EngineTest, RealTimeTweensMoveAtTimeScaleZeroAndBesideGameTimeOnes) {
    auto& real = scene->CreateObject("Guide");
    auto& game = scene->CreateObject("Counter");
    real.transform.scale = game.transform.scale = {0, 0};
    Activate();
    auto& seq = rt->Tweens().NewSequence();
    for (float to : {1.0f, 2.0f}) {
        auto part = std::make_unique<Engine::ScaleTween>(real, Engine::Vec2{to, to}, 0.25);
        part->SetEase(Engine::Ease::Linear);
        seq.Append(std::move(part));
    }
    seq.SetUnscaledTime();
    rt->Tweens().ScaleTo(game, {1, 1}, 0.25).SetEase(Engine::Ease::Linear);
    rt->SetTimeScale(0);
    Frames(21);  // 0.35 s of real time
    EXPECT_NEAR(real.transform.scale.x, 1.4, 1e-3);
    EXPECT_FLOAT_EQ(game.transform.scale.x, 0);
    rt->SetTimeScale(2);  // game time runs fast; real time does not
    Frames(6);
    EXPECT_NEAR(real.transform.scale.x, 1.8, 1e-3);
    EXPECT_NEAR(game.transform.scale.x, 0.8, 1e-3);
    // A long stall is clamped for both clocks alike.
    rt->Frame(5);
    EXPECT_FLOAT_EQ(real.transform.scale.x, 2);
    EXPECT_FLOAT_EQ(game.transform.scale.x, 1);
}

TEST_F(EngineTest, ANewScaleTweenReplacesTheRunningOne) {
    auto& o = scene->CreateObject("Window");
    o.transform.scale = {0, 0};
    Activate();
    rt->Tweens().ScaleTo(o, {1, 1}, 0.25);
    Frames(3);
    rt->Tweens().ScaleTo(o, {0, 0}, 0.25);
    Frames(20);
    EXPECT_FLOAT_EQ(o.transform.scale.x, 0);
}

TEST_F(EngineTest, YoyoSequenceLoopsEndlesslyBackAndForth) {
    auto& o = scene->CreateObject("Background");
    Activate();
    auto& seq = rt->Tweens().NewSequence();
    seq.Append(std::make_unique<Engine::ScaleTween>(o, Engine::Vec2{1.1f, 1.1f}, 1.0));
    seq.SetLoops(-1, true).SetEase(Engine::Ease::Linear);
    seq.Append(std::make_unique<Engine::ScaleTween>(o, Engine::Vec2{1.2f, 1.2f}, 1.0));
    Frames(60);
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
    bool CanSkipFrames() const override { return true; }
    void SkipFrames(int64_t frames) override { skips += static_cast<int>(frames); }
};

TEST_F(EngineTest, AnAmbientLoopIsLeaptOverAndEndsWhereSteppingPutsIt) {
    auto& ambient = scene->CreateObject("Ambient");
    auto& busy = scene->CreateObject("Busy");
    auto& counter = ambient.AddComponent<FrameCounter>();
    Activate();
    rt->Frame(1.0 / 60);  // the first frame starts the counter
    auto breathe = [&](Engine::SceneObject& o, bool isAmbient) {
        auto& seq = rt->Tweens().NewSequence();
        auto part = std::make_unique<Engine::ScaleTween>(o, Engine::Vec2{1.1f, 1.1f}, 1.0);
        part->SetEase(Engine::Ease::Linear);
        seq.Append(std::move(part));
        seq.SetLoops(-1, true).SetAmbient(isAmbient);
    };
    // Ten passes there and back, then half of the eleventh: at 1.05 whether leapt or stepped.
    breathe(ambient, true);
    int updates = counter.updates;
    rt->RunFor(10.5);
    EXPECT_NEAR(ambient.transform.scale.x, 1.05, 1e-3);
    EXPECT_LT(counter.updates - updates, 5);
    EXPECT_GT(counter.skips, 600);
    // A loop that is not ambient keeps every frame running.
    rt->Tweens().Clear();
    breathe(busy, false);
    updates = counter.updates;
    rt->RunFor(10.5);
    EXPECT_NEAR(busy.transform.scale.x, 1.05, 1e-3);
    EXPECT_EQ(counter.updates - updates, 630);
}
}  // namespace

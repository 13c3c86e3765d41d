// Scale tweens, sequences and yoyo loops on game time.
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

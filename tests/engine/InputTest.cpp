// Pointer routing to the topmost object that takes pointer events, touches and the back key.
#include <gtest/gtest.h>

#include "support/Fixtures.h"

namespace {
using VelmoraTest::EngineTest;

class InputTest : public EngineTest {
protected:
    Engine::Button& MakeButton(Engine::SceneObject& parent, const std::string& name, Engine::Vec2 pos, Engine::Vec2 size) {
        auto& o = parent.CreateChild(name);
        o.transform = Engine::Transform::At(pos, size);
        auto& b = o.AddComponent<Engine::Button>();
        b.OnClick.Subscribe([this, name] { clicks.push_back(name); });
        return b;
    }
    std::vector<std::string> clicks;
};

TEST_F(InputTest, ClicksGoToTheTopmostTakerAndNeedDownAndUpOnIt) {
    auto& canvas = scene->CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    MakeButton(canvas, "Below", {0, 0}, {200, 200});
    auto& above = MakeButton(canvas, "Above", {50, 0}, {100, 100});
    Activate();
    const Engine::Vec2 centre = Engine::kCanvasSize * 0.5f;
    rt->Input().PointerDown(centre + Engine::Vec2{60, 0});
    rt->Input().PointerUp(centre + Engine::Vec2{60, 0});
    rt->Input().PointerDown(centre + Engine::Vec2{-60, 0});
    rt->Input().PointerUp(centre + Engine::Vec2{-60, 0});
    // Pressed on one, released elsewhere: no click.
    rt->Input().PointerDown(centre + Engine::Vec2{-60, 0});
    rt->Input().PointerUp(centre + Engine::Vec2{60, 0});
    Frames(1);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Above", "Below"}));

    clicks.clear();
    above.SetInteractable(false);
    rt->Input().Tap(above.Object());
    above.Object().transform.scale = {0, 0};  // a hidden window takes nothing
    rt->Input().PointerDown(centre + Engine::Vec2{60, 0});
    rt->Input().PointerUp(centre + Engine::Vec2{60, 0});
    Frames(1);
    EXPECT_EQ(clicks, std::vector<std::string>{"Below"});
}

TEST_F(InputTest, ScaledParentsScaleTheirChildrenAroundTheirPivot) {
    auto& canvas = scene->CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    auto& window = canvas.CreateChild("Window");
    window.transform = Engine::Transform::At({0, 0}, {400, 400});
    window.transform.scale = {0.5f, 0.5f};
    auto& child = window.CreateChild("Child");
    child.transform.anchorMin = {0, 0};
    child.transform.anchorMax = {0, 0};
    child.transform.pivot = {0, 0};
    child.transform.size = {100, 50};
    Activate();
    const Engine::Rect w = rt->ScreenRect(window);
    EXPECT_FLOAT_EQ(w.w, 200);
    EXPECT_FLOAT_EQ(w.x, 270 - 100);
    const Engine::Rect c = rt->ScreenRect(child);
    EXPECT_FLOAT_EQ(c.x, w.x);
    EXPECT_FLOAT_EQ(c.y, w.y);
    EXPECT_FLOAT_EQ(c.w, 50);
    EXPECT_FLOAT_EQ(c.h, 25);
}

TEST_F(InputTest, TouchListAndBackKeyLastOneFrame) {
    class BackWatcher : public Engine::SceneComponent {
    public:
        std::vector<bool> seen;
        void Update() override { seen.push_back(Rt().Input().BackKeyDown()); }
    };
    auto& watcher = scene->CreateObject("Watcher").AddComponent<BackWatcher>();
    Activate();
    Frames(1);
    rt->Input().PointerDown({10, 10}, 1);
    rt->Input().PointerDown({30, 10}, 2);
    rt->Input().PressBack();
    Frames(1);
    ASSERT_EQ(rt->Input().TouchCount(), 2);
    EXPECT_EQ(rt->Input().Touches()[0].phase, Engine::TouchPhase::Began);
    rt->Input().PointerMove({50, 10}, 2);
    Frames(1);
    EXPECT_EQ(watcher.seen, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(rt->Input().Touches()[0].phase, Engine::TouchPhase::Stationary);
    EXPECT_EQ(rt->Input().Touches()[1].phase, Engine::TouchPhase::Moved);
    EXPECT_FLOAT_EQ(rt->Input().Touches()[1].position.x, 50);
    rt->Input().PointerUp({10, 10}, 1);
    Frames(1);
    EXPECT_EQ(rt->Input().Touches()[0].phase, Engine::TouchPhase::Ended);
    Frames(1);
    EXPECT_EQ(rt->Input().TouchCount(), 1);
}

}  // namespace

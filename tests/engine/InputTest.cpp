// Pointer routing to the topmost object that takes pointer events, touches and the back key.
#include <gtest/gtest.h>

#include "support/Fixtures.h"

namespace {
using VelmoraTest::EngineTest;

// Each test builds its own canvas, calls Activate, feeds pointers to rt->Input() and runs a frame
// before it checks who took them.
class InputTest : public EngineTest {
protected:
    // The position is an offset from the parent's centre. Siblings made later lie on top, so the
    // order of the calls decides which of two overlapping buttons gets a press.
    Engine::Button& MakeButton(Engine::SceneObject& parent, const std::string& name, Engine::Vec2 pos, Engine::Vec2 size) {
        auto& o = parent.CreateChild(name);
        o.transform = Engine::Transform::At(pos, size);
        auto& b = o.AddComponent<Engine::Button>();
        // The name is captured by value because the handler outlives this call and its argument.
        b.OnClick.Subscribe([this, name] { clicks.push_back(name); });
        return b;
    }
    std::vector<std::string> clicks;
};

TEST_F(InputTest, ClicksGoToTheTopmostTakerAndNeedDownAndUpOnIt) {
    auto& canvas = scene->CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    MakeButton(canvas, "Below", {0, 0}, {200, 200});
    // Above covers x from 0 to 100 off the centre and Below from -100 to 100. A press at +60 is
    // therefore over both, and one at -60 over Below alone.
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
    // The centre of Above, +50, is also inside Below, so an empty click list shows that the press
    // did not fall through to it.
    rt->Input().Tap(rt->ScreenRect(above.Object()).Center());
    Frames(1);
    EXPECT_TRUE(clicks.empty()) << "a dead button takes the pointer and does nothing";
    // Blocking a press is not the same as taking it: the dead button keeps it from Below, yet no
    // taker is recorded.
    EXPECT_EQ(rt->LastPressTaker(0), nullptr) << "and nothing took the press";
    above.Object().transform.scale = {0, 0};  // a hidden window takes nothing
    rt->Input().PointerDown(centre + Engine::Vec2{60, 0});
    rt->Input().PointerUp(centre + Engine::Vec2{60, 0});
    Frames(1);
    EXPECT_EQ(clicks, std::vector<std::string>{"Below"});
    EXPECT_EQ(rt->LastPressTaker(0), canvas.Child("Below"));
    // Near the screen's corner, outside both buttons. The canvas has nothing that takes pointers,
    // so the taker goes back to null and does not keep the last one.
    rt->Input().Tap({5, 5});
    Frames(1);
    EXPECT_EQ(rt->LastPressTaker(0), nullptr);
}

TEST_F(InputTest, ScaledParentsScaleTheirChildrenAroundTheirPivot) {
    auto& canvas = scene->CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    auto& window = canvas.CreateChild("Window");
    window.transform = Engine::Transform::At({0, 0}, {400, 400});
    window.transform.scale = {0.5f, 0.5f};
    auto& child = window.CreateChild("Child");
    // Anchors and pivot all at {0, 0} pin the child's corner to the same corner of the window, so
    // the two must still coincide after scaling.
    child.transform.anchorMin = {0, 0};
    child.transform.anchorMax = {0, 0};
    child.transform.pivot = {0, 0};
    child.transform.size = {100, 50};
    Activate();
    const Engine::Rect w = rt->ScreenRect(window);
    EXPECT_FLOAT_EQ(w.w, 200);
    // 270 is half the canvas width. The window shrinks from 400 to 200 about its centre, so its
    // left edge is 100 from there, at 170.
    EXPECT_FLOAT_EQ(w.x, 270 - 100);
    const Engine::Rect c = rt->ScreenRect(child);
    EXPECT_FLOAT_EQ(c.x, w.x);
    EXPECT_FLOAT_EQ(c.y, w.y);
    // The child has no scale of its own: 100 by 50 becomes 50 by 25 through the window's 0.5.
    EXPECT_FLOAT_EQ(c.w, 50);
    EXPECT_FLOAT_EQ(c.h, 25);
}

TEST_F(InputTest, TouchListAndBackKeyLastOneFrame) {
    class BackWatcher : public Engine::SceneComponent {
    public:
        std::vector<bool> seen;
        // Adds one entry a frame, so the list shows in which frames the key counted as down.
        void Update() override { seen.push_back(Rt().Input().BackKeyDown()); }
    };
    auto& watcher = scene->CreateObject("Watcher").AddComponent<BackWatcher>();
    Activate();
    Frames(1);
    Engine::Input& input = rt->Input();
    input.PointerDown({10, 10}, 1);
    input.PointerDown({30, 10}, 2);
    input.PressBack();
    Frames(1);
    ASSERT_EQ(input.TouchCount(), 2);
    EXPECT_EQ(input.GetTouch(0).phase, Engine::TouchPhase::Began);
    // Touches are listed in the order they went down; the index is a place in the list and not the
    // finger's id.
    EXPECT_EQ(input.GetTouch(1).fingerId, 2);
    input.PointerMove({40, 10}, 2);
    input.PointerMove({50, 12}, 2);  // two moves in one frame add up
    Frames(1);
    // Three frames have run, and PressBack came before the second: the press is seen in that one
    // frame and is gone in the next without any release.
    EXPECT_EQ(watcher.seen, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(input.GetTouch(0).phase, Engine::TouchPhase::Stationary);
    EXPECT_EQ(input.GetTouch(1).phase, Engine::TouchPhase::Moved);
    EXPECT_FLOAT_EQ(input.GetTouch(1).position.x, 50);
    // Measured from the last frame's position and not from the last move: 50 - 30 = 20 across and
    // 12 - 10 = 2 down.
    EXPECT_FLOAT_EQ(input.GetTouch(1).deltaPosition.x, 20);
    EXPECT_FLOAT_EQ(input.GetTouch(1).deltaPosition.y, 2);
    input.PointerUp({10, 10}, 1);
    Frames(1);
    // A lifted finger stays in the list for one frame as Ended, so that code polling once a frame
    // can see it go.
    EXPECT_EQ(input.GetTouch(0).phase, Engine::TouchPhase::Ended);
    EXPECT_EQ(input.GetTouch(1).phase, Engine::TouchPhase::Stationary);
    EXPECT_FLOAT_EQ(input.GetTouch(1).deltaPosition.x, 0) << "a still finger has not moved this frame";
    Frames(1);
    ASSERT_EQ(input.TouchCount(), 1);
    // With finger 1 dropped, finger 2 moves from index 1 to index 0. Code that follows a finger
    // over several frames must go by fingerId.
    EXPECT_EQ(input.GetTouch(0).fingerId, 2);
    EXPECT_THROW(input.GetTouch(1), std::out_of_range);
}

TEST_F(InputTest, ASyntheticPinchSpreadsTwoFingersAndPressesNothing) {
    auto& canvas = scene->CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    // The button lies under the pinch point, so a pinch finger handled as a press would show in
    // Pressed or in clicks.
    auto& button = MakeButton(canvas, "Under", {0, 0}, {500, 500});
    Activate();
    Engine::Input& input = rt->Input();
    const Engine::Vec2 at = Engine::kCanvasSize * 0.5f;
    const auto distance = [&] { return input.GetTouch(1).position.x - input.GetTouch(0).position.x; };
    input.SyntheticPinch(at, 1.5f);
    Frames(1);
    ASSERT_EQ(input.TouchCount(), 2);
    EXPECT_TRUE(input.SyntheticPinchActive());
    EXPECT_FLOAT_EQ(distance(), 240);
    EXPECT_FALSE(button.Pressed());
    input.SyntheticPinch(at, 0.5f);
    Frames(1);
    EXPECT_EQ(input.GetTouch(0).phase, Engine::TouchPhase::Moved);
    // The factor 0.5 takes the fingers from the 240 they had to 120.
    EXPECT_FLOAT_EQ(distance(), 120);
    // The previous positions (position - deltaPosition) were 240 apart: the pinch closed by half.
    const float before = (input.GetTouch(1).position.x - input.GetTouch(1).deltaPosition.x) -
                         (input.GetTouch(0).position.x - input.GetTouch(0).deltaPosition.x);
    EXPECT_FLOAT_EQ(before, 240);
    input.EndSyntheticPinch();
    // One frame for the touches to show as Ended and one for them to leave the list.
    Frames(2);
    EXPECT_EQ(input.TouchCount(), 0);
    EXPECT_TRUE(clicks.empty());
}

// A surface that takes every pointer while it is on, as an open window does.
class Modal : public Engine::SceneComponent {
public:
    bool on = true;
    bool WantsPointerEvents() const override { return on; }
    // Stays true even when the surface is off, so WantsPointerEvents alone must be enough to
    // release the pointers.
    bool TakesEveryPointer() const override { return true; }
};

// From back to front the scene holds the world button, Below, the window with OnIt, and Above. The
// window must take what falls behind it and leave what is on it or in front of it alone.
TEST_F(InputTest, AModalSurfaceTakesEveryPointerWhereverItsRectangleIsUntilItLetsGo) {
    auto& canvas = scene->CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    MakeButton(canvas, "Below", {0, 300}, {200, 100});
    auto& window = canvas.CreateChild("Window");
    window.transform = Engine::Transform::Stretch();
    // At this scale the 540 wide window is 27 wide on the screen, and OnIt shrinks from 400 to 20,
    // so the other taps land well outside the window's rectangle.
    window.transform.scale = {0.05f, 0.05f};  // just begun to grow open
    auto& modal = window.AddComponent<Modal>();
    MakeButton(window, "OnIt", {0, 0}, {400, 400});
    MakeButton(canvas, "Above", {0, -300}, {200, 100});
    auto& world = scene->CreateObject("World", Engine::Space::World);
    world.AddComponent<Engine::Camera>();
    auto& worldButton = world.CreateChild("Thing");
    // Large enough to lie under the corner at {5, 5}, where the last tap must reach it through the
    // bare canvas.
    worldButton.transform = Engine::Transform::At({0, 0}, {2000, 2000});
    worldButton.AddComponent<Engine::Button>().OnClick.Subscribe([this] { clicks.push_back("World"); });
    Activate();
    const auto tap = [&](const std::string& path) {
        // Aims at the control's centre as it is on the screen now, which takes the window's scale
        // into account.
        rt->Input().Tap(rt->ScreenRect(*rt->FindPath(path)).Center());
        Frames(1);
        return rt->LastPressTaker(0);
    };
    EXPECT_EQ(tap("Canvas/Below"), &window) << "beneath the window, far outside its rectangle";
    EXPECT_EQ(tap("Canvas/Window/OnIt"), window.Child("OnIt")) << "what is on the window takes its own";
    EXPECT_EQ(tap("Canvas/Above"), canvas.Child("Above")) << "what is drawn over the window takes its own";
    rt->Input().Tap({5, 5});  // bare canvas, over the world
    Frames(1);
    EXPECT_EQ(rt->LastPressTaker(0), &window);
    // Neither Below nor World is here: the window on the canvas shields the world behind it as
    // well.
    EXPECT_EQ(clicks, (std::vector<std::string>{"OnIt", "Above"}));

    modal.on = false;  // closed: its rectangle is all it covers again
    clicks.clear();
    EXPECT_EQ(tap("Canvas/Below"), canvas.Child("Below"));
    rt->Input().Tap({5, 5});
    Frames(1);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Below", "World"}));
}

TEST_F(InputTest, AControlThatAppearsUnderTheFingerTakesNoTapForTheGuardTime) {
    auto& canvas = scene->CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    auto& button = MakeButton(canvas, "Button", {0, 0}, {200, 100});
    auto& toggle = canvas.CreateChild("Toggle").AddComponent<Engine::Toggle>();
    // The same rectangle as the button, so one spot serves every case; the loop keeps only the
    // control under test active.
    toggle.Object().transform = Engine::Transform::At({0, 0}, {200, 100});
    auto& elsewhere = MakeButton(canvas, "Elsewhere", {0, 300}, {200, 100});
    Activate();
    int toggled = 0;
    toggle.OnValueChanged.Subscribe([&](bool) { ++toggled; });
    // Both points are worked out once, before any case hides a control.
    const Engine::Vec2 spot = rt->ScreenRect(button.Object()).Center();
    const Engine::Vec2 away = rt->ScreenRect(elsewhere.Object()).Center();
    const auto tap = [&](Engine::Vec2 at) {
        rt->Input().Tap(at);
        Frames(1);
        return rt->LastPressTaker(0);
    };
    // The ways a control comes to stand ready on the spot: each hides it, then shows it.
    const struct {
        const char* how;
        std::function<void(bool)> ready;
        Engine::SceneObject* control;
    } cases[] = {
        {"a button switched on", [&](bool on) { button.Object().SetActive(on); }, &button.Object()},
        {"a button made interactable", [&](bool on) { button.SetInteractable(on); }, &button.Object()},
        {"a toggle switched on", [&](bool on) { toggle.Object().SetActive(on); }, &toggle.Object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        button.Object().SetActive(c.control == &button.Object());
        toggle.Object().SetActive(c.control == &toggle.Object());
        c.ready(false);
        Frames(30);
        // Comes before the counters are cleared, so that a change reported by this reset is not
        // counted as a tap.
        toggle.SetIsOn(false);
        clicks.clear();
        toggled = 0;

        EXPECT_EQ(tap(spot), nullptr);  // nothing there that acts: the first tap of a double tap
        c.ready(true);                  // ... makes the control appear under the finger
        EXPECT_EQ(tap(spot), nullptr) << "the second tap does nothing";
        EXPECT_TRUE(clicks.empty());
        EXPECT_EQ(toggled, 0);
        // A single frame as long as the whole guard, after which the same spot must work again.
        Frames(1, Engine::Runtime::kTapGuardSeconds);
        EXPECT_EQ(tap(spot), c.control) << "once the guard time is over";

        // One that appears away from where the finger last went down takes a tap at once.
        c.ready(false);
        // Moves the last press away from the spot, so the control that shows next is not under the
        // finger and has no guard to wait for.
        EXPECT_EQ(tap(away), &elsewhere.Object());
        c.ready(true);
        EXPECT_EQ(tap(spot), c.control);
        // The button is clicked after the guard time and again after the tap elsewhere; the two
        // refused taps leave nothing.
        EXPECT_EQ(clicks, (c.control == &button.Object() ? std::vector<std::string>{"Button", "Elsewhere", "Button"}
                                                         : std::vector<std::string>{"Elsewhere"}));
        // The toggle changes at the same two taps, on and then off again, and each change is
        // reported.
        EXPECT_EQ(toggled, c.control == &toggle.Object() ? 2 : 0);
    }
}

}  // namespace

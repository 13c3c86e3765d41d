// The keyboard focus: its controls from what a pointer could tap, reading order and directions
// from their rectangles, the top window's controls only, the ring shown by navigation and hidden
// by a pointer, presses as taps, and sliders stepped.
#include <gtest/gtest.h>

#include "support/Fixtures.h"

namespace {
using Engine::Navigation;
using VelmoraTest::EngineTest;

class Modal : public Engine::SceneComponent {
public:
    bool on = true;
    bool WantsPointerEvents() const override { return on; }
    bool TakesEveryPointer() const override { return true; }
};

class KeyboardFocusTest : public EngineTest {
protected:
    KeyboardFocusTest() {
        canvas = &scene->CreateObject("Canvas");
        canvas->transform = Engine::Transform::Stretch();
    }
    // Positions from the canvas centre, as Transform::At places them.
    Engine::Button& MakeButton(Engine::SceneObject& parent, const std::string& name, Engine::Vec2 pos, Engine::Vec2 size = {100, 60}) {
        auto& o = parent.CreateChild(name);
        o.transform = Engine::Transform::At(pos, size);
        auto& b = o.AddComponent<Engine::Button>();
        b.OnClick.Subscribe([this, name] { clicks.push_back(name); });
        return b;
    }
    Engine::KeyboardFocus& focus() { return rt->Router().Focus(); }
    // The focused control's name after a navigation key and its frame.
    std::string Key(Navigation what) {
        rt->Input().Navigate(what);
        Frames(1);
        const Engine::SceneObject* o = focus().Focused();
        return o ? o->Name() : "";
    }
    std::vector<std::string> Order() {
        std::vector<std::string> names;
        for (const auto& c : focus().Controls()) names.push_back(c.object->Name());
        return names;
    }
    Engine::SceneObject* canvas = nullptr;
    std::vector<std::string> clicks;
};

TEST_F(KeyboardFocusTest, ReadingOrderComesFromTheRectanglesAndSkipsWhatAPointerCouldNotTap) {
    // A tall control on the left beside two rows on the right, one more row below.
    MakeButton(*canvas, "Right2", {150, 40});
    MakeButton(*canvas, "Tall", {-150, 0}, {100, 140});
    MakeButton(*canvas, "Right1", {150, -40});
    MakeButton(*canvas, "Bottom", {0, 200});
    MakeButton(*canvas, "Off", {0, 300}).SetInteractable(false);
    MakeButton(*canvas, "Hidden", {0, 380}).Object().transform.scale = {0, 0};
    MakeButton(*canvas, "Outside", {0, 700});
    MakeButton(*canvas, "Covered", {0, -300});
    auto& cover = canvas->CreateChild("Cover");  // drawn over it and taking pointers
    cover.transform = Engine::Transform::At({0, -300}, {200, 100});
    cover.AddComponent<Engine::Image>().raycastTarget = true;
    Activate();
    EXPECT_EQ(Order(), (std::vector<std::string>{"Tall", "Right1", "Right2", "Bottom"}));
    // Switched on or uncovered, a control joins at once.
    cover.SetActive(false);
    Frames(1);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Covered", "Tall", "Right1", "Right2", "Bottom"}));
}

TEST_F(KeyboardFocusTest, TheFirstMoveShowsTheRingWhereTheFocusIsThenMovesRoundAndByDirection) {
    // A grid: two rows of two, a wide one below.
    MakeButton(*canvas, "TopLeft", {-100, -100});
    MakeButton(*canvas, "TopRight", {100, -100});
    MakeButton(*canvas, "MidLeft", {-100, 0});
    MakeButton(*canvas, "MidRight", {100, 0});
    MakeButton(*canvas, "Wide", {0, 100}, {400, 60});
    Activate();
    EXPECT_FALSE(focus().RingShown());
    EXPECT_EQ(Key(Navigation::Next), "TopLeft") << "shown, not moved";
    EXPECT_TRUE(focus().RingShown());
    EXPECT_EQ(Key(Navigation::Next), "TopRight");
    EXPECT_EQ(Key(Navigation::Next), "MidLeft");
    EXPECT_EQ(Key(Navigation::Previous), "TopRight");
    EXPECT_EQ(Key(Navigation::Down), "MidRight");
    EXPECT_EQ(Key(Navigation::Left), "MidLeft");
    EXPECT_EQ(Key(Navigation::Left), "MidLeft") << "nothing further that way";
    EXPECT_EQ(Key(Navigation::Down), "Wide");
    EXPECT_EQ(Key(Navigation::Next), "TopLeft") << "round from the last";
    EXPECT_EQ(Key(Navigation::Previous), "Wide") << "and back from the first";
    EXPECT_EQ(Key(Navigation::Up), "MidLeft") << "the nearest above in its beam";
    EXPECT_TRUE(clicks.empty()) << "moves press nothing";
}

TEST_F(KeyboardFocusTest, APressTapsTheFocusedControlAndAPointerHidesTheRing) {
    MakeButton(*canvas, "One", {0, -100});
    auto& two = MakeButton(*canvas, "Two", {0, 100});
    Activate();
    // Hidden ring and two controls: the press only shows the ring.
    Key(Navigation::Press);
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(focus().RingShown());
    Key(Navigation::Next);
    Key(Navigation::Press);
    EXPECT_EQ(clicks, std::vector<std::string>{"Two"});
    EXPECT_EQ(rt->LastPressTaker(Engine::Input::kKeyPointer), &two.Object()) << "a tap of the keys' pointer";
    // A mouse's press hides the ring; the focus stays where it was.
    rt->Input().Tap({5, 5});
    Frames(1);
    EXPECT_FALSE(focus().RingShown());
    EXPECT_EQ(focus().Focused(), &two.Object());
    Key(Navigation::Press);
    EXPECT_EQ(clicks.size(), 1u) << "hidden again: shown first";
    // A lone control takes the press with the ring hidden (the mentor's "tap to continue").
    two.Object().SetActive(false);
    rt->Input().Tap({5, 5});
    Frames(1);
    Key(Navigation::Press);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Two", "One"}));
    EXPECT_FALSE(focus().RingShown());
}

TEST_F(KeyboardFocusTest, AnOpenWindowHoldsTheFocusAndGivesItBackWhenItCloses) {
    MakeButton(*canvas, "Shop", {0, 300});
    MakeButton(*canvas, "Play", {0, 400});
    auto& window = canvas->CreateChild("Window");
    window.transform = Engine::Transform::Stretch();
    auto& modal = window.AddComponent<Modal>();
    modal.on = false;
    auto& panel = window.CreateChild("Panel");
    panel.transform = Engine::Transform::At({0, 0}, {400, 400});
    panel.transform.scale = {0, 0};
    MakeButton(panel, "Yes", {-100, 0});
    MakeButton(panel, "No", {100, 0});
    Activate();
    Key(Navigation::Next);
    EXPECT_EQ(Key(Navigation::Next), "Play");
    modal.on = true;  // opens, still growing
    panel.transform.scale = {0.5f, 0.5f};
    Frames(1);
    EXPECT_EQ(Order(), (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(focus().Focused()->Name(), "Yes");
    EXPECT_EQ(Key(Navigation::Right), "No");
    EXPECT_EQ(Key(Navigation::Down), "No") << "what lies beneath is out of reach";
    modal.on = false;
    panel.transform.scale = {0, 0};
    Frames(1);
    EXPECT_EQ(focus().Focused()->Name(), "Play");
    // A focused control that goes leaves no focus behind on it.
    rt->Destroy(*rt->FindPath("Canvas/Play"));
    Frames(1);
    EXPECT_EQ(focus().Focused()->Name(), "Shop");
}

TEST_F(KeyboardFocusTest, LeftAndRightStepAFocusedSliderByATwentiethOfItsRange) {
    auto& o = canvas->CreateChild("Volume");
    o.transform = Engine::Transform::At({0, 0}, {240, 36});
    auto& slider = o.AddComponent<Engine::Slider>();
    slider.interactable = true;
    slider.maxValue = 100;
    slider.SetValue(100);
    std::vector<float> heard;
    slider.OnValueChanged.Subscribe([&](float v) { heard.push_back(v); });
    MakeButton(*canvas, "Beside", {250, 0}, {40, 40});
    Activate();
    Key(Navigation::Right);  // shows the ring on the slider, the first control
    EXPECT_EQ(slider.Value(), 100);
    Key(Navigation::Left);
    Key(Navigation::Left);
    Key(Navigation::Right);
    Key(Navigation::Right);
    Key(Navigation::Right);  // at the top already
    EXPECT_EQ(heard, (std::vector<float>{95, 90, 95, 100}));
    EXPECT_EQ(focus().Focused(), &o) << "Left and Right do not leave a slider";
    EXPECT_EQ(Key(Navigation::Next), "Beside");
}

}  // namespace

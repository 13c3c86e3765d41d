// The scene renderer, drawn offscreen: placement against the engine's layout, fills, widget
// looks, hidden objects and the letterbox.
#include "platform/sdl/SceneRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "engine/Engine.h"
#include "tests/platform/FrameTestUtil.h"

namespace Velmora::Platform::Sdl {
namespace {
using Engine::Color;
using Engine::Transform;
using Testing::Frame;
using Testing::Rgba;

// The colour that ExpectDrawnAt looks for, and the one Box gives by default.
const Rgba kRed{255, 0, 0, 255};
const Rgba kBackground{16, 16, 24, 255};  // the canvas without a camera

// A test builds its objects under Canvas(), calls Go, and then draws the runtime offscreen with
// Frame::Of to read pixels. The canvas is 540 by 960 units with y growing downwards, so in a frame
// of that size one unit is one pixel and the middle is at 270,480.
class SceneRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::StaticResets::ResetAll();
        scene = &rt.NewScene("test");
    }
    // The canvas is made on the first call and the same object is returned after that, so a test
    // that draws just the world has none.
    Engine::SceneObject& Canvas() {
        if (!canvas) {
            canvas = &scene->CreateObject("Canvas");
            canvas->transform = Transform::Stretch();
        }
        return *canvas;
    }
    // Gives the object a plain coloured image and returns it, so that a test can go on to set a
    // sprite or a fill.
    Engine::Image& Box(Engine::SceneObject& o, Color c = Color::Rgb(255, 0, 0)) {
        auto& img = o.AddComponent<Engine::Image>();
        img.color = c;
        return img;
    }
    // Call this once the scene is built. Tests that change something afterwards either draw
    // straight away or run another frame themselves.
    void Go() {
        rt.Activate(*scene);
        rt.Frame(1.0 / 60);
    }
    Engine::Runtime rt;
    // scene and canvas point to objects made through rt, and nothing here deletes them.
    Engine::Scene* scene = nullptr;
    Engine::SceneObject* canvas = nullptr;
};

// Inside the rectangle the engine reports, the object's colour; just outside it, not.
void ExpectDrawnAt(const Frame& f, const Letterbox& box, const Engine::Rect& canvasRect) {
    const Engine::Rect r = box.ToOutput(canvasRect);
    // Checking 2 pixels away from the edges keeps rounded or blended edge pixels out of the
    // comparison.
    const float m = 2;
    // Four corners and the centre must be red. Together with the four points beyond the middle of
    // each side, this catches a shift, a wrong size and a wrong scale.
    for (auto [x, y] : {std::pair{r.x + m, r.y + m}, {r.x + r.w - m, r.y + m}, {r.x + m, r.y + r.h - m},
                        {r.x + r.w - m, r.y + r.h - m}, {r.x + r.w / 2, r.y + r.h / 2}})
        EXPECT_EQ(f.At(x, y), kRed) << "inside at " << x << "," << y;
    for (auto [x, y] : {std::pair{r.x - m, r.y + r.h / 2}, {r.x + r.w + m, r.y + r.h / 2}, {r.x + r.w / 2, r.y - m},
                        {r.x + r.w / 2, r.y + r.h + m}})
        EXPECT_NE(f.At(x, y), kRed) << "outside at " << x << "," << y;
}

TEST_F(SceneRendererTest, DrawsWhereTheEngineLaysOut) {
    struct Case {
        const char* name;
        Transform parent, child;
    };
    // Anchor and pivot are both the bottom-right corner, so the position is the distance between
    // those corners. The right edge lies at 540 - 20 = 520 and the bottom at 960 - 30 = 930, which
    // puts the box at 420 to 520 across and 870 to 930 down.
    Transform corner;
    corner.anchorMin = corner.anchorMax = {1, 1};
    corner.pivot = {1, 1};
    corner.position = {-20, -30};
    corner.size = {100, 60};
    // The parent's scale applies to the child as well: its 160 by 120 is drawn as 80 by 60, and
    // its offset is halved too.
    Transform halved = Transform::Stretch(40);
    halved.scale = {0.5f, 0.5f};
    // With the pivot at 0,0 the position places the top-left corner: 270 - 200 = 70 and 480 - 100
    // = 380. The parent covers 70 to 370 across and 380 to 580 down, and the child, inset by 10,
    // covers 80 to 360 and 390 to 570.
    Transform shifted = Transform::At({-200, -100}, {300, 200});
    shifted.pivot = {0, 0};
    // Across the stretched axis the size is added to the span between the anchors, so -60 gives
    // 540 - 60 = 480 units. Down the page the anchors coincide and 40 is the plain height.
    Transform stretchX;
    stretchX.anchorMin = {0, 0.5f};
    stretchX.anchorMax = {1, 0.5f};
    stretchX.size = {-60, 40};
    const Case cases[] = {
        {"centred", Transform::Stretch(), Transform::At({0, 0}, {200, 100})},
        {"bottom-right corner", Transform::Stretch(), corner},
        {"inside a scaled parent", halved, Transform::At({30, 40}, {160, 120})},
        {"pivot and offset", shifted, Transform::Stretch(10)},
        {"stretched across", Transform::Stretch(), stretchX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a runtime of its own, so the red of an earlier case cannot be found in a
        // later frame.
        Engine::Runtime local;
        Engine::Scene& s = local.NewScene(c.name);
        auto& root = s.CreateObject("Canvas");
        root.transform = Transform::Stretch();
        auto& parent = root.CreateChild("Parent");
        parent.transform = c.parent;
        auto& child = parent.CreateChild("Child");
        child.transform = c.child;
        child.AddComponent<Engine::Image>().color = Color::Rgb(255, 0, 0);
        local.Activate(s);
        // The first size shows the canvas one to one. In 800 by 600 the scale is 600 / 960 =
        // 0.625, so the picture is 337.5 pixels wide with bars of about 231 on both sides.
        for (auto [w, h] : {std::pair{540, 960}, {800, 600}}) {
            const Frame f = Frame::Of(local, w, h);
            ASSERT_TRUE(f.Valid());
            ExpectDrawnAt(f, Letterbox::Fit(static_cast<float>(w), static_cast<float>(h)), local.ScreenRect(child));
        }
    }
}

TEST_F(SceneRendererTest, DrawsTheWorldThroughTheCamera) {
    auto& world = scene->CreateObject("World", Engine::Space::World);
    auto& camObject = world.CreateChild("Camera");
    auto& cam = camObject.AddComponent<Engine::Camera>();
    cam.background = Color::Rgb(0, 0, 80);
    // The size is half the height that the camera sees, so 480 world units fill the canvas height
    // of 960 and each unit becomes 2. The thing, 60 wide, is therefore 120 on the canvas, and its
    // offset of 20,30 from the camera becomes 40,60 from the middle.
    cam.orthographicSize = 240;  // zoomed in twice
    camObject.transform.position = {100, 50};
    auto& thing = world.CreateChild("Thing");
    thing.transform = Transform::At({120, 80}, {60, 40});
    Box(thing);
    auto& ui = Canvas().CreateChild("Ui");
    ui.transform = Transform::At({0, 300}, {100, 100});
    Box(ui, Color::Rgb(0, 255, 0));
    Go();
    const Frame f = Frame::Of(rt);
    ExpectDrawnAt(f, Letterbox::Fit(540, 960), rt.ScreenRect(thing));
    EXPECT_EQ(rt.ScreenRect(thing).w, 120);
    EXPECT_EQ(f.At(5, 5), (Rgba{0, 0, 80, 255}));          // the camera's background
    EXPECT_EQ(f.At(270, 780), (Rgba{0, 255, 0, 255}));     // the canvas is drawn over the world
}

TEST_F(SceneRendererTest, DrawsAndHitsThroughTheSameCamera) {
    // A disabled camera comes first: neither the drawing nor the pointer may use it.
    auto& world = scene->CreateObject("World", Engine::Space::World);
    auto& off = world.CreateChild("Off").AddComponent<Engine::Camera>();
    // Half the scale of one canvas unit per two world units: 960 / (2 * 960) = 0.5. The thing's 50
    // would be 25 wide through this camera and is 75 through the other, so the width tells which
    // of them was used.
    off.orthographicSize = 960;
    off.SetEnabled(false);
    auto& camObject = world.CreateChild("Camera");
    auto& cam = camObject.AddComponent<Engine::Camera>();
    cam.orthographicSize = 320;
    camObject.transform.position = {-60, 40};
    auto& thing = world.CreateChild("Thing");
    thing.transform = Transform::At({-20, 100}, {50, 30});
    thing.AddComponent<Engine::Image>().raycastTarget = true;
    thing.GetComponent<Engine::Image>()->color = Color::Rgb(255, 0, 0);
    Go();
    EXPECT_EQ(rt.MainCamera(), &cam);
    const Engine::Rect r = rt.ScreenRect(thing);
    EXPECT_FLOAT_EQ(r.w, 75);  // 960 / (2 * 320) canvas units per world unit
    const Frame f = Frame::Of(rt);
    ExpectDrawnAt(f, Letterbox::Fit(540, 960), r);
    EXPECT_EQ(rt.HitTest(r.Center()), &thing);
    // Two units left of the edge must miss, so the area that takes the pointer is no wider than
    // what is drawn.
    EXPECT_EQ(rt.HitTest({r.x - 2, r.y + r.h / 2}), nullptr);
    // Switching cameras moves both at once.
    cam.SetEnabled(false);
    off.SetEnabled(true);
    // No frame runs between the switch and these checks, so layout, drawing and hit test all have
    // to look up the camera afresh and not keep the old one.
    const Engine::Rect far = rt.ScreenRect(thing);
    EXPECT_FLOAT_EQ(far.w, 25);
    ExpectDrawnAt(Frame::Of(rt), Letterbox::Fit(540, 960), far);
    EXPECT_EQ(rt.HitTest(far.Center()), &thing);
}

TEST_F(SceneRendererTest, LetterboxesTheCanvas) {
    Box(Canvas());
    Go();
    // At 1000 by 960 the scale is 1 and the bars are (1000 - 540) / 2 = 230 wide, so x = 235 is
    // just inside the picture. The bars are pure black, which differs from the canvas background.
    const Frame wide = Frame::Of(rt, 1000, 960);  // bars left and right
    EXPECT_EQ(wide.At(10, 480), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(wide.At(990, 480), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(wide.At(500, 480), kRed);
    EXPECT_EQ(wide.At(235, 480), kRed);
    // The scale is 1 again, and the 240 spare pixels make bars of 120 above and below.
    const Frame tall = Frame::Of(rt, 540, 1200);  // bars above and below
    EXPECT_EQ(tall.At(270, 10), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(tall.At(270, 1190), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(tall.At(270, 600), kRed);
}

TEST_F(SceneRendererTest, CutsFills) {
    // Makes a 100 by 100 red box at the given x, on the middle line. The last two boxes share x =
    // 0 with "V" and are moved up or down before the first frame, so that no box covers another.
    auto make = [&](const char* name, Engine::FillMethod m, float amount, float x) -> Engine::SceneObject& {
        auto& o = Canvas().CreateChild(name);
        o.transform = Transform::At({x, 0}, {100, 100});
        auto& img = Box(o);
        img.fillMethod = m;
        img.fillAmount = amount;
        return o;
    };
    auto& h = make("H", Engine::FillMethod::Horizontal, 0.25f, -180);
    auto& v = make("V", Engine::FillMethod::Vertical, 0.25f, 0);
    auto& radial = make("R", Engine::FillMethod::Radial360, 0.25f, 180);
    auto& none = make("N", Engine::FillMethod::Horizontal, 0, 0);
    none.transform.position = {0, 200};
    auto& full = make("F", Engine::FillMethod::Radial360, 1, 0);
    full.transform.position = {0, -200};
    Go();
    const Frame f = Frame::Of(rt);
    // Reads the pixel at a fraction of the object's box, with 0,0 at the top left and 1,1 at the
    // bottom right.
    auto at = [&](Engine::SceneObject& o, float fx, float fy) {
        const Engine::Rect r = rt.ScreenRect(o);
        return f.At(r.x + r.w * fx, r.y + r.h * fy);
    };
    // A quarter is filled from the left, so the cut is at 0.25: 0.1 lies in the filled part and
    // 0.4 beyond it. The vertical fill keeps the lowest quarter, below 0.75, so 0.9 is red and 0.6
    // is not.
    EXPECT_EQ(at(h, 0.1f, 0.5f), kRed);
    EXPECT_EQ(at(h, 0.4f, 0.5f), kBackground);
    EXPECT_EQ(at(v, 0.5f, 0.9f), kRed);  // from the bottom
    EXPECT_EQ(at(v, 0.5f, 0.6f), kBackground);
    EXPECT_EQ(at(radial, 0.75f, 0.25f), kRed);  // clockwise from the top: the upper right quarter
    EXPECT_EQ(at(radial, 0.75f, 0.75f), kBackground);
    EXPECT_EQ(at(radial, 0.25f, 0.25f), kBackground);
    EXPECT_EQ(at(none, 0.5f, 0.5f), kBackground);
    // A full circle has to reach all four quarters of the square, as an image without a cut does.
    for (float fx : {0.2f, 0.8f})
        for (float fy : {0.2f, 0.8f}) EXPECT_EQ(at(full, fx, fy), kRed);
}

TEST_F(SceneRendererTest, ShowsButtonAndToggleLooks) {
    auto& buttonObject = Canvas().CreateChild("Button");
    buttonObject.transform = Transform::At({0, -200}, {200, 80});
    // The image is white, so the pixel read back is the button's tint itself.
    Box(buttonObject, Color::White());
    auto& button = buttonObject.AddComponent<Engine::Button>();
    button.pressedColor = Color::Rgb(100, 100, 100);
    auto& toggleObject = Canvas().CreateChild("Toggle");
    toggleObject.transform = Transform::At({0, 100}, {80, 80});
    Box(toggleObject, Color::Rgb(0, 0, 255));
    auto& toggle = toggleObject.AddComponent<Engine::Toggle>();
    auto& mark = toggleObject.CreateChild("Checkmark");
    // This field makes the child the check mark. The mark covers the centre of the toggle, so the
    // pixel there is red when the mark is shown and the toggle's own blue when it is not.
    toggle.checkmark = &mark;
    mark.transform = Transform::Stretch(20);
    Box(mark);
    Go();
    const auto centre = [&](Engine::SceneObject& o) { return rt.ScreenRect(o).Center(); };
    // Draws a new frame on each call, so the pixel shows the widget's state at that moment.
    auto pixel = [&](Engine::SceneObject& o) {
        const Frame f = Frame::Of(rt);
        return f.At(centre(o).x, centre(o).y);
    };
    EXPECT_EQ(pixel(buttonObject), (Rgba{255, 255, 255, 255}));
    rt.Input().PointerDown(centre(buttonObject));
    // The press is seen by the button when a frame runs, so the frame has to come before the check
    // and before the picture is taken.
    rt.Frame(1.0 / 60);
    ASSERT_TRUE(button.Pressed());
    EXPECT_EQ(pixel(buttonObject), (Rgba{100, 100, 100, 255}));
    rt.Input().PointerUp(centre(buttonObject));
    rt.Frame(1.0 / 60);
    button.SetInteractable(false);
    const Rgba disabled = pixel(buttonObject);  // the disabled tint, half transparent over the canvas
    // Half of the 200 grey over half of the background 16,16,24 gives 108,108,112, with 4 allowed
    // for rounding in the blend.
    EXPECT_TRUE(disabled.Near({(200 + 16) / 2, (200 + 16) / 2, (200 + 24) / 2}, 4)) << disabled;

    EXPECT_EQ(pixel(toggleObject), (Rgba{0, 0, 255, 255}));  // off: no check mark
    toggle.SetIsOn(true);
    EXPECT_EQ(pixel(toggleObject), kRed);
}

// A widget's parts are its declared fields, whatever their names: a checkmark called "Tick" hides
// while its toggle is off, and a slider's fill keeps its own (vertical) fill method, while a
// child merely named "Fill" that is no part of the slider is drawn as it is.
TEST_F(SceneRendererTest, DrawsWidgetPartsByTheirFieldsNotByTheirNames) {
    auto& toggleObject = Canvas().CreateChild("Toggle");
    toggleObject.transform = Transform::At({-150, -200}, {80, 80});
    Box(toggleObject, Color::Rgb(0, 0, 255));
    auto& toggle = toggleObject.AddComponent<Engine::Toggle>();
    auto& tick = toggleObject.CreateChild("Tick");
    tick.transform = Transform::Stretch(20);
    Box(tick);
    toggle.checkmark = &tick;

    auto& sliderObject = Canvas().CreateChild("Slider");
    sliderObject.transform = Transform::At({0, 100}, {200, 200});
    auto& slider = sliderObject.AddComponent<Engine::Slider>();
    auto& fill = sliderObject.CreateChild("Level");
    fill.transform = Transform::Stretch();
    auto& fillImage = Box(fill);
    // The slider may set the amount but must leave the method alone. Cut horizontally at 0.5, the
    // point at 0.2,0.2 would be red and the one at 0.8,0.8 would not, the reverse of what is
    // checked below.
    fillImage.fillMethod = Engine::FillMethod::Vertical;
    slider.fillImage = &fillImage;
    auto& decoy = sliderObject.CreateChild("Fill");  // named like a part, but none
    // The decoy lies above the slider's own box, at 410 to 450 down against 480 to 680, so the two
    // do not hide each other. It is read at 0.9 across, which a cut at the value 0.5 would leave
    // empty.
    decoy.transform = Transform::At({0, -150}, {200, 40});
    Box(decoy, Color::Rgb(0, 255, 0));
    slider.SetValue(0.5f);
    Go();
    const Frame f = Frame::Of(rt);
    const auto at = [&](Engine::SceneObject& o, float fx, float fy) {
        const Engine::Rect r = rt.ScreenRect(o);
        return f.At(r.x + r.w * fx, r.y + r.h * fy);
    };
    EXPECT_EQ(at(toggleObject, 0.5f, 0.5f), (Rgba{0, 0, 255, 255}));  // off: the tick is hidden
    EXPECT_EQ(at(sliderObject, 0.2f, 0.8f), kRed);   // the lower half is filled ...
    EXPECT_EQ(at(sliderObject, 0.8f, 0.8f), kRed);
    EXPECT_NE(at(sliderObject, 0.2f, 0.2f), kRed);   // ... the upper half is not
    EXPECT_EQ(at(decoy, 0.9f, 0.5f), (Rgba{0, 255, 0, 255}));  // drawn whole, not cut to the value
    toggle.SetIsOn(true);
    rt.Frame(1.0 / 60);
    EXPECT_EQ(Frame::Of(rt).At(rt.ScreenRect(toggleObject).Center().x, rt.ScreenRect(toggleObject).Center().y), kRed);
}

TEST_F(SceneRendererTest, HidesWhatIsScaledToNothingOrInactive) {
    auto& window = Canvas().CreateChild("Window");
    window.transform = Transform::At({0, 0}, {300, 300});
    window.transform.scale = {0, 0};
    auto& inner = window.CreateChild("Inner");
    inner.transform = Transform::Stretch();
    // Scales multiply down the tree: 4 times the window's 0 is still 0, so the enlarged child must
    // not appear either.
    inner.transform.scale = {4, 4};
    Box(inner);
    auto& off = Canvas().CreateChild("Off");
    off.transform = Transform::At({0, 300}, {100, 100});
    Box(off);
    off.SetActive(false);
    Go();
    const Frame closed = Frame::Of(rt);
    // With a tolerance of 0, a single pixel of another colour anywhere in the frame fails this.
    EXPECT_EQ(closed.CountOther({0, 0, 540, 960}, kBackground, 0), 0);
    // Half grown: drawn around the window's centre, half its size.
    window.transform.scale = {0.5f, 0.5f};
    inner.transform.scale = {1, 1};
    const Frame half = Frame::Of(rt);
    EXPECT_EQ(half.At(270 - 70, 480 - 70), kRed);
    EXPECT_EQ(half.At(270 + 70, 480 + 70), kRed);
    EXPECT_EQ(half.At(270 - 80, 480), kBackground);
    EXPECT_EQ(half.At(270 + 80, 480), kBackground);
}

TEST_F(SceneRendererTest, DrawsSvgAndPngArtAndSkipsMissingFiles) {
    auto& star = Canvas().CreateChild("Star");
    star.transform = Transform::At({-120, 0}, {200, 200});
    // A white image colour leaves the picture's own colours as they are, so the star's fill can be
    // compared directly.
    Box(star, Color::White()).sprite = "art/demo/star.svg";
    auto& checker = Canvas().CreateChild("Checker");
    checker.transform = Transform::At({120, 0}, {100, 300});
    auto& img = Box(checker, Color::White());
    img.sprite = "art/demo/checker.png";
    // The square picture is fitted to the width of 100 and centred in the height of 300, so it
    // covers 100 to 200 down the box. The point at 20 is therefore empty and the one at 150 is
    // drawn.
    img.preserveAspect = true;
    auto& lost = Canvas().CreateChild("Lost");
    lost.transform = Transform::At({0, 300}, {100, 100});
    // The image keeps its red colour, yet a missing file must leave the area untouched instead of
    // filling it with red. The failure is reported in the log.
    Box(lost).sprite = "art/no/such.svg";
    Go();
    const Frame f = Frame::Of(rt);
    const auto c = rt.ScreenRect(star).Center();
    EXPECT_TRUE(f.At(c.x, c.y).Near({0xFF, 0xD2, 0x3F}, 12)) << f.At(c.x, c.y);  // the star's fill
    EXPECT_EQ(f.At(c.x - 95, c.y - 95), kBackground);                          // outside its points
    // A square picture in a tall box keeps its shape: nothing above or below the square.
    const Engine::Rect r = rt.ScreenRect(checker);
    EXPECT_EQ(f.At(r.x + 50, r.y + 20), kBackground);
    EXPECT_NE(f.At(r.x + 50, r.y + 150), kBackground);
    EXPECT_EQ(f.CountOther(rt.ScreenRect(lost), kBackground, 0), 0);
    EXPECT_TRUE(Engine::Log::Contains("Cannot draw image art/no/such.svg: no such asset"));
}

TEST_F(SceneRendererTest, DrawsTextInItsBox) {
    auto& label = Canvas().CreateChild("Label");
    label.transform = Transform::At({0, 0}, {400, 200});
    auto& text = label.AddComponent<Engine::Text>();
    // One line mixes a coloured word, a bold word and Cyrillic letters, so the drawing has to join
    // runs of different styles.
    text.text = "<color=#00FF00>Hello</color> <b>world</b>, привет";
    text.fontSize = 30;
    auto& other = Canvas().CreateChild("Broken");
    other.transform = Transform::At({0, 300}, {400, 100});
    // Tags without a match, an unreadable colour and bytes that are not UTF-8 come together here.
    // Some of it must still be drawn.
    other.AddComponent<Engine::Text>().text = "<b><size=99999><color=#ZZ>\xFF\xFE</b>";
    Go();
    const Frame f = Frame::Of(rt);
    const Engine::Rect r = rt.ScreenRect(label);
    const int inside = f.CountOther(r, kBackground);
    EXPECT_GT(inside, 800);
    EXPECT_EQ(f.CountOther({0, 0, 540, r.y - 2}, kBackground), 0);  // nothing outside the box above it
    // Some green (the coloured word) and some white.
    int green = 0, white = 0;
    for (int y = static_cast<int>(r.y); y < r.y + r.h; ++y)
        for (int x = static_cast<int>(r.x); x < r.x + r.w; ++x) {
            const Rgba p = f.At(x, y);
            // A tolerance of 30 counts the solid parts of the letters and leaves out most blended
            // edge pixels.
            green += p.Near({0, 255, 0}, 30);
            white += p.Near({255, 255, 255}, 30);
        }
    EXPECT_GT(green, 50);
    EXPECT_GT(white, 50);
    EXPECT_GT(f.CountOther(rt.ScreenRect(other), kBackground), 0);  // drawn as text, no crash
}

// The window draws only what changed into its kept frame: after every kind of change the kept
// frame is, pixel for pixel, the frame drawn from nothing, and a frame without change draws nothing.
TEST_F(SceneRendererTest, DrawingOnlyWhatChangedGivesTheWholeFrame) {
    auto& backdrop = Canvas().CreateChild("Backdrop");
    backdrop.transform = Transform::Stretch(10);
    Box(backdrop, Color::Rgb(40, 60, 90));
    auto& a = Canvas().CreateChild("A");
    a.transform = Transform::At({-100, -200}, {120, 80});
    // Translucent colours show up wrong redrawing: blending the box again over its own old pixels,
    // without restoring what lies beneath, would give a different colour from a frame drawn once.
    Engine::Image& aImage = Box(a, Color::Rgb(200, 30, 30, 200));
    auto& b = Canvas().CreateChild("B");
    b.transform = Transform::At({80, 100}, {200, 60});
    Engine::Image& bImage = Box(b, Color::Rgb(30, 200, 30));
    bImage.fillMethod = Engine::FillMethod::Horizontal;
    bImage.fillAmount = 0.5f;
    auto& label = Canvas().CreateChild("Label");
    label.transform = Transform::At({0, 300}, {400, 80});
    auto& text = label.AddComponent<Engine::Text>();
    text.text = "Viewers: 10";
    text.fontSize = 28;
    auto& art = Canvas().CreateChild("Art");
    art.transform = Transform::At({100, -300}, {96, 96});
    Box(art, Color::White()).sprite = "art/periphery/monitor1.svg";
    Go();

    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(out);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    {
        // The inner scope ends this renderer before the SDL renderer it draws with is destroyed
        // below. The same holds for the one inside expectWhole.
        SceneRenderer kept(renderer);
        // Shows the kept frame, draws the same scene again with a new renderer, and counts the
        // pixels that differ. Presenting makes SDL carry out its queued drawing, so it has to come
        // before the surfaces are read.
        auto expectWhole = [&](const char* step) {
            kept.Show();
            SDL_RenderPresent(renderer);
            // From nothing, on a surface of the kept frame's format (blending rounds by format).
            SDL_Surface* whole = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888);
            SDL_Renderer* fresh = SDL_CreateSoftwareRenderer(whole);
            {
                SceneRenderer once(fresh);
                once.Draw(rt);
                SDL_RenderPresent(fresh);
            }
            SDL_DestroyRenderer(fresh);
            int differing = 0;
            for (int y = 0; y < 960; ++y)
                for (int x = 0; x < 540; ++x) {
                    // The pitch is the length of a row in bytes, so dividing by 4 turns it into a
                    // count of 32-bit pixels. It is used instead of the width because rows may be
                    // padded.
                    const Uint32 p = static_cast<const Uint32*>(out->pixels)[y * out->pitch / 4 + x];
                    const Uint32 w = static_cast<const Uint32*>(whole->pixels)[y * whole->pitch / 4 + x];
                    // The mask drops the top byte, which is alpha in ARGB8888, so just the visible
                    // colour is compared.
                    differing += (p & 0xFFFFFF) != (w & 0xFFFFFF);
                }
            SDL_FreeSurface(whole);
            EXPECT_EQ(differing, 0) << step;
        };
        // Update tells whether it drew anything: the first call must, and a second one on an
        // unchanged scene must not.
        EXPECT_TRUE(kept.Update(rt));
        expectWhole("first frame");
        EXPECT_FALSE(kept.Update(rt)) << "nothing changed";

        // The steps build on each other, so their order matters. "shown again" undoes "hidden",
        // and after "destroyed" neither b nor bImage may be touched, so steps that use them have
        // to stay in front of it. The move by 37.5 puts the box on half pixels, where a redrawn
        // area rounded too tightly would leave an edge behind. The last step slides the
        // translucent A beneath the translucent box added just before.
        const std::vector<std::pair<const char*, std::function<void()>>> steps{
            {"moved", [&] { a.transform.position.x += 37.5f; }},
            {"recoloured", [&] { bImage.color = Color::Rgb(250, 250, 0); }},
            {"filled further", [&] { bImage.fillAmount = 0.8f; }},
            {"new text", [&] { text.text = "Viewers: 1,250"; }},
            {"scaled", [&] { art.transform.scale = {1.3f, 1.3f}; }},
            {"hidden", [&] { a.SetActive(false); }},
            {"shown again", [&] { a.SetActive(true); }},
            {"destroyed", [&] { rt.Destroy(b); }},
            {"added", [&] { Box(Canvas().CreateChild("C"), Color::Rgb(0, 0, 255, 128)).Object().transform = Transform::At({0, 0}, {300, 300}); }},
            {"reordered", [&] { a.transform.position.y += 300; aImage.color.a = 0.5f; }},
        };
        for (const auto& [name, change] : steps) {
            change();
            rt.Frame(1.0 / 60);
            EXPECT_TRUE(kept.Update(rt)) << name;
            expectWhole(name);
        }
        // The scene has not changed since the last step, so the redraw comes from the invalidation
        // alone.
        kept.Invalidate();
        EXPECT_TRUE(kept.Update(rt)) << "invalidated";
        expectWhole("invalidated");
    }
    // The software renderer draws into out, so it goes before the surface is freed.
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(out);
}

}  // namespace
}  // namespace Velmora::Platform::Sdl

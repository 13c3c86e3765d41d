// Pinch zoom: the gesture's states, the factor of each step, the range, and the steps without a
// usable measurement (fewer touches than counted, fingers on one point, fingers meeting).
#include <cmath>
#include <nlohmann/json.hpp>

#include "GameTestSupport.h"
#include "engine/SceneFile.h"
#include "game/camera_zoom/CameraZoom.h"
#include "scenes/Scenes.h"

namespace Velmora::Testing {
namespace {
using CameraZoom::UserZoomInputDetector;
using States = UserZoomInputDetector::States;

class CameraZoomTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Scenes::RegisterTypes();
        Engine::Scene& scene = rt->NewScene("Zoom");
        auto& world = scene.CreateObject("World", Engine::Space::World);
        camera = &world.CreateChild("Main Camera").AddComponent<Engine::Camera>();
        auto& surface = Engine::SceneFile::Instantiate(scene, &world, "zoom-surface");
        detector = surface.GetComponent<UserZoomInputDetector>();
        // A panel over the lower half of the screen that takes the pointer.
        auto& canvas = scene.CreateObject("Canvas");
        canvas.transform = Engine::Transform::Stretch();
        auto& panel = canvas.CreateChild("Panel");
        panel.transform = Engine::Transform::At({0, 240}, {540, 480});
        panel.AddComponent<Engine::Image>().raycastTarget = true;
        rt->Activate(scene);
        Step();
    }
    // One fixed step (input is routed before it).
    void Step() { rt->Frame(rt->FixedDeltaTime()); }
    void Down(int id, float x) { rt->Input().PointerDown({x, 300}, id); }
    void Move(int id, float x) { rt->Input().PointerMove({x, 300}, id); }
    void Up(int id, float x) { rt->Input().PointerUp({x, 300}, id); }
    float Size() const { return camera->orthographicSize; }

    Engine::Camera* camera = nullptr;
    UserZoomInputDetector* detector = nullptr;
};

TEST_F(CameraZoomTest, SpreadingZoomsInPinchingZoomsOutWithinTheRange) {
    EXPECT_FLOAT_EQ(Size(), 480);  // the middle of 320..640
    Down(1, 200);
    Down(2, 300);
    Step();
    EXPECT_EQ(detector->State(), States::Enter);
    EXPECT_FLOAT_EQ(Size(), 480);  // the first step only measures
    Step();
    EXPECT_EQ(detector->State(), States::Continue);
    EXPECT_FLOAT_EQ(Size(), 480);  // fingers holding still
    Move(2, 320);                  // 100 -> 120 apart
    Step();
    EXPECT_FLOAT_EQ(Size(), 400);
    Move(2, 500);  // far beyond the range
    Step();
    EXPECT_FLOAT_EQ(Size(), 320);
    Move(2, 201);  // pinched together
    Step();
    EXPECT_FLOAT_EQ(Size(), 640);
    Up(1, 200);
    Step();
    EXPECT_EQ(detector->State(), States::Exit);
    Step();
    EXPECT_EQ(detector->State(), States::Incative);
}

// The lines of the log that report a zoom.
size_t ZoomLines() {
    size_t n = 0;
    for (const auto& line : Engine::Log::Recent()) n += line.rfind("Zoom: ", 0) == 0;
    return n;
}

TEST_F(CameraZoomTest, AGestureIsLoggedOnceWhenItEndsHoweverLongTheFingersRest) {
    Down(1, 200);
    Down(2, 300);
    for (int step = 0; step < 100; ++step) Step();  // two seconds of fingers resting
    Move(2, 320);                                   // then 100 -> 120 apart
    Step();
    EXPECT_FLOAT_EQ(Size(), 400);
    EXPECT_EQ(ZoomLines(), 0u) << "nothing while the gesture goes on";
    Up(1, 200);
    Step();
    EXPECT_EQ(ZoomLines(), 1u);
    EXPECT_TRUE(Engine::Log::Contains("Zoom: 400"));
    for (int step = 0; step < 10; ++step) Step();
    EXPECT_EQ(ZoomLines(), 1u);

    // A gesture that a pause breaks off is logged as well, and one that never zoomed is not.
    Down(1, 200);
    Step();
    Step();
    Step();
    rt->SetPaused(true);
    rt->SetPaused(false);
    EXPECT_EQ(ZoomLines(), 2u);
    Down(1, 200);
    Down(2, 300);
    Step();
    Up(1, 200);
    Step();
    EXPECT_EQ(ZoomLines(), 2u) << "two fingers for one step only measure";
}

TEST_F(CameraZoomTest, OneOrThreeFingersDoNotZoomAndANewGestureNeverJumps) {
    Down(1, 200);
    Step();
    Move(1, 400);
    Step();
    EXPECT_EQ(detector->State(), States::Incative);
    Down(2, 300);
    Step();
    Step();
    ASSERT_EQ(detector->State(), States::Continue);
    Down(3, 350);  // a third finger ends the gesture
    Step();
    EXPECT_EQ(detector->State(), States::Exit);
    Move(2, 350);  // moves while three are down: not a zoom
    Step();
    EXPECT_FLOAT_EQ(Size(), 480);
    Up(3, 350);
    Step();
    EXPECT_EQ(detector->State(), States::Enter);
    Step();
    EXPECT_FLOAT_EQ(Size(), 480);
}

TEST_F(CameraZoomTest, TheWheelsPinchZoomsTheRoomButNotThroughAPanelAbove) {
    for (int notch = 0; notch < 3; ++notch) {
        rt->Input().SyntheticPinch({270, 300}, 1.1f);
        Step();
    }
    EXPECT_LT(Size(), 480);
    EXPECT_GE(Size(), 320);
    const float zoomed = Size();
    rt->Input().EndSyntheticPinch();
    Step();
    Step();
    EXPECT_EQ(detector->State(), States::Incative);

    // Over the panel the pinch is the panel's, not the room's.
    for (int notch = 0; notch < 3; ++notch) {
        rt->Input().SyntheticPinch({270, 700}, 0.8f);
        Step();
    }
    EXPECT_FLOAT_EQ(Size(), zoomed);
}

TEST_F(CameraZoomTest, StepsWithoutAUsableMeasurementLeaveTheCameraAtAFiniteSize) {
    // Both fingers on one point, then apart: no ratio to a distance of 0.
    Down(1, 250);
    Down(2, 250);
    Step();
    Step();
    Move(2, 300);
    Step();
    EXPECT_FLOAT_EQ(Size(), 480);
    // Fingers meeting: a factor of 0 would make the size infinite.
    Move(2, 250);
    Step();
    EXPECT_TRUE(std::isfinite(Size()));
    EXPECT_FLOAT_EQ(Size(), 480);
    Up(1, 250);
    Up(2, 250);
    Step();

    // Two pointers counted but no touches on the device's list: no zoom step.
    Engine::PointerEvent e{Engine::PointerPhase::Down, {0, 0}, 7};
    bool zoomed = false;
    detector->OnZooming.Subscribe([&](float) { zoomed = true; });
    detector->OnPointerDown(e);
    detector->OnPointerDown(e);
    Step();
    Step();
    EXPECT_NE(detector->State(), States::Continue);
    EXPECT_FALSE(zoomed);

    // The count is forgotten at a pause and when the surface goes away, and never drops below 0.
    rt->SetPaused(true);
    rt->SetPaused(false);
    EXPECT_EQ(detector->TouchesCount(), 0);
    detector->OnPointerUp(e);
    EXPECT_EQ(detector->TouchesCount(), 0);
    detector->OnPointerDown(e);
    detector->Object().SetActive(false);
    detector->Object().SetActive(true);
    EXPECT_EQ(detector->TouchesCount(), 0);
}

}  // namespace
}  // namespace Velmora::Testing

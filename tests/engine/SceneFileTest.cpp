// Scene, prefab and animator files: building, overrides, repeats, references, animation sets,
// and the one message that names the file, the object and the field of a mistake.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/SceneFile.h"
#include "support/Fixtures.h"

namespace {
using VelmoraTest::EngineTest;

// A component with one field of each kind.
class Gauge : public Engine::SceneComponent {
public:
    // Filled from a path relative to the component's own object: "Caption" in the dial prefab
    // finds the child of that name, and "." the object itself.
    Engine::Ref<Engine::Text> label;
    Engine::ObjectRef needle;
    std::vector<Engine::Ref<Engine::Image>> lamps;
    float maximum = 10;
    std::string unit = "km/h";
    // Raised by the Poke operation, so a test can see that raising OnFull reached the operation
    // named in the file.
    int pokes = 0;
    // The whole-number field: 1.5 must be refused for it, not rounded.
    int notches = 4;
    Engine::Event<> OnFull;
    // Names of the operations in the order they were called, which is how the animator test checks
    // the order of clip events.
    std::vector<std::string> calls;

    static constexpr const char* kType = "Gauge";
    // Ties the names used in files to the members. Loading writes through these bindings and Dump
    // reads back through them, so a field left out here is an unknown field to a scene file.
    void DeclareFields(Engine::Fields& f) override {
        // A file without "label" is refused with "required field is missing". The other fields may
        // be left out and then keep their initial values, as unit keeps "km/h".
        f.Ref("label", label).Required();
        f.Object("needle", needle);
        f.Refs("lamps", lamps);
        f.Value("maximum", maximum);
        f.Value("unit", unit);
        f.Value("notches", notches);
        f.Action("onFull", OnFull);
        // An action text such as ":Gauge.Poke" finds this by name: the part before the colon is
        // the object path, empty for the own object, then come the component type and the
        // operation.
        f.Operation("Poke", [this] { ++pokes; });
        // The lambda copies the pointer, not the loop variable, and the pointer leads to a string
        // literal, so it stays valid after the loop has ended.
        for (const char* name : {"PlayOpenSound", "OutputMessageText", "Reset"})
            f.Operation(name, [this, name] { calls.push_back(name); });
    }
};

// Gives the tests a small set of pictures and prefabs below the fixture's directory, plus the list
// "colours" for repeats. Tests add their own scene and animator files with Write and then build
// them by their relative names.
class SceneFileTest : public EngineTest {
protected:
    SceneFileTest() {
        // A static local is initialised once per process, so Gauge is registered by the first
        // fixture and not again by later ones. The comma expression only turns the call into a
        // value to store.
        static const bool registered = (Engine::ComponentTypes::Register<Gauge>(), true);
        (void)registered;
        // Makes relative names such as "scenes/car.json" or "art/dot.svg" resolve to the files
        // Write puts below this directory.
        Engine::Assets::AddRoot(dir.Path());
        // The cache is reached through static calls and outlives a fixture, while tests use the
        // same file names with different texts. It is cleared here and again in the destructor so
        // nothing kept from one test reaches another.
        Engine::SceneFile::ClearCache();
        // One repeat instance is made per item, and the item's "hex" replaces "{hex}" in the lamp
        // prefab. The third item therefore makes Lamp3 blue.
        Engine::SceneLists::Register("colours", [] {
            return std::vector<Engine::SceneLists::Item>{{{"hex", "#FF0000"}}, {{"hex", "#00FF00"}}, {{"hex", "#0000FF"}}};
        });
        // Image.sprite is refused when its picture file does not exist, so the pictures named by
        // the prefabs and animators have to be real files.
        Write("art/dot.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
        Write("art/open.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>");
        Write("prefabs/lamp.json", R"({"name": "Lamp", "rect": {"size": [20, 20]},
            "components": [{"type": "Image", "sprite": "art/dot.svg", "color": "{hex}"}]})");
        // The repeat numbers its instances from 1 and places them at origin plus step: Lamp1 at x
        // -30, Lamp2 at 0, Lamp3 at 30. The gauge lists only the first and the third, so a mix-up
        // of list position and lamp number would show.
        Write("prefabs/dial.json", R"({"name": "Dial", "rect": {"anchor": "top", "pos": [0, 40], "size": [200, 100]},
            "components": [{"type": "Gauge", "label": "Caption", "needle": "Needle", "maximum": 5,
                            "lamps": ["Lamps/Lamp1", "Lamps/Lamp3"], "onFull": ":Gauge.Poke"}],
            "children": [
              {"name": "Caption", "components": [{"type": "Text", "text": "speed"}]},
              {"name": "Needle", "scale": 0},
              {"name": "Lamps", "repeat": {"over": "colours", "prefab": "lamp", "as": "Lamp{n}", "origin": [-30, 0], "step": [30, 0]}}]})");
    }
    // The asset roots are global too; without the reset, the next test would still search this
    // test's directory.
    ~SceneFileTest() override {
        Engine::Assets::Reset();
        Engine::SceneFile::ClearCache();
    }
    // Replaces a file that already exists, which the reload and mistake tests rely on to change a
    // text between two loads.
    void Write(const std::string& name, const std::string& text) {
        // An ofstream creates the file but not its directories, so they have to exist first.
        std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
        // The stream is a temporary, destroyed at the end of the statement, so the text is flushed
        // and the file closed before a load reads it.
        std::ofstream(dir.File(name)) << text;
    }
    // Builds the text as a scene file into the current scene and hands back the message of the
    // DataError. An exception of another type is not caught and fails the test.
    std::string BuildError(const std::string& sceneText) {
        Write("scenes/broken.json", sceneText);
        try {
            Engine::SceneFile::Build(*scene, "scenes/broken.json");
        } catch (const Engine::DataError& e) {
            return e.what();
        }
        return "";
    }
};

// An override key reads "path:Component.field", with the path counted from the prefab's root and
// left empty for the root itself. Two instances of one prefab show that a change to one does not
// leak into the other or into the prefab.
TEST_F(SceneFileTest, PrefabsWithOverridesAndRepeatsBuildTheTreeAndResolveEveryKindOfField) {
    Write("scenes/car.json", R"({"scene": "Car", "buildIndex": 7, "objects": [
        {"name": "Canvas", "rect": "stretch", "children": [
          {"prefab": "dial", "name": "Speed", "set": {"Caption:Text.text": "fast", ":Gauge.maximum": 8}},
          {"prefab": "dial", "name": "Fuel", "rect": {"pos": [0, 300], "size": [10, 10]}}]}]})");
    // The build index can be read before anything is built from the file.
    EXPECT_EQ(Engine::SceneFile::ReadInfo("scenes/car.json").buildIndex, 7);
    Engine::SceneFile::Build(*scene, "scenes/car.json");
    Activate();

    auto* speed = scene->FindPath("Canvas/Speed")->GetComponent<Gauge>();
    auto* fuel = scene->FindPath("Canvas/Fuel")->GetComponent<Gauge>();
    ASSERT_TRUE(speed && fuel);
    EXPECT_EQ(speed->label->text, "fast");
    EXPECT_EQ(fuel->label->text, "speed");  // overrides stay with their instance
    EXPECT_EQ(speed->maximum, 8);
    EXPECT_EQ(fuel->maximum, 5);
    // The instance's own rect wins over the prefab's position of [0, 40].
    EXPECT_EQ(fuel->Object().transform.position, (Engine::Vec2{0, 300}));
    // The path "Needle" is resolved below the instance, so each dial finds its own needle although
    // both come from the same file.
    EXPECT_EQ(speed->needle.Get(), scene->FindPath("Canvas/Speed/Needle"));
    ASSERT_EQ(speed->lamps.size(), 2u);
    // The second entry of the gauge's list is "Lamps/Lamp3", not the second lamp.
    EXPECT_EQ(&speed->lamps[1]->Object(), scene->FindPath("Canvas/Speed/Lamps/Lamp3"));
    EXPECT_EQ(speed->lamps[1]->color, Engine::Color::Rgb(0, 0, 255));  // the item's own text
    // Second instance: -30 + 1 * 30 = 0.
    EXPECT_EQ(scene->FindPath("Canvas/Speed/Lamps/Lamp2")->transform.position, (Engine::Vec2{0, 0}));
    speed->OnFull.Raise();
    EXPECT_EQ(speed->pokes, 1);

    nlohmann::json dump;
    // References and actions are dumped as the relative paths and names a file would hold, not as
    // full scene paths, and values that were never set appear with their defaults.
    speed->Dump(dump);
    EXPECT_EQ(dump["label"], "Caption");
    EXPECT_EQ(dump["lamps"], nlohmann::json({"Lamps/Lamp1", "Lamps/Lamp3"}));
    EXPECT_EQ(dump["onFull"], ":Gauge.Poke");
    EXPECT_EQ(dump["unit"], "km/h");
}

// Each case is one object with one mistake. The message has to hold all the expected parts, but
// their order and the words between them are left open.
TEST_F(SceneFileTest, AMistakeStopsTheLoadNamingFileObjectAndField) {
    const struct {
        // Serves as the name of the case's scene and as the label in a failure.
        const char* what;
        std::string scene;
        std::vector<std::string> expected;
    } cases[] = {
        {"wrong field name", R"({"name": "A", "components": [{"type": "Gauge", "lable": "x"}]})",
         {"scene file scenes/broken.json", "object A", "field Gauge.lable", "unknown field"}},
        {"wrong path", R"({"name": "A", "components": [{"type": "Gauge", "label": "Nope"}]})",
         {"object A", "field Gauge.label", "no object 'Nope' below A"}},
        {"wrong type of value", R"({"name": "A", "components": [{"type": "Text", "fontSize": "big"}]})",
         {"object A", "field Text.fontSize", "expected a number"}},
        {"wrong component type at the path", R"({"name": "A", "children": [{"name": "B"}], "components": [{"type": "Gauge", "label": "B"}]})",
         {"field Gauge.label", "object A/B has no component"}},
        {"missing required field", R"({"name": "A", "components": [{"type": "Gauge"}]})",
         {"field Gauge.label", "required field is missing"}},
        {"unknown component", R"({"name": "A", "components": [{"type": "Gadget"}]})", {"object A", "unknown component type Gadget"}},
        {"missing picture", R"({"name": "A", "components": [{"type": "Image", "sprite": "art/none.svg"}]})",
         {"field Image.sprite", "no picture file art/none.svg"}},
        {"operation that does not exist", R"({"name": "A", "children": [{"name": "T", "components": [{"type": "Text"}]}],
            "components": [{"type": "Gauge", "label": "T", "onFull": ":Gauge.Explode"}]})",
         {"field Gauge.onFull", "Gauge has no operation Explode"}},
        {"override of a missing object", R"({"prefab": "dial", "name": "S", "set": {"Dial/None:Text.text": "x"}})",
         {"object S", "field set.Dial/None:Text.text", "the prefab has no object Dial"}},
        {"number out of range", R"({"name": "A", "components": [{"type": "Text", "fontSize": 1e39}]})",
         {"field Text.fontSize", "out of range"}},
        {"unknown key", R"({"name": "A", "colour": "red"})", {"object A", "field colour", "unknown key"}},
        {"a whole number with a fraction", R"({"name": "A", "children": [{"name": "B"}],
            "components": [{"type": "Gauge", "label": "B", "notches": 1.5}]})",
         {"object A", "field Gauge.notches", "expected a whole number, got 1.5"}},
        {"repeat columns with a fraction", R"({"name": "A", "repeat": {"over": "colours", "prefab": "lamp", "columns": 1.5}})",
         {"object A", "field repeat.columns", "expected a whole number"}},
        {"repeat columns as a text", R"({"name": "A", "repeat": {"over": "colours", "prefab": "lamp", "columns": "two"}})",
         {"object A", "field repeat.columns", "expected a whole number"}},
        {"repeat names as a number", R"({"name": "A", "repeat": {"over": "colours", "prefab": "lamp", "as": 5}})",
         {"object A", "field repeat.as", "expected the instances' name"}},
        {"a prefab whose root is a list", R"({"prefab": "listed", "name": "L"})",
         {"prefab file prefabs/listed.json", "object L", "a prefab's root must be a JSON object, not array"}},
        {"a prefab instance named by a number", R"({"prefab": "dial", "name": 7})",
         {"scene file scenes/broken.json", "field name", "every object needs a name"}},
        {"an override through a child named by a number", R"({"prefab": "numbered", "name": "N", "set": {"Caption:Text.text": "x"}})",
         {"object N", "field set.Caption:Text.text", "the prefab has no object Caption"}},
        {"an override of a component typed by a number", R"({"prefab": "typed", "name": "N", "set": {"Odd:Text.text": "x"}})",
         {"object N", "field set.Odd:Text.text", "the prefab's object has no component Text"}},
        {"missing prefab", R"({"prefab": "nothing", "name": "N"})", {"object N", "prefabs/nothing.json", "missing"}},
        {"a landscape layout without its rect", R"({"name": "A", "landscape": {"scale": 2}})",
         {"object A", "field landscape", "expected {\"rect\": ...}"}},
        {"a landscape rect with a typo", R"({"name": "A", "landscape": {"rect": {"anchr": "top"}}})",
         {"object A", "field landscape.rect.anchr", "unknown key"}},
    };
    // Three prefabs with a JSON value of the wrong kind: a list as root, a number as a child's
    // name, a number as a component's type. The cases that use them expect the usual message with
    // object and field, not an exception from the JSON library.
    Write("prefabs/listed.json", R"([{"name": "Listed"}])");
    Write("prefabs/numbered.json", R"({"name": "Numbered", "children": [{"name": 3}]})");
    Write("prefabs/typed.json", R"({"name": "Typed", "children": [{"name": "Odd", "components": [{"type": 4}]}]})");
    for (const auto& c : cases) {
        // A new scene for each case, so objects built before a mistake was met cannot mix with
        // those of the next case.
        scene = &rt->NewScene(c.what);
        // The case text is a single object, placed as the only entry of "objects" in an otherwise
        // valid scene, so the mistake under test is the only one in the file.
        const std::string message =
            BuildError(std::string(R"({"scene": "Broken", "buildIndex": 9, "objects": [)") + c.scene + "]}");
        for (const auto& part : c.expected) EXPECT_NE(message.find(part), std::string::npos) << c.what << ": " << message;
    }
}

// The landscape rectangles of a file, of its prefab instances and of the objects inside prefabs
// take their place when the canvas turns wide, in scenes loaded before and after, and give the
// portrait ones back; an object's scale (a window's opening) is its own in both.
TEST_F(SceneFileTest, LandscapeRectanglesTakeTheirPlaceWhileTheCanvasIsWide) {
    // Inner has a landscape rectangle inside the prefab file itself, while Panel gets its own from
    // the scene that uses it; both sources have to work together.
    Write("prefabs/panel.json", R"({"name": "Panel", "rect": {"size": [100, 50]},
        "children": [{"name": "Inner", "rect": {"pos": [10, 0], "size": [20, 20]}, "landscape": {"rect": {"anchor": "left", "pos": [30, 0], "size": [20, 20]}}}]})");
    // Bar and Panel have a landscape rectangle, Plain has none. Panel starts at scale 0, like a
    // closed window.
    Write("scenes/wide.json", R"({"scene": "Wide", "buildIndex": 7, "objects": [
        {"name": "Canvas", "rect": "stretch", "children": [
          {"name": "Bar", "rect": {"anchor": "top", "pos": [0, 50], "size": [540, 100]},
           "landscape": {"rect": {"anchor": "topright", "pos": [-280, 50], "size": [540, 100]}}},
          {"prefab": "panel", "scale": 0, "landscape": {"rect": {"anchor": "bottomleft", "pivot": [0, 1], "size": [100, 50]}}},
          {"name": "Plain", "rect": {"size": [10, 10]}}]}]})");
    // Makes the scene known to the runtime under the build index in its file, so that LoadScene(7)
    // finds it.
    Engine::SceneFile::RegisterAll(*rt, {"scenes/wide.json"});
    rt->LoadScene(7);
    // Looks the object up on each call, so it measures the current layout and still works after a
    // load has replaced the objects.
    const auto rect = [&](const char* path) { return rt->ScreenRect(*rt->FindPath(path)); };
    // The portrait rectangles are kept as the measure for the way back.
    const Engine::Rect tall = rect("Canvas/Bar"), plainTall = rect("Canvas/Plain");
    // Centred on the top edge, 540 wide in a canvas of 540: 270 - 270 = 0.
    EXPECT_EQ(tall.x, 0);
    EXPECT_EQ(tall.w, 540);

    rt->SetCanvasFor(1280, 720);
    ASSERT_TRUE(rt->Canvas().landscape);
    // The canvas keeps its height of 960 and grows in width: 960 * 1280 / 720 = 1706.67.
    const float width = rt->Canvas().size.x;
    EXPECT_NEAR(width, 1707, 0.5);
    // The anchor is the right edge, the centre lies 280 to its left and half the bar is 270, so
    // its left edge is at about 1156.67.
    EXPECT_NEAR(rect("Canvas/Bar").x, width - 280 - 270, 1e-3);
    // At the file's scale of 0 the panel and its child would measure as nothing, so it has to be
    // opened before their rectangles are checked.
    rt->FindPath("Canvas/Panel")->transform.scale = {1, 1};  // opened while wide
    // Anchor and pivot are both the bottom left corner, so the panel stands on the canvas's lower
    // edge: its top is at 960 - 50 = 910 and its left side at 0.
    EXPECT_NEAR(rect("Canvas/Panel").y, 960 - 50, 1e-3);
    EXPECT_NEAR(rect("Canvas/Panel").x, 0, 1e-3);
    // Anchored to the left edge of the panel, which lies at 0: centre at 30, half width 10, left
    // edge at 20.
    EXPECT_NEAR(rect("Canvas/Panel/Inner").x, 30 - 10, 1e-3);
    // Without a landscape rectangle an object keeps its own, in the wider canvas.
    EXPECT_NEAR(rect("Canvas/Plain").x, width / 2 - 5, 1e-3);

    // Once more into the same orientation changes nothing.
    rt->SetCanvasFor(1920, 1080);
    // 1920 by 1080 has the same shape as 1280 by 720, so the width measured before still holds.
    EXPECT_NEAR(rect("Canvas/Bar").x, width - 280 - 270, 1e-3);

    // Exact comparisons follow, because the portrait rectangles must come back as they were and
    // not be worked out from the landscape ones.
    rt->SetCanvasFor(540, 960);
    EXPECT_FALSE(rt->Canvas().landscape);
    const Engine::Rect back = rect("Canvas/Bar");
    EXPECT_EQ(back.x, tall.x);
    EXPECT_EQ(back.y, tall.y);
    EXPECT_EQ(back.w, tall.w);
    EXPECT_EQ(rect("Canvas/Plain").x, plainTall.x);
    // The panel was opened after the file had given it scale 0; a change of layout must not close
    // it again.
    EXPECT_EQ(rt->FindPath("Canvas/Panel")->transform.scale.x, 1);  // still open
    // Without an anchor in the file the panel sits in the middle: 540 / 2 - 50 = 220.
    EXPECT_NEAR(rect("Canvas/Panel").x, 270 - 50, 1e-3);

    // A scene loaded while the canvas is wide comes in its landscape layout.
    rt->SetCanvasFor(1280, 720);
    rt->LoadScene(7);
    EXPECT_NEAR(rect("Canvas/Bar").x, width - 280 - 270, 1e-3);
    // The load built the panel anew at scale 0, so it has to be opened again before it is
    // measured.
    rt->FindPath("Canvas/Panel")->transform.scale = {1, 1};
    EXPECT_NEAR(rect("Canvas/Panel/Inner").x, 30 - 10, 1e-3);
}

// Two names matter here: the file is the prefab's, where the text has to be corrected, but the
// object path starts with X, the instance's name in the scene, and not with the prefab's own name
// Bad.
TEST_F(SceneFileTest, AMistakeInsideAPrefabNamesThePrefabFile) {
    Write("prefabs/bad.json", R"({"name": "Bad", "children": [{"name": "Inner", "components": [{"type": "Text", "bold": 3}]}]})");
    const std::string message = BuildError(R"({"scene": "B", "buildIndex": 9, "objects": [{"prefab": "bad", "name": "X"}]})");
    EXPECT_NE(message.find("prefab file prefabs/bad.json"), std::string::npos) << message;
    EXPECT_NE(message.find("object X/Inner"), std::string::npos) << message;
    EXPECT_NE(message.find("field Text.bold"), std::string::npos) << message;
}

// One click leads to Shake or to Open depending on isReady, and both clips return to Idle when
// they end. All conditions in a transition's "when" list have to hold, and "!" asks for a bool
// that is false.
TEST_F(SceneFileTest, AnimatorFilesFollowTriggersAndBoolsAnimateTracksAndCallClipEventsInOrder) {
    // The events of Open are listed out of time order on purpose: 0.9, 0.2, 0.5. A track without a
    // target changes the animator's own object, one with a target the object at that path below
    // it.
    Write("animators/box.json", R"({
        "parameters": {"click": "trigger", "isReady": "bool"},
        "default": "Idle",
        "states": {
          "Idle": {"length": 1, "loop": true},
          "Shake": {"length": 0.5, "tracks": [{"property": "scale", "keys": [[0, [1, 1]], [0.25, [1.2, 1.2]], [0.5, [1, 1]]]}]},
          "Open": {"length": 1,
                   "tracks": [{"property": "sprite", "keys": [[0, "art/dot.svg"], [0.4, "art/open.svg"]]},
                              {"property": "color", "target": "Lid", "keys": [[0, "#000000"], [1, "#FFFFFF"]]}],
                   "events": [[0.9, "Reset"], [0.2, "PlayOpenSound"], [0.5, "OutputMessageText"]]}},
        "transitions": [
          {"from": "Idle", "to": "Open", "when": ["click", "isReady"]},
          {"from": "Idle", "to": "Shake", "when": ["click", "!isReady"]},
          {"from": "Shake", "to": "Idle", "onClipEnd": true},
          {"from": "Open", "to": "Idle", "onClipEnd": true}]})");
    // Box carries what the clips need: an Image for the sprite track and a Gauge for the
    // operations the events call. The Gauge's required label points at the Text on the same
    // object.
    Write("scenes/box.json", R"({"scene": "Box", "buildIndex": 3, "objects": [
        {"name": "Box", "children": [{"name": "Lid", "components": [{"type": "Image"}]}],
         "components": [{"type": "Image"}, {"type": "Text"}, {"type": "Gauge", "label": "."},
                        {"type": "Animator", "controller": "box"}]}]})");
    Engine::SceneFile::Build(*scene, "scenes/box.json");
    Activate();
    auto& o = *scene->FindPath("Box");
    auto& animator = *o.GetComponent<Engine::Animator>();
    auto& box = *o.GetComponent<Gauge>();
    Frames(2);
    EXPECT_EQ(animator.CurrentState(), "Idle");

    animator.SetTrigger("click");  // not ready: shakes, no events
    // Counting 60 frames to a second, 16 frames reach about 0.27 s, just past the largest scale of
    // 1.2 at 0.25 s.
    Frames(16);
    EXPECT_EQ(animator.CurrentState(), "Shake");
    EXPECT_GT(o.transform.scale.x, 1.1f);
    // 36 frames in all are 0.6 s, past the clip's length of 0.5 s. Still being in Idle also shows
    // that the transition used up the trigger, since a click left set would start Shake again.
    Frames(20);
    EXPECT_EQ(animator.CurrentState(), "Idle");
    EXPECT_TRUE(box.calls.empty());

    // A bool keeps its value until it is set again, so it is in place when the trigger is looked
    // at in the next frame.
    animator.SetBool("isReady", true);
    animator.SetTrigger("click");
    // About 0.67 s into Open: the sprite has changed at 0.4 s, and Lid is roughly two thirds of
    // the way from black to white.
    Frames(40);
    EXPECT_EQ(o.GetComponent<Engine::Image>()->sprite, "art/open.svg");
    EXPECT_GT(scene->FindPath("Box/Lid")->GetComponent<Engine::Image>()->color.r, 0.5f);
    // 70 frames are about 1.17 s, so the last event at 0.9 s has been called and the clip of 1 s
    // has ended.
    Frames(30);
    // Called by time, not in the order of the file, and once each.
    EXPECT_EQ(box.calls, (std::vector<std::string>{"PlayOpenSound", "OutputMessageText", "Reset"}));
    EXPECT_EQ(animator.CurrentState(), "Idle");
}

TEST_F(SceneFileTest, AnAnimatorOnUnscaledTimeKeepsPlayingWhileTheGameStandsStill) {
    // With a single state and no "default", the animator starts in that state.
    Write("animators/talk.json", R"({"states": {"Talk": {"length": 1, "loop": true,
        "tracks": [{"property": "scale", "keys": [[0, [1, 1]], [0.5, [2, 2]], [1, [1, 1]]]}]}}})");
    // Both objects play the same controller and differ only in unscaledTime, so a difference in
    // scale can come from nothing else.
    Write("scenes/talk.json", R"({"scene": "T", "buildIndex": 4, "objects": [
        {"name": "Real", "components": [{"type": "Animator", "controller": "talk", "unscaledTime": true}]},
        {"name": "Game", "components": [{"type": "Animator", "controller": "talk"}]}]})");
    Engine::SceneFile::Build(*scene, "scenes/talk.json");
    Activate();
    rt->SetTimeScale(0);
    Frames(15);
    // 15 frames are about 0.25 s, halfway to the key of 2 at 0.5 s, so the scale is near 1.5; the
    // bound leaves room for a few frames.
    EXPECT_GT(scene->FindPath("Real")->transform.scale.x, 1.4f);
    // No scaled time passes, so this one stays on its first key.
    EXPECT_FLOAT_EQ(scene->FindPath("Game")->transform.scale.x, 1.0f);
}

// Covers both outcomes of a reload: a good file replaces the scene, and a broken one throws while
// the scene already running stays in place.
TEST_F(SceneFileTest, AReloadBuildsTheSceneAgainFromItsFilesAndABrokenFileKeepsTheOldOne) {
    // Returns the text of a scene file in which only the caption varies. The name hides the
    // fixture's scene member, so this test reaches its objects through rt.
    const auto scene = [](const std::string& caption) {
        return R"({"scene": "Hud", "buildIndex": 5, "objects": [{"name": "Title", "components": [{"type": "Text", "text": ")" +
               caption + R"("}]}]})";
    };
    Write("scenes/hud.json", scene("one"));
    Engine::SceneFile::RegisterAll(*rt, {"scenes/hud.json"});
    rt->LoadScene(5);
    Write("scenes/hud.json", scene("two"));
    Engine::SceneFile::ClearCache();
    rt->ReloadScene();
    EXPECT_EQ(rt->FindPath("Title")->GetComponent<Engine::Text>()->text, "two");
    EXPECT_FALSE(rt->Paused());

    // "Txt" is not a registered component type, so the mistake is met while the scene is being
    // built and not while the JSON is parsed.
    Write("scenes/hud.json", R"({"scene": "Hud", "buildIndex": 5, "objects": [{"name": "Title", "components": [{"type": "Txt"}]}]})");
    EXPECT_THROW(rt->ReloadScene(), Engine::DataError);
    // Still the caption of the last good load.
    EXPECT_EQ(rt->FindPath("Title")->GetComponent<Engine::Text>()->text, "two");
    EXPECT_FALSE(rt->Paused());
    // The kept scene must be able to run on, not merely be found by its path.
    Frames(2);
}

// An animator file is checked as a whole when it is loaded, without a scene or a component that
// uses it. The messages give the place as a path with indexes from 0, so "transitions[0].to" is
// the target of the first transition.
TEST_F(SceneFileTest, BrokenAnimatorFilesAreRefusedWithTheirField) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"({"states": {"A": {}}, "transitions": [{"to": "B", "onClipEnd": true}]})", "transitions[0].to: no state B"},
        {R"({"states": {"A": {}}, "transitions": [{"to": "A", "when": ["go"]}]})", "no parameter go"},
        {R"({"parameters": {"go": "trigger"}, "states": {"A": {}}, "transitions": [{"to": "A", "when": ["!go"]}]})", "cannot be negated"},
        {R"({"states": {"A": {"tracks": [{"property": "wobble", "keys": [[0, 1]]}]}}})", "tracks[0].property"},
        {R"({"states": {"A": {"tracks": [{"property": "fill", "keys": [[1, 1], [0, 0]]}]}}})", "keys must be in time order"},
        {R"({"states": {}})", "states"},
        {R"({"states": {"A": {"tracks": [{"property": "fill", "taget": "X", "keys": [[0, 1]]}]}}})", "tracks[0].taget: unknown key"},
    };
    for (const auto& c : cases) {
        // All cases write to the same file name, so nothing kept from the previous case may stand
        // in for the new text.
        Engine::SceneFile::ClearCache();
        Write("animators/bad.json", c.text);
        try {
            Engine::SceneFile::Animator("bad");
            // Reached only when the broken file was accepted.
            ADD_FAILURE() << c.text;
        } catch (const Engine::DataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("animator file animators/bad.json"), std::string::npos) << e.what();
        }
    }
}

// The animator file is valid by itself. Whether "Vanish" exists depends on the components of the
// object that plays the clip, so the mistake shows when the scene is built, and the message names
// that object.
TEST_F(SceneFileTest, ClipEventsMustNameADeclaredOperation) {
    Write("animators/ev.json", R"({"states": {"A": {"length": 1, "events": [[0.5, "Vanish"]]}}})");
    const std::string message = BuildError(R"({"scene": "B", "buildIndex": 9, "objects": [
        {"name": "X", "components": [{"type": "Animator", "controller": "ev"}]}]})");
    EXPECT_NE(message.find("object X"), std::string::npos) << message;
    EXPECT_NE(message.find("calls Vanish"), std::string::npos) << message;
}

}  // namespace

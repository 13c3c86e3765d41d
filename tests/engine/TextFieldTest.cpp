// The text field: the focus a tap gives and a press elsewhere takes, typing routed to the field
// that has it, editing whole characters, the limit, and a password that is shown and dumped
// masked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/TextField.h"
#include "support/Fixtures.h"

namespace {
using VelmoraTest::EngineTest;

class TextFieldTest : public EngineTest {
protected:
    Engine::TextField& MakeField(Engine::SceneObject& parent, const std::string& name, Engine::Vec2 pos) {
        auto& o = parent.CreateChild(name);
        o.transform = Engine::Transform::At(pos, {300, 50});
        auto& shown = o.CreateChild("Value").AddComponent<Engine::Text>();
        auto& hint = o.CreateChild("Placeholder").AddComponent<Engine::Text>();
        hint.text = "type here";
        auto& f = o.AddComponent<Engine::TextField>();
        f.textComponent = Engine::Ref<Engine::Text>(&shown);
        f.placeholder = Engine::Ref<Engine::Text>(&hint);
        return f;
    }
    void TapOn(const Engine::SceneObject& o) {
        rt->Input().Tap(rt->ScreenRect(o).Center());
        Frames(1);
    }
    void Type(const std::string& text) {
        rt->Input().TypeText(text);
        Frames(1);
    }
};

TEST_F(TextFieldTest, TypingGoesToTheFieldATapFocusedUntilAPressElsewhere) {
    auto& canvas = scene->CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    auto& name = MakeField(canvas, "Name", {0, -100});
    auto& other = MakeField(canvas, "Other", {0, 100});
    Activate();

    Type("lost");  // no field has the focus yet
    EXPECT_EQ(name.Value(), "");
    EXPECT_EQ(rt->Input().TextFocus(), nullptr);

    TapOn(name.Object());
    EXPECT_TRUE(name.Focused());
    Type("ada lovelace");
    EXPECT_EQ(name.Value(), "ada lovelace");
    EXPECT_EQ(name.textComponent->text, "ada lovelace");
    EXPECT_FALSE(name.placeholder->Object().ActiveSelf());

    TapOn(other.Object());
    EXPECT_FALSE(name.Focused());
    EXPECT_TRUE(other.Focused());
    Type("b");
    EXPECT_EQ(name.Value(), "ada lovelace");
    EXPECT_EQ(other.Value(), "b");

    // A press on nothing takes the focus away: later typing reaches no field.
    rt->Input().Tap({5, 5});
    Frames(1);
    EXPECT_EQ(rt->Input().TextFocus(), nullptr);
    Type("c");
    EXPECT_EQ(other.Value(), "b");

    // A field switched off cannot keep the focus; nor one made not interactable.
    TapOn(other.Object());
    other.Object().SetActive(false);
    EXPECT_EQ(rt->Input().TextFocus(), nullptr);
    TapOn(name.Object());
    name.SetInteractable(false);
    EXPECT_EQ(rt->Input().TextFocus(), nullptr);
    TapOn(name.Object());
    EXPECT_EQ(rt->Input().TextFocus(), nullptr);
}

TEST_F(TextFieldTest, EditingTakesWholeCharactersKeepsToTheLimitAndSubmits) {
    auto& canvas = scene->CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    auto& field = MakeField(canvas, "Field", {0, 0});
    field.characterLimit = 5;
    int submits = 0;
    std::vector<std::string> changes;
    field.OnSubmit.Subscribe([&] { ++submits; });
    field.OnValueChanged.Subscribe([&](const std::string& v) { changes.push_back(v); });
    Activate();
    TapOn(field.Object());

    struct Case {
        const char* typed;
        int erases;
        const char* value;
    };
    const Case cases[] = {
        {"\xE2\x82\xAC" "a", 0, "\xE2\x82\xAC" "a"},         // a euro sign is one character
        {"", 2, ""},                                         // the erase key takes it whole
        {"x\ty\nz\x7F", 0, "xyz"},                           // control characters are left out
        {"12345", 0, "xyz12"},                               // five characters at most
        {"", 1, "xyz1"},
        {"\xF0\x9F\x8E\xAE" "\x80" "!", 0, "xyz1\xF0\x9F\x8E\xAE"},  // a stray byte is left out; the limit holds
    };
    for (const Case& c : cases) {
        if (*c.typed) rt->Input().TypeText(c.typed);
        for (int i = 0; i < c.erases; ++i) rt->Input().EraseText();
        Frames(1);
        EXPECT_EQ(field.Value(), c.value) << "after typing " << c.typed;
    }
    EXPECT_EQ(changes.back(), field.Value());

    rt->Input().SubmitText();
    Frames(1);
    EXPECT_EQ(submits, 1);
    field.Clear();
    EXPECT_EQ(field.Value(), "");
    EXPECT_TRUE(field.placeholder->Object().ActiveSelf());
}

TEST_F(TextFieldTest, APasswordIsShownAsDotsAndNeverDumped) {
    auto& canvas = scene->CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    auto& field = MakeField(canvas, "Password", {0, 0});
    field.password = true;
    Activate();
    TapOn(field.Object());
    Type("s3cret \xE2\x82\xAC");
    EXPECT_EQ(field.Value(), "s3cret \xE2\x82\xAC");
    std::string dots;
    for (int i = 0; i < 8; ++i) dots += Engine::TextField::kMaskCharacter;
    EXPECT_EQ(field.textComponent->text, dots);
    nlohmann::json dump;
    field.Dump(dump);
    EXPECT_EQ(dump["length"], 8);
    EXPECT_EQ(dump.dump().find("s3cret"), std::string::npos) << dump.dump();
}

}  // namespace

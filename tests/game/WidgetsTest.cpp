// The status displays and small widgets: the counters and their pulse, the coin sound across
// restores, the button caption and press, progress colours, links, the version and the backdrop.
#include <nlohmann/json.hpp>

#include "MainSceneFixture.h"
#include "game/Background.h"
#include "game/ButtonComponent.h"
#include "game/ClickableButton.h"
#include "game/ExperienceAmountText.h"
#include "game/GameVersionText.h"
#include "game/MoneyAmountText.h"
#include "game/ProfileEventsListener.h"
#include "game/ProgressBarColorChanger.h"
#include "game/WebLinkButton.h"

namespace Velmora::Testing {
namespace {

// Builds on the main scene fixture, so a test has to call Load before it uses the accessors below.
// The accessors look the component up by its scene path at each call and keep no reference between
// calls.
class WidgetsTest : public MainSceneTest {
protected:
    Engine::Text& money() { return At<Engine::Text>("Canvas/TopBar/Money/Text"); }
    Engine::Text& experience() { return At<Engine::Text>("Canvas/TopBar/Experience/Text"); }
    // Counts the sound player's history lines that name the coin sound. Each comparison adds 0 or
    // 1, so other sounds in the history don't disturb the count. The history is read from its
    // start, so a test that cares about a single change compares with a count taken before it.
    size_t Coins() {
        size_t n = 0;
        for (const auto& line : At<Engine::AudioSource>("World/Audio/SoundPlayer").History())
            n += line.find("audio/coin.wav") != std::string::npos;
        return n;
    }
    // What the game manager does at a pause and at the next restore: new amount objects.
    void PauseAndRestore(double moneyAmount) {
        // The order matters: components save their data while the old amounts are still in the
        // profile, then the amounts are replaced, and only then does InitData run, so that the
        // displays can find the new objects.
        for (auto* c : rt->FindAll<Engine::SceneComponent>())
            if (auto* s = dynamic_cast<ISave*>(c)) s->CollectData();
        Profile::SetMoney(std::make_shared<AmountValue>(moneyAmount));
        // The experience is 12.5 whatever the caller passes for money, which is why the callers
        // expect 12.5XP.
        Profile::SetExperience(std::make_shared<AmountValue>(12.5));
        for (auto* c : rt->FindAll<Engine::SceneComponent>())
            if (auto* s = dynamic_cast<ISave*>(c)) s->InitData();
    }
};

TEST_F(WidgetsTest, TheCountersShowTheAmountsAndMoneyPulsesAndRingsAtEveryChangeSpendingIncluded) {
    Load();
    EXPECT_EQ(money().text, "0$");
    EXPECT_EQ(experience().text, "0XP");
    Profile::Money().Add(1234.567);
    EXPECT_EQ(money().text, "1.23K$");
    EXPECT_EQ(Coins(), 1u);
    // Samples the pulse near its largest size. The 0.02 of room is there because a frame need not
    // fall exactly on the peak.
    rt->RunFor(0.15);
    EXPECT_NEAR(money().Object().transform.scale.x, MoneyAmountText::PULSE_SCALE, 0.02);
    Profile::Money().Take(1000);  // a second pulse while the first runs
    EXPECT_EQ(Coins(), 2u);
    // Half a second outlasts both pulses. The exact 1 afterwards shows that the second pulse,
    // begun while the text was enlarged, did not take that larger size as the one to return to.
    rt->RunFor(0.5);
    EXPECT_EQ(money().Object().transform.scale.x, 1);
    // 1234.567 less 1000 is 234.567, and the display cuts it to two decimals: rounding would give
    // 234.57.
    EXPECT_EQ(money().text, "234.56$");
    Profile::Experience().Add(12.5);
    EXPECT_EQ(experience().text, "12.5XP");
    EXPECT_EQ(experience().Object().transform.scale.x, 1);  // no pulse for experience
}

TEST_F(WidgetsTest, AfterAPauseAndARestoreOneChangeRingsOncePulsesOnceAndFollowsTheNewAmounts) {
    Load();
    PauseAndRestore(10);
    // Restores twice, since a display that added one more subscription at each InitData would ring
    // and pulse more than once for the single change below.
    PauseAndRestore(20);
    EXPECT_EQ(money().text, "20$");
    EXPECT_EQ(experience().text, "12.5XP");
    const size_t before = Coins();
    // Other tweens may already be running in the scene, so the test measures the increase and not
    // the total.
    const size_t tweens = rt->Tweens().Count();
    Profile::Money().Add(1);
    EXPECT_EQ(Coins(), before + 1);
    EXPECT_EQ(rt->Tweens().Count(), tweens + 1);
    EXPECT_EQ(money().text, "21$");
}

// InitData arrives here before the display has had its first frame. The amount is already 5 by
// then, but the label must keep "before" until the frame runs.
TEST_F(WidgetsTest, ARestoreBeforeTheFirstFrameShowsNothingUntilThatFrame) {
    Engine::Scene& scene = rt->NewScene("Displays");
    auto& o = scene.CreateObject("Money");
    auto& text = o.AddComponent<Engine::Text>();
    text.text = "before";
    auto& display = o.AddComponent<MoneyAmountText>();
    // The object is built in code and not from the scene file, so the label has to be wired by
    // hand before the scene is activated.
    display._text = &text;
    rt->Activate(scene);
    Profile::Money().Add(5);
    display.InitData();
    EXPECT_EQ(text.text, "before");
    rt->Frame(1.0 / 60);
    EXPECT_EQ(text.text, "5$");
}

TEST_F(WidgetsTest, ButtonsShrinkWhilePressedOnlyWhenInteractableAndAlwaysComeBack) {
    Load();
    auto& object = *rt->FindPath("Canvas/StartStream");
    auto& button = At<Engine::Button>("Canvas/StartStream");
    auto& press = At<ClickableButton>("Canvas/StartStream");
    // Calls the pointer handlers directly instead of tapping, because the press must be held for
    // 0.2 s between down and up.
    press.OnPointerDown({});
    rt->RunFor(0.2);
    EXPECT_FLOAT_EQ(object.transform.scale.x, ClickableButton::PRESSED_SCALE);
    // The release must undo the shrink even though the button no longer accepts input. If the
    // release checked interactability as the press does, the button would stay small.
    button.SetInteractable(false);  // switched off while held
    press.OnPointerUp({});
    rt->RunFor(0.2);
    EXPECT_EQ(object.transform.scale.x, 1);
    // The button is still switched off, so this new press must leave the scale at 1.
    press.OnPointerDown({});
    rt->RunFor(0.2);
    EXPECT_EQ(object.transform.scale.x, 1);
}

TEST_F(WidgetsTest, AButtonCaptionIsFoundAmongItsChildrenAndWritten) {
    Engine::Scene& scene = rt->NewScene("Caption");
    auto& o = scene.CreateObject("Buy");
    auto& button = o.AddComponent<ButtonComponent>();
    // The label sits two levels below the button, under Frame, so a search of the direct children
    // alone would miss it.
    auto& label = o.CreateChild("Frame").CreateChild("Label").AddComponent<Engine::Text>();
    label.text = "10$";
    rt->Activate(scene);
    EXPECT_EQ(button.Text(), "10$");
    button.SetText("Owned");
    EXPECT_EQ(label.text, "Owned");
    // Compares addresses: the button must hold this very label, not merely one with the same
    // words.
    EXPECT_EQ(button.text.Get(), &label);
}

TEST(ProgressBarColour, MixesFromEmptyToFullAndAnEmptyRangeShowsEmpty) {
    // The two colours differ in red, green and alpha, the channels checked below. Halfway, at 5 of
    // 10, these are 0.5, 0.5 and 0.75. A value of 20 of 10 is held at the full colour, and a
    // maximum of 0 gives the empty colour for 0 and 3 alike, so no division by zero decides the
    // result.
    const Engine::Color from{1, 0, 0, 1}, to{0, 1, 0, 0.5f};
    struct Case {
        float value, max;
        Engine::Color expected;
    } cases[] = {
        {0, 1, from}, {1, 1, to}, {5, 10, {0.5f, 0.5f, 0, 0.75f}}, {0, 0, from}, {3, 0, from}, {20, 10, to},
    };
    for (const auto& c : cases) {
        const auto got = ProgressBarColorChanger::Mix(from, to, c.value, c.max);
        EXPECT_FLOAT_EQ(got.r, c.expected.r) << c.value << "/" << c.max;
        EXPECT_FLOAT_EQ(got.g, c.expected.g) << c.value << "/" << c.max;
        EXPECT_FLOAT_EQ(got.a, c.expected.a) << c.value << "/" << c.max;
    }
}

TEST_F(WidgetsTest, TheStreamBarTakesItsColourFromItsFill) {
    Load();
    ASSERT_TRUE(Tap("Canvas/StartStream"));
    // The stream lasts a minute, so after 60.5 s the bar is full and its fill must have the
    // changer's end colour.
    rt->RunFor(60.5);
    const auto& fill = At<Engine::Image>("Canvas/StreamScreen/Header/Progress/Fill");
    const auto& changer = At<ProgressBarColorChanger>("Canvas/StreamScreen/Header/Progress/Fill");
    EXPECT_FLOAT_EQ(fill.color.g, changer._to.g);
    EXPECT_FLOAT_EQ(fill.color.r, changer._to.r);
}

TEST(WebLink, AnAddressWithoutASchemeIsAnHttpsAddressAndOtherSchemesStay) {
    const std::pair<const char*, const char*> cases[] = {
        {"www.google.com", "https://www.google.com"},
        {"example.org/path?q=a:b", "https://example.org/path?q=a:b"},
        {"localhost:8080/x", "https://localhost:8080/x"},
        {"http://example.org", "http://example.org"},
        {"https://example.org", "https://example.org"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"javascript:alert(1)", "javascript:alert(1)"},
    };
    // A colon alone does not make a scheme: in "localhost:8080/x" it precedes a port and in
    // "example.org/path?q=a:b" it belongs to the query, so both get https. "javascript:alert(1)"
    // does count as having a scheme and comes back unchanged.
    for (const auto& [in, out] : cases) EXPECT_EQ(WebLinkButton::AddressOf(in), out) << in;
}

TEST_F(WidgetsTest, TheLinkButtonOpensTheGamesOwnPageAndTheRuntimeRefusesOtherSchemes) {
    Load();
    std::vector<std::string> opened;
    // This opener only records the address, so the test starts no browser and can see exactly
    // which addresses got through.
    rt->SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // The settings' Web button, tapped where the player's finger goes.
    ASSERT_TRUE(Tap("Canvas/TopBar/Settings"));
    // The settings window grows as it opens. The wait lets it reach full size before the button's
    // screen rectangle is read for the tap.
    rt->RunFor(0.5);
    auto& link = At<WebLinkButton>("Canvas/Settings/Panel/Web");
    rt->Input().Tap(rt->ScreenRect(link.Object()).Center());
    rt->Frame(1.0 / 60);
    EXPECT_EQ(opened, std::vector<std::string>{"https://velmora.org/"});
    // Replaces the address after loading, when CheckFields has already passed. The tap still
    // reaches the button, but the opener is not called again and the list keeps its one entry.
    link._url = "file:///etc/passwd";
    ASSERT_TRUE(Tap("Canvas/Settings/Panel/Web"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://velmora.org/"});

    // The address is the scene's to give: none, or one the runtime would not open, stops the load.
    for (const char* url : {"", "file:///etc/passwd", "javascript:alert(1)"}) {
        link._url = url;
        EXPECT_THROW(link.CheckFields(), Engine::FieldError) << url;
    }
    // An address without a scheme passes the check, in line with AddressOf, which treats it as
    // https.
    link._url = "velmora.org";
    EXPECT_NO_THROW(link.CheckFields());
}

// The fixture's taps are the player's: under the open settings popup the start button takes no
// tap (the popup does) and no stream starts; with the popup closed and gone, the same tap starts it.
TEST_F(WidgetsTest, ATapOnAControlUnderAnOpenWindowReachesOnlyTheWindow) {
    Load();
    ASSERT_TRUE(Tap("Canvas/TopBar/Settings"));
    // Keeps the result instead of asserting it, because this tap is meant to fail and its message
    // names the object that took it.
    const ::testing::AssertionResult covered = Tap("Canvas/StartStream");
    EXPECT_FALSE(covered);
    EXPECT_NE(std::string(covered.message()).find("taken by Canvas/Settings"), std::string::npos) << covered.message();
    EXPECT_FALSE(stream().IsStarted());
    ASSERT_TRUE(Tap("Canvas/Settings/Panel/Close"));
    // Close only starts the shrinking. The extra 0.05 s carries the wait past the end of the
    // animation.
    rt->RunFor(Window::ANIMATION_SECONDS + 0.05);
    EXPECT_TRUE(Tap("Canvas/StartStream"));
    EXPECT_TRUE(stream().IsStarted());
}

TEST_F(WidgetsTest, TheVersionAndTheBreathingBackdrop) {
    // Set before Load, so the version is known by the time the scene's text is filled.
    rt->SetVersion("9.8.7");
    Load();
    EXPECT_EQ(At<Engine::Text>("Canvas/Settings/Panel/Version/Value").text, "9.8.7");
    auto& backdrop = *rt->FindPath("World/Backdrop");
    // The samples fall at 15, 30, 60 and 90 s of the backdrop's cycle: partly grown, at full
    // scale, back to 1, and at full scale again. One growth or one return therefore takes 30 s.
    rt->RunFor(15);
    EXPECT_NEAR(backdrop.transform.scale.x, 1.15, 0.01);
    rt->RunFor(15);
    EXPECT_NEAR(backdrop.transform.scale.x, Background::SCALE, 0.01);
    rt->RunFor(30);
    EXPECT_NEAR(backdrop.transform.scale.x, 1, 0.01);
    rt->RunFor(30);
    EXPECT_NEAR(backdrop.transform.scale.x, Background::SCALE, 0.01);
}

}  // namespace
}  // namespace Velmora::Testing

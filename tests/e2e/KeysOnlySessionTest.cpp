// A new player's whole first session played without a mouse, through the driver: once only with
// the keyboard's keys and once only with a gamepad's buttons. The mentor, a stream with verdicts,
// the reward collected, a keyboard step, a game's first level, the house window, the daily box,
// the settings' sliders and the quit question's Yes, each reached by moving the focus ring.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/stream/ControlPanel.h"
#include "support/Fixtures.h"
#include "support/Scripted.h"

namespace {

using nlohmann::json;

const json& Component(const json& dump, const std::string& type) {
    for (const auto& c : dump["object"]["components"])
        if (c["type"] == type) return c;
    throw std::runtime_error("no component " + type + " in " + dump.dump());
}

// The player's hands: the keyboard's keys or the gamepad's buttons, and nothing else drives the game.
class Hands {
public:
    Hands(VelmoraTest::ScriptedGame& game, bool pad) : _game(game), _pad(pad) {}

    json Press() { return Do(_pad ? "button a" : "key Enter"); }
    json Back() { return Do(_pad ? "button b" : "key Escape"); }
    json StartStream() { return Do(_pad ? "button start" : "key Space"); }
    json Verdict(bool like) { return Do(_pad ? (like ? "button rightshoulder" : "button leftshoulder") : (like ? "key Right" : "key Left")); }
    json Step(bool up) { return Do(_pad ? (up ? "button dpright" : "button dpleft") : (up ? "key Right" : "key Left")); }

    // Moves the ring onto the control at `path`: Tab on the keyboard, the D-pad towards it on the gamepad.
    void FocusOn(const std::string& path) {
        _trail.clear();
        for (int moves = 0; moves < 40; ++moves) {
            if (_ring && _focus == path) return;
            if (!_pad || !_ring || _focus.empty()) {
                Do(_pad ? "button dpdown" : "key Tab");
                continue;
            }
            const auto from = Centre(_focus), to = Centre(path);
            const float dx = to.second.first - from.second.first, dy = to.second.second - from.second.second;
            const std::string across = dx > 0 ? "button dpright" : "button dpleft", along = dy > 0 ? "button dpdown" : "button dpup";
            const bool acrossFirst = std::abs(dx) > std::abs(dy) || std::abs(dy) < 1;
            const std::string before = _focus;
            Do(acrossFirst ? across : along);
            if (_focus == before && std::abs(acrossFirst ? dy : dx) >= 1) Do(acrossFirst ? along : across);
            if (_focus == before) FAIL() << "the D-pad cannot move from " << before << " towards " << path << ":" << _trail;
        }
        FAIL() << "the focus never reached " << path << "; it went" << _trail;
    }
    // Focuses the control and presses it: the press must go to it.
    void Activate(const std::string& path) {
        FocusOn(path);
        const json answer = Press();
        EXPECT_EQ(answer["taken"], path) << answer;
        _game.Run("advance 0.5");  // the window's growth, and the tap guard
    }
    // Presses through the mentor's guide while it is on screen (it is the only control then).
    int ContinueGuides() {
        int presses = 0;
        for (; presses < 60 && GuideShown(); ++presses) {
            const json answer = Press();
            EXPECT_EQ(answer["taken"], "Canvas/Guide/Panel") << answer;
            _game.Run("advance 0.3");
        }
        EXPECT_FALSE(GuideShown());
        return presses;
    }
    bool GuideShown() { return _game.Run("dump Canvas/Guide/Panel")["object"]["activeInHierarchy"].get<bool>(); }

private:
    json Do(const std::string& line) {
        json answer = _game.Run(line);
        _focus = answer["focus"].is_string() ? answer["focus"].get<std::string>() : "";
        _ring = answer["ring"].get<bool>();
        _trail += "\n  " + line + " -> " + _focus;
        return answer;
    }
    std::pair<std::string, std::pair<float, float>> Centre(const std::string& path) {
        const json r = _game.Run("dump " + path)["object"]["rect"];
        return {path, {r[0].get<float>() + r[2].get<float>() / 2, r[1].get<float>() + r[3].get<float>() / 2}};
    }

    VelmoraTest::ScriptedGame& _game;
    bool _pad;
    std::string _focus;
    bool _ring = false;
    std::string _trail;  // the moves of the last FocusOn and where each left the focus
};

class FirstSessionWithoutMouse : public ::testing::TestWithParam<bool> {};

TEST_P(FirstSessionWithoutMouse, EveryStepReachedByTheFocusRing) {
    VelmoraTest::TempDir home;
    Velmora::App::Options options;
    options.dataDir = home.Path();
    options.seed = 7;
    VelmoraTest::ScriptedGame game(options);
    Hands hands(game, GetParam());
    game.Run("clock 2026-06-01T09:00:00");
    game.Run("wait scene 1");
    game.Run("advance 0.5");

    // The mentor's welcome takes the press alone; the ring stays hidden for it.
    EXPECT_GT(hands.ContinueGuides(), 2);
    EXPECT_FALSE(game.Rt().Router().Focus().RingShown());

    // Two streams, each message judged the right way by its key.
    auto& panel = *game.Rt().FindPath("Canvas/StreamScreen/ControlPanel")->GetComponent<Velmora::Stream::ControlPanel>();
    for (int stream = 0; stream < 2; ++stream) {
        EXPECT_EQ(hands.StartStream()["queued"], true);
        game.Run("advance 0.5");
        hands.ContinueGuides();
        // Every message of the minute judged the right way by its key.
        int judged = 0;
        for (int step = 0; step < 130 && !Component(game.Run("dump Canvas/RewardPopup"), "StreamRewardPopup")["isOppened"]; ++step) {
            if (panel.CurrentMessage()) {
                const bool positive = panel.CurrentMessage()->Type() == Velmora::Stream::MessageType::Positive;
                const json answer = hands.Verdict(positive);
                EXPECT_EQ(answer["taken"], positive ? "Canvas/StreamScreen/ControlPanel/Like" : "Canvas/StreamScreen/ControlPanel/Dislike");
                ++judged;
            }
            game.Run("advance 0.5");
        }
        EXPECT_GT(judged, 5);
        ASSERT_EQ(Component(game.Run("dump Canvas/RewardPopup"), "StreamRewardPopup")["isOppened"], true);
        hands.Activate("Canvas/RewardPopup/Panel/Collect");
        hands.ContinueGuides();
    }
    const json money = game.Run("dump Canvas/TopBar/Money/Text");
    EXPECT_NE(Component(money, "Text")["text"], "0$");
    EXPECT_EQ(Component(game.Run("dump Canvas/TopBar/Experience/Text"), "Text")["text"], "50XP");

    // A periphery step: the first keyboard.
    hands.Activate("Canvas/ShopButtons/Upgrades");
    hands.ContinueGuides();
    const json keyboardBefore = game.Run("dump World/Room/Keyboard");
    hands.Activate("Canvas/UpgradesPanel/Panel/Rows/Keyboard/Buy");
    EXPECT_NE(game.Run("dump World/Room/Keyboard")["object"], keyboardBefore["object"]);
    hands.Back();
    game.Run("advance 0.5");

    // A game's first level with the experience of the two streams.
    hands.Activate("Canvas/ShopButtons/Games");
    hands.ContinueGuides();
    hands.Activate("Canvas/GamesWindow/Panel/Cards/Game1/Button");
    hands.Activate("Canvas/GamePurchasePanel/Panel/Purchase");
    EXPECT_EQ(Component(game.Run("dump Canvas/TopBar/Experience/Text"), "Text")["text"], "0XP");
    hands.Back();
    game.Run("advance 0.5");
    hands.Back();
    game.Run("advance 0.5");

    // A day later (the game in the background meanwhile) the daily box is ready: its first reward is 2.500$.
    game.Run("pause");
    game.Run("clock 2026-06-02T09:30:00");
    game.Run("resume");
    game.Run("advance 0.5");
    EXPECT_EQ(Component(game.Run("dump Canvas/SideColumn/Daily"), "DailyBonus")["isReady"], true);
    hands.Activate("Canvas/SideColumn/Daily");
    hands.ContinueGuides();
    hands.Activate("Canvas/DailyBonusPanel/Panel/Box");
    game.Run("advance 1.5");
    EXPECT_TRUE(game.Run("dump Canvas/DailyBonusPanel/Panel/Box/Message")["object"]["activeInHierarchy"].get<bool>());
    hands.Activate("Canvas/DailyBonusPanel/Panel/Close");

    // The second house, bought with the daily money.
    hands.Activate("Canvas/ShopButtons/Houses");
    hands.ContinueGuides();
    const json backdrop = game.Run("dump World/Room/Backdrop");
    hands.Activate("Canvas/HouseWindow/Panel/Purchase");
    EXPECT_NE(game.Run("dump World/Room/Backdrop")["object"], backdrop["object"]);
    hands.Back();
    game.Run("advance 0.5");
    EXPECT_EQ(Component(game.Run("dump Canvas/HouseWindow"), "Window")["isOppened"], false);

    // The settings' music volume: down two steps of 5, up one.
    hands.Activate("Canvas/TopBar/Settings");
    hands.FocusOn("Canvas/Settings/Panel/MusicVolume");
    hands.Step(false);
    hands.Step(false);
    hands.Step(true);
    EXPECT_EQ(Component(game.Run("dump Canvas/Settings/Panel/MusicVolume"), "Slider")["value"], 95);
    hands.Back();
    game.Run("advance 0.5");

    // Back asks whether to quit; Yes quits.
    hands.Back();
    game.Run("advance 0.6");
    hands.FocusOn("Canvas/QuitGamePopup/Panel/Accept");
    hands.Press();
    EXPECT_TRUE(game.Rt().QuitRequested());
}

INSTANTIATE_TEST_SUITE_P(, FirstSessionWithoutMouse, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Gamepad" : "Keys"; });

}  // namespace

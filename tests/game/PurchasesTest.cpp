// What the player buys, on the shipped main scene: game levels and their purchase panel, the
// periphery steps and the houses, their countdowns across the save cycle, and the mends of
// damaged records.
#include <nlohmann/json.hpp>

#include "GameTestSupport.h"
#include "game/Extensions.h"
#include "game/ISave.h"
#include "game/cloud/CloudStorage.h"
#include "game/games/GamePurchasePanel.h"
#include "game/windows/Window.h"
#include "platform/adverts/DesktopAdverts.h"
#include "scenes/Scenes.h"
#include "support/Guides.h"
#include "support/Taps.h"

namespace Velmora::Testing {
namespace {
using Engine::TimeSpan;
using Games::Game;
using Games::Levels;

constexpr const char* kCards = "Canvas/GamesWindow/Panel/Cards/";
constexpr const char* kPanel = "Canvas/GamePurchasePanel/Panel/";
constexpr const char* kRows = "Canvas/UpgradesPanel/Panel/Rows/";

class PurchasesTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Cloud::CloudStorage::Reset();
        Scenes::RegisterAll(*rt);
        VelmoraTest::MarkGuidesSeen();  // the game stands still while the mentor speaks
    }
    void TearDown() override {
        Cloud::CloudStorage::Reset();
        GameTest::TearDown();
    }
    Cloud::CloudVariables& Record() { return Cloud::CloudStorage::Variables(); }
    Engine::ManualClock& Clock() { return dynamic_cast<Engine::ManualClock&>(rt->Clock()); }

    // Opens the main scene as the save cycle does: amounts and components from the record
    // before the first frame.
    void Open() {
        rt->LoadScene(Scenes::kMainScene);
        Restore();
        rt->Frame(0.01);
    }
    void Restore() {
        Profile::SetMoney(std::make_shared<AmountValue>(Record().Money));
        Profile::SetExperience(std::make_shared<AmountValue>(Record().Experience));
        for (ISave* s : rt->FindAll<ISave>()) s->InitData();
    }
    // A pause: everything into the record, stamped now.
    void Collect() {
        Record().SaveTime = rt->Clock().Now();
        Record().Money = Profile::Money().Amount();
        Record().Experience = Profile::Experience().Amount();
        for (ISave* s : rt->FindAll<ISave>()) s->CollectData();
    }
    void Restart(double secondsAway) {
        Collect();
        Clock().Advance(secondsAway);
        Open();
    }

    template <class T = Engine::SceneObject>
    T& At(const std::string& path) {
        Engine::SceneObject* o = rt->FindPath(path);
        if (!o) throw std::runtime_error("no object " + path);
        if constexpr (std::is_same_v<T, Engine::SceneObject>) return *o;
        else {
            T* c = o->GetComponent<T>();
            if (!c) throw std::runtime_error("no such component on " + path);
            return *c;
        }
    }
    Game& Card(int n) { return At<Game>(kCards + ("Game" + std::to_string(n))); }
    std::string Caption(const std::string& button) { return At<Engine::Text>(button + "/Label").text; }
    // A player's tap on the object's centre, through the hit test: what covers it takes the tap.
    ::testing::AssertionResult Tap(const std::string& path) { return VelmoraTest::Tap(*rt, path); }
    // Opens one of the shop's windows (Games, Upgrades, Houses) with its button, as the player does.
    void OpenShop(const std::string& button) { EXPECT_TRUE(Tap("Canvas/ShopButtons/" + button)); }
    // The windows finish growing or shrinking: a closing window's shade takes taps until it is gone.
    void Settle() { rt->RunFor(Window::ANIMATION_SECONDS + 0.05); }
    Games::GamePurchasePanel& Panel() { return At<Games::GamePurchasePanel>("Canvas/GamePurchasePanel"); }
    Window& PanelWindow() { return At<Window>("Canvas/GamePurchasePanel"); }
    void Seconds(double s) { rt->RunFor(s, 10); }
    Cloud::GameData* Entry(const std::string& title) {
        for (auto& g : Record().Games)
            if (g.Title == title) return &g;
        return nullptr;
    }
};

TEST_F(PurchasesTest, BuyingAGameLevelRunsItsCountdownOnCardAndPanelUntilTheLevelRises) {
    Record().Experience = 50;  // the first game's Low costs 50 XP and takes 5 minutes
    Open();
    Game& game = Card(1);
    EXPECT_EQ(Caption(std::string(kCards) + "Game1/Button"), "50XP");
    EXPECT_FALSE(At(std::string(kCards) + "Game1/Level").ActiveSelf());
    EXPECT_EQ(At<Engine::Text>(std::string(kCards) + "Game1/Info").text, "+ 0% to stream total money reward");

    OpenShop("Games");
    ASSERT_TRUE(Tap(std::string(kCards) + "Game1/Button"));
    EXPECT_TRUE(PanelWindow().IsOppened());
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Level").text, "LOW");
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Time/Text").text, "0d 0h 5m 0s");
    EXPECT_EQ(Caption(std::string(kPanel) + "Purchase"), "50XP");
    EXPECT_TRUE(At<ButtonComponent>(std::string(kPanel) + "Purchase").Interactable());  // the price exactly
    EXPECT_FALSE(At(std::string(kPanel) + "Advert").ActiveSelf());

    ASSERT_TRUE(Tap(std::string(kPanel) + "Purchase"));
    EXPECT_EQ(Profile::Experience().Amount(), 0);
    EXPECT_EQ(Profile::CurrentUpgradingGame(), &game);
    EXPECT_EQ(game.Level(), Levels::None);  // not until the countdown ends
    EXPECT_FALSE(At(std::string(kPanel) + "Purchase").ActiveSelf());
    EXPECT_TRUE(At(std::string(kPanel) + "Advert").ActiveSelf());
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Level").text, "LOW");
    EXPECT_EQ(Caption(std::string(kCards) + "Game1/Button"), "00:05:00");

    Seconds(60.05);
    EXPECT_EQ(game.TimeLeft(), TimeSpan::FromMinutes(4));
    EXPECT_EQ(Caption(std::string(kCards) + "Game1/Button"), "00:04:00");
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Time/Text").text, "0d 0h 4m 0s");

    Seconds(240);
    EXPECT_EQ(game.Level(), Levels::Low);
    EXPECT_EQ(Profile::CurrentUpgradingGame(), nullptr);
    EXPECT_EQ(At<Engine::Text>(std::string(kCards) + "Game1/Level").text, "LOW");
    EXPECT_EQ(At<Engine::Text>(std::string(kCards) + "Game1/Info").text, "+ 5% to stream total money reward");
    // The open panel moves on to the following level, its purchase offered again.
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Level").text, "MIDDLE");
    EXPECT_TRUE(At(std::string(kPanel) + "Purchase").ActiveSelf());
    EXPECT_FALSE(At<ButtonComponent>(std::string(kPanel) + "Purchase").Interactable());
    EXPECT_EQ(Caption(std::string(kCards) + "Game1/Button"), "300XP");
}

TEST_F(PurchasesTest, AdvertTimeCompletesOrShortensTheRunningUpgrade) {
    const struct {
        int minutesLeft;
        bool completes;
        TimeSpan after;
    } cases[] = {{10, true, TimeSpan::Zero()}, {30, true, TimeSpan::Zero()}, {45, false, TimeSpan::FromMinutes(15)}};
    Open();
    for (const auto& c : cases) {
        Game& game = Card(2);
        game.SetLevel(Levels::None);
        game.StartTimer(TimeSpan::FromMinutes(c.minutesLeft));
        Profile::SetCurrentUpgradingGame(&game);
        int changes = 0;
        game.OnChanged.Subscribe([&] { ++changes; });
        game.TakeTime(TimeSpan::FromMinutes(30));
        EXPECT_EQ(game.TimeLeft(), c.after) << c.minutesLeft;
        EXPECT_EQ(game.Level(), c.completes ? Levels::Low : Levels::None) << c.minutesLeft;
        EXPECT_EQ(Profile::CurrentUpgradingGame(), c.completes ? nullptr : &game) << c.minutesLeft;
        EXPECT_GE(changes, 1);
        game.OnChanged.Clear();
        game.TakeTime(TimeSpan::FromMinutes(30));  // a late reward after the end raises no level
        EXPECT_EQ(game.Level(), Levels::Low) << c.minutesLeft;
        EXPECT_EQ(game.TimeLeft(), TimeSpan::Zero());
    }
}

TEST_F(PurchasesTest, AWatchedAdvertTakesHalfAnHourOffAndAClosedOneNothing) {
    // The advertising wrapper comes from an earlier scene and outlives it, as from the loading scene.
    Engine::ServiceSettings::Set("adverts.load_seconds", "0.5");
    auto service = Platform::Adverts::DesktopAdvertService::Install(*rt);
    Engine::Scene& boot = rt->NewScene("Boot");
    auto& adMob = boot.CreateObject("AdMob").AddComponent<AdMob::AdMob>();
    adMob._config = std::make_shared<AdMob::AdMobConfig>();
    rt->Activate(boot);
    adMob.CreateAds(true);
    Record().Games = {{"Castle Siege", Levels::None, TimeSpan::FromMinutes(50)}};
    Open();
    Seconds(0.6);
    OpenShop("Games");
    Tap(std::string(kCards) + "Game1/Button");  // the panel shows the upgrading game
    ASSERT_EQ(Panel().Shown(), &Card(4));
    const std::string advert = std::string(kPanel) + "Advert";
    EXPECT_TRUE(At<ButtonComponent>(advert).Interactable());  // an advert is ready

    // Watches (or closes early) one advert; the time left just before and just after it.
    auto watch = [&](bool toTheEnd) {
        Engine::ServiceSettings::Set("adverts.closed_early", toTheEnd ? "false" : "true");
        const TimeSpan before = Card(4).TimeLeft();
        EXPECT_TRUE(Tap(advert));
        EXPECT_TRUE(rt->Paused());
        Clock().Advance(6);
        service->Pump();
        EXPECT_FALSE(rt->Paused());
        const TimeSpan after = Card(4).TimeLeft();
        Seconds(0.6);  // the next advert loads; its button follows in the next frame
        rt->Frame(0.01);
        return std::pair{before, after};
    };
    // The six seconds of the advert count as time away where the save cycle restores the game
    // after it; the reward itself takes half an hour.
    auto away = [](TimeSpan taken, TimeSpan reward) { return taken - reward >= TimeSpan::Zero() && taken - reward <= TimeSpan::FromSeconds(6); };
    auto [before, after] = watch(false);
    EXPECT_PRED2(away, before - after, TimeSpan::Zero());
    std::tie(before, after) = watch(true);
    EXPECT_PRED2(away, before - after, TimeSpan::FromMinutes(30));
    Seconds(1.05);  // the next tick shows it
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Time/Text").text, Extensions::GetTimeSmartText(Card(4).TimeLeft(), false));
    watch(true);  // more than is left: the upgrade completes and the panel moves on
    EXPECT_EQ(Card(4).Level(), Levels::Low);
    EXPECT_EQ(Profile::CurrentUpgradingGame(), nullptr);
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Level").text, "MIDDLE");
    EXPECT_TRUE(At(std::string(kPanel) + "Purchase").ActiveSelf());
    EXPECT_FALSE(At(advert).ActiveSelf());
}

TEST_F(PurchasesTest, ZeroOrNegativeTimeCompletesAtOnceAndHighReadsMax) {
    Open();
    Game& game = Card(1);
    game.SetLevel(Levels::Middle);
    auto data = std::make_shared<Games::GameData>(game.Data());
    data->High.Time = 0;
    data->High.Price = 10;
    game._data = data;
    Profile::Experience().Add(10);
    int changes = 0;
    game.OnChanged.Subscribe([&] { ++changes; });
    game.Upgrade();
    EXPECT_EQ(game.Level(), Levels::High);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Profile::CurrentUpgradingGame(), nullptr);
    EXPECT_EQ(Caption(std::string(kCards) + "Game1/Button"), "MAX");
    EXPECT_FALSE(At<ButtonComponent>(std::string(kCards) + "Game1/Button").Interactable());
    EXPECT_FALSE(game.UpgradeData().has_value());

    // A countdown ends at zero or below: a negative time completes at once instead of running on.
    Game& other = Card(2);
    other.StartTimer(TimeSpan::FromSeconds(-5));
    EXPECT_EQ(other.Level(), Levels::Low);
    EXPECT_EQ(other.TimeLeft(), TimeSpan::Zero());
}

TEST_F(PurchasesTest, AnUpgradeSurvivesRestartsWithTheTimeAwayTakenOff) {
    Record().Experience = 50;
    Open();
    OpenShop("Games");
    Tap(std::string(kCards) + "Game1/Button");
    Tap(std::string(kPanel) + "Purchase");
    Seconds(30.05);
    Collect();
    ASSERT_TRUE(Entry("Pixel Quest"));
    EXPECT_EQ(Entry("Pixel Quest")->LeftTime, TimeSpan::FromSeconds(270));
    // Only the upgrading game stores time; every card has its entry.
    EXPECT_EQ(Record().Games.size(), Assets::GameAssets::Get().Games.size());
    for (const auto& g : Record().Games)
        if (g.Title != "Pixel Quest") {
            EXPECT_EQ(g.LeftTime, TimeSpan::Zero()) << g.Title;
        }

    Restart(60);  // away for a minute
    EXPECT_EQ(Card(1).TimeLeft(), TimeSpan::FromSeconds(210));
    EXPECT_EQ(Profile::CurrentUpgradingGame(), &Card(1));
    Seconds(10.05);
    EXPECT_EQ(Card(1).TimeLeft(), TimeSpan::FromSeconds(200));
    // Clicking another card shows the upgrading game (once the minute's offline earnings are taken).
    ASSERT_TRUE(Tap("Canvas/OfflineEarningWindow/Panel/Collect"));
    Settle();
    OpenShop("Games");
    Tap(std::string(kCards) + "Game5/Button");
    EXPECT_EQ(Panel().Shown(), &Card(1));

    // Away longer than what is left: the level is there at once, no countdown, and the change
    // is raised once for whoever follows the game.
    Collect();
    Clock().Advance(3600);
    rt->LoadScene(Scenes::kMainScene);
    int changes = 0;
    Card(1).OnChanged.Subscribe([&] { ++changes; });
    Restore();
    rt->Frame(0.01);
    EXPECT_EQ(Card(1).Level(), Levels::Low);
    EXPECT_EQ(Card(1).TimeLeft(), TimeSpan::Zero());
    EXPECT_EQ(Profile::CurrentUpgradingGame(), nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Caption(std::string(kCards) + "Game1/Button"), "300XP");
}

TEST_F(PurchasesTest, APauseThatShortensOrCompletesTheShownUpgradeRefreshesTheOpenPanel) {
    Record().Experience = 50;
    Open();
    OpenShop("Games");
    Tap(std::string(kCards) + "Game1/Button");
    Tap(std::string(kPanel) + "Purchase");
    ASSERT_TRUE(At(std::string(kPanel) + "Advert").ActiveSelf());
    // Two minutes in the background, the panel open all along: its countdown goes on from there.
    Collect();
    Clock().Advance(120);
    Restore();
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Time/Text").text, "0d 0h 3m 0s");
    // Ten more: the upgrade completed while away. The panel shows the next level to buy, as the
    // card does, and no advert that would give nothing.
    Collect();
    Clock().Advance(600);
    Restore();
    ASSERT_EQ(Card(1).Level(), Levels::Low);
    EXPECT_TRUE(PanelWindow().IsOppened());
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Level").text, "MIDDLE");
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Time/Text").text, "0d 1h 0m 0s");
    EXPECT_TRUE(At(std::string(kPanel) + "Purchase").ActiveSelf());
    EXPECT_EQ(Caption(std::string(kPanel) + "Purchase"), "300XP");
    EXPECT_FALSE(At(std::string(kPanel) + "Advert").ActiveSelf());
    EXPECT_EQ(Profile::CurrentUpgradingGame(), nullptr);
    // A restore that changes nothing raises nothing.
    int changes = 0;
    Card(1).OnChanged.Subscribe([&] { ++changes; });
    Collect();
    Restore();
    EXPECT_EQ(changes, 0);
}

TEST_F(PurchasesTest, APlayerHoldingThePriceShownCanBuyIt) {
    // Each price is asked as its button writes it; the player holds the amount written there.
    // The keyboard's second step costs 15 x 1.14 = 17.0999...: "17.09$".
    Record().Keyboard = 1;
    Open();
    const std::string buy = std::string(kRows) + "Keyboard/Buy";
    ASSERT_EQ(Caption(buy), "17.09$");
    Profile::Money().Add(17.09);
    EXPECT_TRUE(At<ButtonComponent>(buy).Interactable());
    OpenShop("Upgrades");
    ASSERT_TRUE(Tap(buy));
    EXPECT_EQ(At<Periphery::KeyboardComponent>("World/Room/Keyboard").Upgrades(), 2);
    EXPECT_EQ(Profile::Money().Amount(), 0);
    EXPECT_EQ(At<Engine::Text>("Canvas/TopBar/Money/Text").text, "0$");

    // A house whose price is shown in thousands: "2K$" for 2000.5.
    auto& house = At<House::House>("Canvas/HouseWindow");
    auto second = std::make_shared<House::HouseData>(*house._houseDataList[1]);
    second->Price = 2000.5;
    house._houseDataList[1] = second;
    Profile::Money().Add(2000);
    ASSERT_TRUE(Tap("Canvas/UpgradesPanel/Panel/Close"));
    OpenShop("Houses");
    const std::string purchase = "Canvas/HouseWindow/Panel/Purchase";
    ASSERT_EQ(Caption(purchase), "2K$");
    EXPECT_TRUE(At<ButtonComponent>(purchase).Interactable());
    ASSERT_TRUE(Tap(purchase));
    EXPECT_EQ(house.Index(), 1);
    EXPECT_EQ(Profile::Money().Amount(), 0);
    ASSERT_TRUE(Tap("Canvas/HouseWindow/Panel/Close"));
    Settle();

    // Experience a hair below 50 (what sums of fractions leave), which the counter shows as 50,
    // and a price of 50.
    Profile::Experience().Add(50 - 1e-14);
    ASSERT_LT(Profile::Experience().Amount(), 50);
    ASSERT_EQ(At<Engine::Text>("Canvas/TopBar/Experience/Text").text, "50XP");
    OpenShop("Games");
    ASSERT_TRUE(Tap(std::string(kCards) + "Game1/Button"));
    ASSERT_EQ(Caption(std::string(kPanel) + "Purchase"), "50XP");
    EXPECT_TRUE(At<ButtonComponent>(std::string(kPanel) + "Purchase").Interactable());
    ASSERT_TRUE(Tap(std::string(kPanel) + "Purchase"));
    EXPECT_EQ(Profile::CurrentUpgradingGame(), &Card(1));
    EXPECT_EQ(Profile::Experience().Amount(), 0) << "all of it, a hair below the price";

    // A hundredth less than the price shown buys nothing.
    ASSERT_EQ(Caption(buy), "19.49$");  // the keyboard's third step, 19.494
    Profile::Money().Add(19.48);
    EXPECT_FALSE(At<ButtonComponent>(buy).Interactable());
    Profile::Money().Take(19.48);
    Profile::Money().Add(19.49);  // which the counter shows as 19.48$, 19.49 being a hair below it
    EXPECT_TRUE(At<ButtonComponent>(buy).Interactable());
}

TEST_F(PurchasesTest, APriceOutOfReachShowsLockedInItsWarningColourAndComesBackWhenAffordable) {
    // Every kind of price: a periphery step, a house, a game card and the game's purchase panel.
    Open();
    OpenShop("Games");
    ASSERT_TRUE(Tap(std::string(kCards) + "Game1/Button"));
    ASSERT_TRUE(At<House::House>("Canvas/HouseWindow").InvokeOperation("ShowNext"));  // the house for sale
    const std::string prices[] = {std::string(kRows) + "Keyboard/Buy", "Canvas/HouseWindow/Panel/Purchase",
                                  std::string(kCards) + "Game1/Button", std::string(kPanel) + "Purchase"};
    struct Look {
        Engine::Color image, caption;
    };
    std::vector<Look> affordable;
    for (const std::string& price : prices) {
        SCOPED_TRACE(price);
        auto& button = At<ButtonComponent>(price);
        EXPECT_FALSE(button.Affordable());
        EXPECT_TRUE(At<Engine::SceneObject>(price + "/Lock").ActiveSelf());
        EXPECT_EQ(At<Engine::Image>(price).color, button.unaffordableColor);
        EXPECT_EQ(At<Engine::Text>(price + "/Label").color, button.unaffordableTextColor);
        EXPECT_EQ(button.disabledColor, Engine::Color::White()) << "not faded as well";
    }
    Profile::Money().Add(1e6);
    Profile::Experience().Add(1e6);
    Panel().Show(Card(1));  // the open panel reads the experience again
    for (const std::string& price : prices) {
        SCOPED_TRACE(price);
        auto& button = At<ButtonComponent>(price);
        EXPECT_TRUE(button.Affordable());
        EXPECT_FALSE(At<Engine::SceneObject>(price + "/Lock").ActiveSelf());
        EXPECT_NE(At<Engine::Image>(price).color, button.unaffordableColor);
        EXPECT_NE(At<Engine::Text>(price + "/Label").color, button.unaffordableTextColor);
        affordable.push_back({At<Engine::Image>(price).color, At<Engine::Text>(price + "/Label").color});
    }
    // Out of reach again and back: the button's own looks return exactly.
    Profile::Money().Take(Profile::Money().Amount());
    Profile::Experience().Take(Profile::Experience().Amount());
    EXPECT_FALSE(At<ButtonComponent>(prices[0]).Affordable());
    EXPECT_FALSE(At<ButtonComponent>(prices[2]).Affordable());
    Profile::Money().Add(1e6);
    Profile::Experience().Add(1e6);
    for (size_t i = 0; i < std::size(prices); ++i) {
        SCOPED_TRACE(prices[i]);
        EXPECT_EQ(At<Engine::Image>(prices[i]).color, affordable[i].image);
        EXPECT_EQ(At<Engine::Text>(prices[i] + "/Label").color, affordable[i].caption);
    }
}

TEST_F(PurchasesTest, AClockSetBackSinceTheSaveLengthensTheUpgrade) {
    Record().SaveTime = rt->Clock().Now() + TimeSpan::FromMinutes(2);
    Record().Games = {{"Star Drift", Levels::Low, TimeSpan::FromMinutes(10)}};
    Open();
    EXPECT_EQ(Card(2).TimeLeft(), TimeSpan::FromMinutes(12));
    EXPECT_EQ(Profile::CurrentUpgradingGame(), &Card(2));
}

TEST_F(PurchasesTest, DamagedGameEntriesNeitherPassHighNorRunTwoUpgrades) {
    Record().Games = {
        {"Block Party", Levels::High, TimeSpan::FromMinutes(20)},  // time beside High is ignored
        {"Star Drift", Levels::Low, TimeSpan::FromMinutes(30)},    // the first running upgrade keeps running
        {"Pixel Quest", Levels::None, TimeSpan::FromMinutes(40)},  // a second one completes at once
        {"Castle Siege", Levels::Middle, TimeSpan::FromSeconds(-5)},  // a negative time is no upgrade
    };
    Open();
    EXPECT_EQ(Card(3).Level(), Levels::High);
    EXPECT_EQ(Card(3).TimeLeft(), TimeSpan::Zero());
    EXPECT_EQ(Caption(std::string(kCards) + "Game3/Button"), "MAX");
    EXPECT_EQ(Card(2).Level(), Levels::Low);
    EXPECT_EQ(Card(2).TimeLeft(), TimeSpan::FromMinutes(30));
    EXPECT_EQ(Card(1).Level(), Levels::Low);
    EXPECT_EQ(Card(1).TimeLeft(), TimeSpan::Zero());
    EXPECT_EQ(Card(4).Level(), Levels::Middle);
    EXPECT_EQ(Card(4).TimeLeft(), TimeSpan::Zero());
    EXPECT_EQ(Profile::CurrentUpgradingGame(), &Card(2));

    Seconds(5.05);
    Collect();
    EXPECT_EQ(Entry("Block Party")->Level, Levels::High);
    EXPECT_EQ(Entry("Block Party")->LeftTime, TimeSpan::Zero());
    EXPECT_EQ(Entry("Star Drift")->LeftTime, TimeSpan::FromSeconds(30 * 60 - 5));
    EXPECT_EQ(Entry("Pixel Quest")->LeftTime, TimeSpan::Zero());
    EXPECT_EQ(Entry("Castle Siege")->LeftTime, TimeSpan::Zero());
}

TEST_F(PurchasesTest, ThePanelHoldsOneSubscriptionOpensOnceAndLetsGoWhenClosed) {
    Open();
    int opens = 0;
    PanelWindow().OnOpen.Subscribe([&](Window&) { ++opens; });
    const size_t before = Card(1).OnChanged.Count();
    OpenShop("Games");
    ASSERT_TRUE(Tap(std::string(kCards) + "Game1/Button"));
    // A double click: the panel, open from the first tap, takes the second.
    EXPECT_EQ(VelmoraTest::TapTaker(*rt, At(std::string(kCards) + "Game1/Button")), &At("Canvas/GamePurchasePanel"));
    // Another card's own action while the panel is open (no finger reaches the card under it).
    ASSERT_TRUE(At<Engine::Button>(std::string(kCards) + "Game2/Button").Click());
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(Panel().Shown(), &Card(2));
    EXPECT_EQ(Card(1).OnChanged.Count(), before);
    EXPECT_EQ(Card(2).OnChanged.Count(), before + 1);
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Title").text, "Star Drift");

    Tap(std::string(kPanel) + "Close");
    EXPECT_FALSE(PanelWindow().IsOppened());
    EXPECT_EQ(Card(2).OnChanged.Count(), before);
    // A tap on the closing panel buys nothing.
    Profile::Experience().Add(1000);
    At<ButtonComponent>(std::string(kPanel) + "Purchase").SetInteractable(true);
    Tap(std::string(kPanel) + "Purchase");
    EXPECT_EQ(Profile::Experience().Amount(), 1000);
    EXPECT_EQ(Profile::CurrentUpgradingGame(), nullptr);
}

TEST_F(PurchasesTest, ThePanelClosesWhenItsGameReachesHigh) {
    Record().Experience = 1200;
    Record().Games = {{"Pixel Quest", Levels::Middle, TimeSpan::Zero()}};
    Open();
    OpenShop("Games");
    Tap(std::string(kCards) + "Game1/Button");
    EXPECT_EQ(At<Engine::Text>(std::string(kPanel) + "Level").text, "HIGH");
    Tap(std::string(kPanel) + "Purchase");
    Card(1).TakeTime(TimeSpan::FromDays(1));
    EXPECT_EQ(Card(1).Level(), Levels::High);
    EXPECT_FALSE(PanelWindow().IsOppened());
    EXPECT_EQ(Profile::CurrentUpgradingGame(), nullptr);
}

TEST_F(PurchasesTest, TheFirstStreamPaysForTheFirstKeyboardStep) {
    Open();
    const std::string buy = std::string(kRows) + "Keyboard/Buy";
    EXPECT_FALSE(At<ButtonComponent>(buy).Interactable());
    ASSERT_TRUE(Tap("Canvas/StartStream"));
    auto& stream = At<Stream::Stream>("World/Stream");
    ASSERT_TRUE(stream.IsStarted());
    for (int i = 0; i < 20; ++i) stream.HandleControlPanelChoice(Stream::ControlChoice::Correct);  // a weak first stream
    Seconds(61);
    ASSERT_TRUE(Tap("Canvas/RewardPopup/Panel/Collect"));
    Settle();
    EXPECT_GE(Profile::Money().Amount(), 15);
    EXPECT_TRUE(At<ButtonComponent>(buy).Interactable());
    OpenShop("Upgrades");
    ASSERT_TRUE(Tap(buy));
    EXPECT_EQ(At<Periphery::KeyboardComponent>("World/Room/Keyboard").Upgrades(), 1);
}

TEST_F(PurchasesTest, PeripheryStepsFollowTheMoneyAndChangeThePictureEveryTenSteps) {
    Record().Money = 15;  // the keyboard's first step costs 15
    Open();
    const std::string row = std::string(kRows) + "Keyboard/";
    auto& keyboard = At<Periphery::KeyboardComponent>("World/Room/Keyboard");
    EXPECT_EQ(At<Engine::Text>(row + "Level").text, "1LVL");
    EXPECT_EQ(Caption(row + "Buy"), "15$");
    EXPECT_TRUE(At<ButtonComponent>(row + "Buy").Interactable());
    EXPECT_FALSE(At<ButtonComponent>(std::string(kRows) + "Chair/Buy").Interactable());
    EXPECT_EQ(At<Engine::Text>(row + "Info").text, "Viewers increase for 1 with success message choice");
    EXPECT_EQ(At<Engine::Image>("World/Room/Keyboard").sprite, "art/periphery/keyboard1.svg");

    OpenShop("Upgrades");
    ASSERT_TRUE(Tap(row + "Buy"));
    EXPECT_EQ(Profile::Money().Amount(), 0);
    EXPECT_EQ(keyboard.Upgrades(), 1);
    EXPECT_FALSE(At<ButtonComponent>(row + "Buy").Interactable());
    EXPECT_FLOAT_EQ(At<Engine::Slider>(row + "Progress").Value(), 0.1f);
    // Money coming in enables the button again (the piece listens to this restore's money).
    Profile::Money().Add(1e9);
    EXPECT_TRUE(At<ButtonComponent>(row + "Buy").Interactable());
    for (int i = 0; i < 9; ++i) Tap(row + "Buy");
    EXPECT_EQ(At<Engine::Text>(row + "Level").text, "2LVL");
    EXPECT_FLOAT_EQ(At<Engine::Slider>(row + "Progress").Value(), 0.0f);
    EXPECT_EQ(At<Engine::Image>("World/Room/Keyboard").sprite, "art/periphery/keyboard2.svg");
    EXPECT_EQ(At<Engine::Image>(row + "Icon").sprite, "art/periphery/keyboard2.svg");
    for (int i = 0; i < 15; ++i) Tap(row + "Buy");
    EXPECT_EQ(At<Engine::Image>("World/Room/Keyboard").sprite, "art/periphery/keyboard3.svg");  // 25 steps

    Restart(0);
    EXPECT_EQ(Record().Keyboard, 25);
    EXPECT_EQ(At<Periphery::KeyboardComponent>("World/Room/Keyboard").Upgrades(), 25);
    EXPECT_EQ(At<Engine::Image>("World/Room/Keyboard").sprite, "art/periphery/keyboard3.svg");
    EXPECT_EQ(At<Engine::Text>(row + "Level").text, "3LVL");
}

TEST_F(PurchasesTest, StoredStepCountsStayWithinTheirPieceAndCompleteReadsMax) {
    const int cameraMax = Assets::GameAssets::Get().Camera->MaxUpgrades;
    Record().Camera = 1'000'000'000;
    Record().Keyboard = -7;
    Record().Money = 1e300;
    Open();
    auto& camera = At<Periphery::CameraComponent>("World/Room/Camera");
    EXPECT_EQ(camera.Upgrades(), cameraMax);
    EXPECT_GE(camera.GetValue(), 1.0);  // the reload time never reaches 0
    EXPECT_EQ(At<Engine::Text>(std::string(kRows) + "Camera/Level").text, "MAX");
    EXPECT_FLOAT_EQ(At<Engine::Slider>(std::string(kRows) + "Camera/Progress").Value(), 1.0f);
    EXPECT_EQ(Caption(std::string(kRows) + "Camera/Buy"), "Max");
    EXPECT_FALSE(At<ButtonComponent>(std::string(kRows) + "Camera/Buy").Interactable());
    EXPECT_EQ(At<Periphery::KeyboardComponent>("World/Room/Keyboard").Upgrades(), 0);
    Collect();
    EXPECT_EQ(Record().Camera, cameraMax);
}

TEST_F(PurchasesTest, PeripheryInfoTextsSayWhatEachValueDoes) {
    Open();
    EXPECT_EQ(At<Engine::Text>(std::string(kRows) + "Monitor/Info").text, "5$/hour in offline");
    EXPECT_EQ(At<Engine::Text>(std::string(kRows) + "Chair/Info").text, "1$ reward for every single viewer");
    // 600 seconds: the shortened time text ends each unit with a space.
    EXPECT_EQ(At<Engine::Text>(std::string(kRows) + "Camera/Info").text, "10m  battery single charge time");
}

TEST_F(PurchasesTest, HousesAreBrowsedLockedAndBoughtInOrderAndBecomeTheBackdrop) {
    const auto& houses = Assets::GameAssets::Get().Houses;
    Record().Money = houses[1]->Price;
    Open();
    auto& house = At<House::House>("Canvas/HouseWindow");
    const std::string panel = "Canvas/HouseWindow/Panel/";
    EXPECT_EQ(At<Engine::Image>("World/Room/Backdrop").sprite, houses[0]->Sprite);

    ASSERT_TRUE(Tap("Canvas/ShopButtons/Houses"));
    EXPECT_EQ(house.SelectedRoomIndex(), 1);  // opens on the next house
    EXPECT_EQ(Caption(panel + "Purchase"), "2K$");
    EXPECT_TRUE(At<ButtonComponent>(panel + "Purchase").Interactable());  // the price exactly
    EXPECT_FALSE(At(panel + "Preview/Lock").ActiveSelf());
    EXPECT_EQ(At<Engine::Text>(panel + "Info").text, "+5%\nto stream reward");

    Tap(panel + "Next");
    EXPECT_TRUE(At(panel + "Preview/Lock").ActiveSelf());
    EXPECT_NE(At<Engine::Image>(panel + "Preview").color, Engine::Color::White());
    EXPECT_FALSE(At<ButtonComponent>(panel + "Purchase").Interactable());
    Tap(panel + "Previous");
    Tap(panel + "Previous");
    EXPECT_EQ(Caption(panel + "Purchase"), "CURRENT");
    EXPECT_FALSE(At<Engine::Button>(panel + "Previous").Interactable());

    Tap(panel + "Next");
    ASSERT_TRUE(Tap(panel + "Purchase"));
    EXPECT_EQ(house.Index(), 1);
    EXPECT_EQ(Profile::Money().Amount(), 0);
    EXPECT_EQ(Caption(panel + "Purchase"), "CURRENT");
    EXPECT_EQ(At<Engine::Image>("World/Room/Backdrop").sprite, houses[1]->Sprite);
    EXPECT_EQ(house.GetValue(), houses[1]->Value);
    Tap(panel + "Previous");
    EXPECT_EQ(Caption(panel + "Purchase"), "LEFT");

    Restart(0);
    EXPECT_EQ(Record().HouseIndex, 1);
    EXPECT_EQ(At<Engine::Image>("World/Room/Backdrop").sprite, houses[1]->Sprite);
}

TEST_F(PurchasesTest, TheLastHouseOpensOnItselfWithNothingAhead) {
    Record().HouseIndex = static_cast<int>(Assets::GameAssets::Get().Houses.size()) - 1;
    Open();
    Tap("Canvas/ShopButtons/Houses");
    EXPECT_EQ(At<House::House>("Canvas/HouseWindow").SelectedRoomIndex(), Record().HouseIndex);
    EXPECT_EQ(Caption("Canvas/HouseWindow/Panel/Purchase"), "CURRENT");
    EXPECT_FALSE(At<Engine::Button>("Canvas/HouseWindow/Panel/Next").Interactable());
}

}  // namespace
}  // namespace Velmora::Testing

// The stream: tick and event order, verdict arithmetic, the reward and its rounding.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "game/Extensions.h"

namespace Velmora::Testing {
namespace {
using Stream::ControlChoice;

// Drives whole streams from start to reward and checks the order of events and the arithmetic. A
// test calls Build, whose first two numbers are the keyboard's viewer increase and the money per
// viewer, adds bonus games if needed, calls Go and then StartStream. Simulated time or verdicts
// then move the viewer count, and GetRewardData turns it into money and experience. An Event
// records which signal was raised, the stream's own seconds at that moment and the frame, so order
// and timing can be compared afterwards.
struct Event {
    std::string name;
    double current;
    uint64_t frame;
};

TEST_F(StreamTest, RaisesSixtyOneTicksWithTheFirstBeforeStartAndStopInTheLastTicksPass) {
    Build(1, 1, false);
    Go();
    std::vector<Event> events;
    auto note = [&](const char* name) {
        // The name is captured by value because the parameter is gone once note returns; the event
        // list outlives the handlers' use and is captured by reference.
        return [&, name] { events.push_back({name, stream->Time()->Current().TotalSeconds(), rt->FrameCount()}); };
    };
    stream->OnTick.Subscribe(note("tick"));
    stream->OnStart.Subscribe(note("start"));
    stream->OnStop.Subscribe(note("stop"));

    stream->StartStream();
    // No frame has run yet, so the tick at zero and the start are both raised inside StartStream.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "tick");
    EXPECT_EQ(events[0].current, 0);
    EXPECT_EQ(events[1].name, "start");
    EXPECT_TRUE(stream->IsStarted());
    EXPECT_EQ(Profile::Energy().Amount(), 4);

    rt->RunFor(59.5);
    EXPECT_EQ(events.back().name, "tick");
    EXPECT_EQ(events.back().current, 59);
    rt->RunFor(2);

    const auto count = [&](const std::string& name) {
        return std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.name == name; });
    };
    // Ticks come at every second from 0 to 60 with both ends included, hence 61.
    EXPECT_EQ(count("tick"), 61);
    EXPECT_EQ(count("stop"), 1);
    EXPECT_EQ(count("start"), 1);
    ASSERT_GE(events.size(), 2u);
    const Event& last = events.back();
    const Event& lastTick = events[events.size() - 2];
    EXPECT_EQ(last.name, "stop");
    EXPECT_EQ(lastTick.name, "tick");
    // Equal frame numbers show that the stop does not wait for a later frame.
    EXPECT_EQ(last.frame, lastTick.frame);
    EXPECT_EQ(last.current, 60);
    EXPECT_EQ(stream->Time()->Current(), stream->Time()->Duration());
    EXPECT_TRUE(stream->IsStarted());  // it never goes back
}

TEST_F(StreamTest, AStreamWithoutVerdictsPaysNothingButTheBaseExperience) {
    Build(3, 2, false);
    AddGame(GameOf("Exp", Games::BonusTypes::ExperienceReward, 5), Games::Levels::Low);
    AddGame(GameOf("ExpNotOwned", Games::BonusTypes::ExperienceReward, 7), Games::Levels::None);
    Go();
    stream->StartStream();
    rt->RunFor(61);
    const auto reward = stream->GetRewardData();
    EXPECT_EQ(stream->ViewersCount(), 0);
    EXPECT_EQ(reward.Money, 0);
    // The base 25 plus 5 from the owned game; the one at level None adds nothing.
    EXPECT_EQ(reward.Experience, 30);
}

TEST_F(StreamTest, SetValuesReadsTheFiguresAtEachStart) {
    Build(2.9, 1.5, false);
    AddGame(GameOf("A", Games::BonusTypes::AddingViewersEverySecond, 0.5, 1.25), Games::Levels::Middle);
    AddGame(GameOf("B", Games::BonusTypes::AddingViewersEverySecond, 0.25), Games::Levels::Low);
    AddGame(GameOf("C", Games::BonusTypes::PercentToStreamReward, 50), Games::Levels::Low);
    Go();
    stream->StartStream();
    EXPECT_EQ(stream->ViewersIncrease(), 2);  // the keyboard's whole part
    EXPECT_EQ(stream->RewardForSingleViewer(), 1.5);
    // At Middle the first game gives its second figure, 1.25, and the other gives 0.25 at Low. The
    // percent game belongs to the reward and is left out.
    EXPECT_EQ(stream->ViewersCountAddingEverySecond(), 1.5);
    rt->RunFor(61);
    // 60 x 1.5 = 90: of the 61 ticks, the one at zero adds no viewers.
    EXPECT_EQ(stream->ViewersCount(), 90);  // sixty additions

    // A base of 1 and six upgrades of 1 make 7, which the next start picks up while also clearing
    // the viewers and the clock.
    keyboardPiece->_upgradeData = Piece(1, 1);
    keyboardPiece->SetUpgrades(6);
    stream->StartStream();
    EXPECT_EQ(stream->ViewersIncrease(), 7);
    EXPECT_EQ(stream->ViewersCount(), 0);
    EXPECT_EQ(stream->Time()->Current().TotalSeconds(), 0);
}

TEST_F(StreamTest, VerdictsMoveTheViewersButNeverBelowZero) {
    Build(20, 1, false);
    Go();
    stream->StartStream();
    stream->HandleControlPanelChoice(ControlChoice::Failed);
    EXPECT_EQ(stream->ViewersCount(), 0);
    stream->HandleControlPanelChoice(ControlChoice::Correct);
    stream->HandleControlPanelChoice(ControlChoice::Correct);
    EXPECT_EQ(stream->ViewersCount(), 40);
    stream->HandleControlPanelChoice(ControlChoice::Ignore);
    EXPECT_EQ(stream->ViewersCount(), 40);
    stream->HandleControlPanelChoice(ControlChoice::Failed);
    // The loss is 5% to 0% below the increase, so 19 or 20 of the 40 viewers go.
    EXPECT_TRUE(stream->ViewersCount() == 20 || stream->ViewersCount() == 21) << stream->ViewersCount();
}

TEST_F(StreamTest, AFailedVerdictRemovesTheSeededFactorTimesTheIncreaseRoundedHalfToEven) {
    Build(20, 1, false);
    Go();
    stream->StartStream();
    // Seeded after the start, so that draws made while starting cannot shift the sequence. The
    // twin generator then yields the same factors, as long as each failed verdict draws exactly
    // once and nothing else draws in between.
    rt->Random().Seed(1234);
    Engine::Random same(1234);
    bool saw19 = false, saw20 = false;
    for (int i = 0; i < 2000; ++i) {
        // Adding 20 first leaves enough viewers for the whole loss; otherwise the floor at zero
        // could hide part of it.
        stream->HandleControlPanelChoice(ControlChoice::Correct);
        const double before = stream->ViewersCount();
        stream->HandleControlPanelChoice(ControlChoice::Failed);
        const double lost = before - stream->ViewersCount();
        EXPECT_EQ(lost, std::nearbyint(20 * static_cast<double>(same.Range(0.95f, 1.0f))));
        ASSERT_TRUE(lost == 19 || lost == 20) << lost;
        (lost == 19 ? saw19 : saw20) = true;
    }
    // Makes sure the seed really produced both outcomes, not one of them 2000 times.
    EXPECT_TRUE(saw19 && saw20);

    // Exact halves go to the even neighbour; a product just below a half goes down.
    EXPECT_EQ(Stream::Stream::FailedVerdictLoss(16, 0.96875f), 16);   // 15.5
    EXPECT_EQ(Stream::Stream::FailedVerdictLoss(32, 0.953125f), 30);  // 30.5
    EXPECT_EQ(Stream::Stream::FailedVerdictLoss(10, 0.95f), 9);       // 9.4999999...
    EXPECT_EQ(Stream::Stream::FailedVerdictLoss(1, 0.95f), 1);
    EXPECT_EQ(Stream::Stream::FailedVerdictLoss(1, 1.0f), 1);
}

TEST_F(StreamTest, WithAnIncreaseOfOneAFailedVerdictAlwaysRemovesOne) {
    Build(1, 1, false);
    Go();
    stream->StartStream();
    for (int i = 0; i < 200; ++i) stream->HandleControlPanelChoice(ControlChoice::Correct);
    for (int i = 0; i < 200; ++i) {
        stream->HandleControlPanelChoice(ControlChoice::Failed);
        // Every factor from 0.95 to 1 rounds to a loss of one, so the count falls from 199 to 0
        // step by step.
        ASSERT_EQ(stream->ViewersCount(), 199 - i);
    }
}

TEST_F(StreamTest, TheMoneyRewardRoundsHalfCentsToEven) {
    struct Case {
        int viewers;
        double expected;
    };
    // 0.125 is exact in binary, so the products are true halves of a cent: 0.125 goes to 0.12 and
    // 0.375 to 0.38. Rounding halves up would give 0.13 for one viewer and 0.63 for five.
    for (const Case c : {Case{1, 0.12}, Case{3, 0.38}, Case{5, 0.62}, Case{7, 0.88}}) {
        // Each case needs a fresh stream, so the fixture is torn down and set up by hand.
        TearDown();
        SetUp();
        Build(1, 0.125, false);
        Go();
        stream->StartStream();
        for (int i = 0; i < c.viewers; ++i) stream->HandleControlPanelChoice(ControlChoice::Correct);
        EXPECT_EQ(stream->GetRewardData().Money, c.expected) << c.viewers << " viewers";
    }
}

TEST_F(StreamTest, TheRewardCombinesBoostHouseAndEveryBonusGame) {
    Build(1, 2, false);
    AddGame(GameOf("P1", Games::BonusTypes::PercentToStreamReward, 5), Games::Levels::Low);
    AddGame(GameOf("P2", Games::BonusTypes::PercentToStreamReward, 1, 8), Games::Levels::Middle);
    AddGame(GameOf("V", Games::BonusTypes::AddingViewersEverySecond, 0.5), Games::Levels::Low);
    AddGame(GameOf("E1", Games::BonusTypes::ExperienceReward, 5), Games::Levels::Low);
    AddGame(GameOf("E2", Games::BonusTypes::ExperienceReward, 1, 2, 0.125), Games::Levels::High);
    AddGame(GameOf("O", Games::BonusTypes::OfflineMoneyEearning, 1000), Games::Levels::Low);  // not the stream's
    house->SetIndex(1);
    boost->SetValue(2);
    boost->SetTime(Velmora::Time(Engine::TimeSpan::FromHours(1)));
    Go();
    stream->StartStream();
    rt->RunFor(61);
    EXPECT_EQ(stream->ViewersCount(), 30);
    auto reward = stream->GetRewardData();
    // Sixty additions of 0.5 give 30 viewers, worth 60. The house's 0.1 and the games' 5% and 8%
    // are added together before multiplying, giving 73.8, and the boost doubles that.
    EXPECT_DOUBLE_EQ(reward.Money, 2 * ((1.1 + 0.05 + 0.08) * (30 * 2.0)));  // 147.6
    // The High figure of 0.125 is rounded to 0.12, again half to even, before it is added.
    EXPECT_DOUBLE_EQ(reward.Experience, 25 + 5 + 0.12);

    // An ended boost keeps its value but multiplies by one.
    boost->SetTime(std::nullopt);
    EXPECT_EQ(boost->Value(), 2);
    EXPECT_FALSE(boost->IsWork());
    // The reward is worked out at each call, so the ended boost shows without another start.
    EXPECT_DOUBLE_EQ(stream->GetRewardData().Money, 73.8);
}

TEST_F(StreamTest, StartingWithoutEnergyFailsAfterResettingTheFigures) {
    Build(1, 1, false);
    Go(0);
    int raised = 0;
    stream->OnTick.Subscribe([&] { ++raised; });
    stream->OnStart.Subscribe([&] { ++raised; });
    EXPECT_THROW(stream->StartStream(), std::logic_error);
    EXPECT_FALSE(stream->IsStarted());
    EXPECT_EQ(raised, 0);
    // The time is set although the start failed, which shows that the figures are reset before the
    // energy is checked.
    ASSERT_TRUE(stream->Time().has_value());
    // A failed start must not leave a ticking task behind.
    EXPECT_EQ(rt->Scheduler().CountOwnedBy(stream), 0u);
}

TEST_F(StreamTest, AMissingFigureHolderIsReportedAsAFaultOfTheScene) {
    Build(1, 1, false);
    Go();
    // Destroyed only after Go, so it is StartStream that has to notice the missing piece.
    rt->Destroy(chairPiece->Object());
    EXPECT_THROW(stream->StartStream(), std::logic_error);
}

TEST_F(StreamTest, TheStreamStandsStillWhileTheApplicationIsPaused) {
    Build(1, 1, false);
    Go();
    stream->StartStream();
    rt->RunFor(10);
    rt->SetPaused(true);
    // Longer than the whole stream, so time counted during the pause would have finished it.
    rt->RunFor(100);
    rt->SetPaused(false);
    EXPECT_EQ(stream->Time()->Current().TotalSeconds(), 10);
    // From 10 s this reaches 61 s, just past the end, and the clock stays at 60.
    rt->RunFor(51);
    EXPECT_EQ(stream->Time()->Current().TotalSeconds(), 60);
}

}  // namespace
}  // namespace Velmora::Testing

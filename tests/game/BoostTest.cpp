// The boost: its countdown and badge, replacing a running boost, the accept window, and the
// save cycle's restore with the time away (including a clock set back and damaged records).
#include "ComebackTestSupport.h"

namespace Velmora::Testing {
namespace {
using BoostSystem::Boost;
using Engine::TimeSpan;

class BoostTest : public ComebackSceneTest {
protected:
    void SetUp() override {
        ComebackSceneTest::SetUp();
        Load();
        Frames(1);
        Boost& b = TheBoost();
        b.OnStart.Subscribe([this] { ++starts; });
        b.OnTick.Subscribe([this] { ++ticks; });
        b.OnFinish.Subscribe([this] { ++finishes; });
    }
    static Velmora::Time Hours(double h) { return Velmora::Time(TimeSpan::FromHours(h)); }
    float Ring() { return At<Engine::Image>("Canvas/SideColumn/BoostBadge/Ring").fillAmount; }
    int starts = 0, ticks = 0, finishes = 0;
};

TEST_F(BoostTest, ABoostShowsItsBadgeCountsDownEverySecondAndEndsByItself) {
    EXPECT_FALSE(Badge().ActiveSelf());
    EXPECT_EQ(TheBoost().Object().transform.scale.x, 0);

    TheBoost().CreateBoost(2, Hours(2.5));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(TheBoost().IsWork());
    EXPECT_EQ(TheBoost().Object().transform.scale.x, 1);
    EXPECT_TRUE(Badge().ActiveSelf());
    EXPECT_EQ(BadgeText("Value"), "X2");
    EXPECT_EQ(BadgeText("Time"), "00:00:00");
    EXPECT_FLOAT_EQ(Ring(), 1);

    Seconds(1);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(BadgeText("Time"), "02:29:59");
    EXPECT_TRUE(Engine::Log::Contains("Boost: 2(02:29:59)"));
    EXPECT_LT(Ring(), 1);

    Seconds(9000 - 1 - 1);
    EXPECT_EQ(ticks, 8999);
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(BadgeText("Time"), "00:00:01");
    Seconds(1);
    EXPECT_EQ(ticks, 9000);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(TheBoost().IsWork());
    EXPECT_EQ(TheBoost().Value(), 2);  // kept after the end, but no longer paid
    EXPECT_FALSE(Badge().ActiveSelf());
    EXPECT_EQ(TheBoost().Object().transform.scale.x, 0);
    Seconds(5);
    EXPECT_EQ(ticks, 9000);
}

TEST_F(BoostTest, TheBoostLogsOneLinePerSecondAndTheLogFileStaysWithinItsLimit) {
    const std::string file = (Dir() / "velmora.log").string();
    Engine::Log::SetFileLimit(8192, 2);
    Engine::Log::OpenFile(file);
    TheBoost().CreateBoost(2, Hours(12));
    Seconds(1200);
    size_t lines = 0;
    for (const auto& line : Engine::Log::Recent()) lines += line.rfind("Boost: ", 0) == 0;
    EXPECT_EQ(lines, 1200u);  // never one a frame
    std::uintmax_t total = 0;
    for (const char* suffix : {"", ".1", ".2", ".3"})
        if (std::filesystem::exists(file + suffix)) total += std::filesystem::file_size(file + suffix);
    EXPECT_FALSE(std::filesystem::exists(file + ".3"));
    EXPECT_LE(total, 3u * 8192);
    Engine::Log::OpenFile("");
}

TEST_F(BoostTest, ANewBoostReplacesTheRunningOneAtOnceOrAfterThePlayerAccepts) {
    TheBoost().CreateBoost(2, Hours(2.5));
    Seconds(3);
    TheBoost().CreateBoost(3, Hours(6));  // as the daily bonus does: no question, no OnFinish
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(TheBoost().Value(), 3);
    EXPECT_EQ(TheBoost().Time()->Current(), TimeSpan::Zero());
    EXPECT_EQ(BadgeText("Value"), "X3");
    EXPECT_FALSE(AcceptWindow().IsOppened());

    // Asked: nothing changes until the player accepts.
    TheBoost().CreateBoost(5, Hours(12), true);
    EXPECT_TRUE(AcceptWindow().IsOppened());
    EXPECT_EQ(TheBoost().Value(), 3);
    BackKey();  // the back key would throw the offer away unseen
    EXPECT_TRUE(AcceptWindow().IsOppened());
    const int before = starts;
    ASSERT_TRUE(Tap("Canvas/BoostAcceptWindow/Panel/Accept"));
    AcceptWindow().Accept();  // a second tap while the window shrinks
    EXPECT_EQ(starts, before + 1);
    EXPECT_FALSE(AcceptWindow().IsOppened());
    EXPECT_EQ(TheBoost().Value(), 5);
    EXPECT_EQ(BadgeText("Value"), "X5");

    // Declined: the offer is dropped and the running boost goes on.
    TheBoost().CreateBoost(2, Hours(1), true);
    ASSERT_TRUE(Tap("Canvas/BoostAcceptWindow/Panel/Decline"));
    AcceptWindow().Accept();
    EXPECT_EQ(TheBoost().Value(), 5);
    EXPECT_EQ(starts, before + 1);

    // No boost running: created at once, without the window.
    TheBoost().CollectData();
    SavedAgo(13 * 3600);
    TheBoost().InitData();
    ASSERT_FALSE(TheBoost().IsWork());
    TheBoost().CreateBoost(2, Hours(1), true);
    EXPECT_FALSE(AcceptWindow().IsOppened());
    EXPECT_TRUE(TheBoost().IsWork());
}

// The replaced boost's countdown is stopped: one task counts the new boost, a second a second.
TEST_F(BoostTest, AReplacedBoostCountsDownWithOneTaskAtOneSecondASecond) {
    TheBoost().CreateBoost(2, Hours(2.5));
    Seconds(3);
    TheBoost().CreateBoost(3, Hours(6));
    const int ticksThen = ticks;
    Seconds(5);
    EXPECT_EQ(TheBoost().Time()->Current(), TimeSpan::FromSeconds(5));
    EXPECT_EQ(ticks - ticksThen, 5);
    EXPECT_EQ(rt->Scheduler().CountOwnedBy(&TheBoost()), 1u);
    EXPECT_EQ(BadgeText("Time"), "05:59:55");
}

// The absence against what was left of the boost, on both sides of "used up exactly".
TEST_F(BoostTest, ABoostUsedUpExactlyWhileAwayEndsAndOneSecondShortGoesOn) {
    struct Case {
        const char* what;
        double away;  // seconds; 30 minutes were left
        double value;
        bool works;
        double current;
    } cases[] = {
        {"one second short", 1799, 2, true, 3599},
        {"used up exactly", 1800, 3, false, 0},
        {"one second past", 1801, 4, false, 0},
    };
    for (const auto& c : cases) {
        Cloud::BoostData entry;
        entry.Value = c.value;
        entry.Time = Hours(1);
        entry.Time->SetCurrent(TimeSpan::FromMinutes(30));
        Record().Boost = entry;
        SavedAgo(c.away);
        finishes = starts = 0;
        const double valueBefore = TheBoost().Value();
        TheBoost().InitData();
        EXPECT_EQ(TheBoost().IsWork(), c.works) << c.what;
        EXPECT_EQ(finishes, c.works ? 0 : 1) << c.what;
        // An ended boost does not start again, not even for no time at all.
        EXPECT_EQ(starts, c.works ? 1 : 0) << c.what;
        EXPECT_EQ(TheBoost().Value(), c.works ? c.value : valueBefore) << c.what;
        EXPECT_EQ(rt->Scheduler().CountOwnedBy(&TheBoost()), c.works ? 1u : 0u) << c.what;
        if (c.works) EXPECT_EQ(TheBoost().Time()->Current(), TimeSpan::FromSeconds(c.current)) << c.what;
        const int ticksThen = ticks;
        Seconds(2);
        EXPECT_EQ(ticks - ticksThen, c.works ? 1 : 0) << c.what;  // the last second, then the end
        TheBoost().CollectData();
    }
}

TEST_F(BoostTest, CollectionWritesTheBoostAndInitialisationAddsTheTimeAway) {
    TheBoost().CollectData();
    EXPECT_EQ(Record().Boost.Time->Duration(), TimeSpan::Zero());  // no boost: an empty countdown
    TheBoost().InitData();
    EXPECT_FALSE(TheBoost().IsWork());
    EXPECT_EQ(TheBoost().Object().transform.scale.x, 0);

    TheBoost().CreateBoost(2, Hours(2.5));
    Seconds(10);
    TheBoost().CollectData();
    EXPECT_EQ(Record().Boost.Value, 2);
    EXPECT_EQ(Record().Boost.Time->Current(), TimeSpan::FromSeconds(10));
    Seconds(5);
    EXPECT_EQ(ticks, 10);  // collection stops the countdown

    // Away for an hour: the boost goes on with that hour counted; the badge shows 00:00:00
    // until its first step.
    SavedAgo(3600);
    starts = 0;
    TheBoost().InitData();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(TheBoost().Time()->Current(), TimeSpan::FromSeconds(3610));
    EXPECT_EQ(BadgeText("Time"), "00:00:00");
    Seconds(1);
    EXPECT_EQ(BadgeText("Time"), "01:29:49");

    // Away for longer than was left: finished at once, nothing left running.
    TheBoost().CollectData();
    SavedAgo(2 * 3600);
    TheBoost().InitData();
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(TheBoost().IsWork());
    EXPECT_FALSE(Badge().ActiveSelf());
    const int ticksThen = ticks;
    Seconds(3);
    EXPECT_EQ(ticks, ticksThen);
}

TEST_F(BoostTest, AClockSetBackDoesNotStretchTheBoostAndDamagedEntriesMeanNoBoost) {
    Cloud::BoostData running;
    running.Value = 3;
    running.Time = Hours(6);
    running.Time->SetCurrent(TimeSpan::FromHours(1));
    Record().Boost = running;
    SavedAgo(-2 * 3600);  // the clock now stands two hours before the save
    TheBoost().InitData();
    ASSERT_TRUE(TheBoost().IsWork());
    EXPECT_EQ(TheBoost().Time()->Current(), TimeSpan::FromHours(1));

    struct Case {
        const char* what;
        Cloud::BoostData entry;
    };
    std::vector<Case> cases;
    {
        Cloud::BoostData noCountdown = running;
        noCountdown.Time.reset();
        cases.push_back({"no countdown", noCountdown});
        Cloud::BoostData zero = running;
        zero.Value = 0;
        cases.push_back({"multiplier 0", zero});
        Cloud::BoostData negative = running;
        negative.Value = -2;
        cases.push_back({"negative multiplier", negative});
        Cloud::BoostData empty = running;
        empty.Time = Velmora::Time(TimeSpan::Zero());
        cases.push_back({"zero duration", empty});
    }
    for (const auto& c : cases) {
        TheBoost().CollectData();
        Record().Boost = c.entry;
        SavedAgo(60);
        TheBoost().InitData();
        EXPECT_FALSE(TheBoost().IsWork()) << c.what;
        EXPECT_FALSE(Badge().ActiveSelf()) << c.what;
        EXPECT_EQ(TheBoost().Object().transform.scale.x, 0) << c.what;
        const int ticksThen = ticks;
        Seconds(2);
        EXPECT_EQ(ticks, ticksThen) << c.what;
    }
}

}  // namespace
}  // namespace Velmora::Testing

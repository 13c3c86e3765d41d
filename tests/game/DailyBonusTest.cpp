// The daily bonus: a new game's first wait, ready or reset by the calendar, taking a reward
// through the box's opening clip, the seven-day cycle, damaged days, and the notification.
#include "ComebackTestSupport.h"
#include "platform/notifications/DesktopNotifications.h"

namespace Velmora::Testing {
namespace {
using Engine::DateTime;
using Engine::TimeSpan;

class DailyBonusTest : public ComebackSceneTest {
protected:
    void SetUp() override {
        ComebackSceneTest::SetUp();
        Load();
        Frames(1);
    }
    std::string PanelText() { return At<Engine::Text>("Canvas/DailyBonusPanel/Panel/Text").text; }
    std::string Message() { return At<Engine::Text>("Canvas/DailyBonusPanel/Panel/Box/Message").text; }
    bool IconShown() { return rt->FindPath("Canvas/SideColumn/Daily/ReadyIcon")->ActiveSelf(); }
    Engine::Animator& BoxAnimator() { return At<Engine::Animator>("Canvas/DailyBonusPanel/Panel/Box"); }
    Daily::Box& TheBox() { return At<Daily::Box>("Canvas/DailyBonusPanel/Panel/Box"); }
    // A wait for `day` that began at `point`, restored at the clock's time.
    void Restore(int day, DateTime point) {
        Daily().CollectData();
        Record().DailyBonus = {point, day};
        Daily().InitData();
        Frames(1);
    }
    void ReadyOn(int day) { Restore(day, clock->Now().AddHours(-24.5)); }
    // Opens the panel and clicks the box as the player does; the clip plays out.
    void OpenTheBox() {
        ASSERT_TRUE(Tap("Canvas/SideColumn/Daily"));
        rt->Input().Tap(rt->ScreenRect(TheBox().Object()).Center());
        Frames(90);
    }
    size_t Played(const std::string& clip) {
        size_t n = 0;
        for (const auto& line : At<Engine::AudioSource>("World/Audio/SoundPlayer").History()) n += line.find(clip) != std::string::npos;
        return n;
    }
};

TEST_F(DailyBonusTest, ANewGameWaitsADayForItsFirstRewardAndThePanelCountsDown) {
    Daily().InitData();
    EXPECT_EQ(Daily().Day(), 1);
    EXPECT_FALSE(Daily().IsReady());
    EXPECT_EQ(Record().DailyBonus.Point, clock->Now());
    EXPECT_EQ(PanelText(), "1.00:00:00\nDAY 1");
    Seconds(1);
    EXPECT_EQ(PanelText(), "23:59:59\nDAY 1");
    EXPECT_FALSE(IconShown());
    Frames(2);
    EXPECT_FALSE(BoxAnimator().GetBool("isReady"));

    // The wait runs out while the game stays open: ready, with the icon lit.
    Restore(1, clock->Now().AddHours(-24).AddSeconds(2));
    EXPECT_FALSE(Daily().IsReady());
    Seconds(2);
    EXPECT_TRUE(Daily().IsReady());
    EXPECT_EQ(PanelText(), "Click to take bonus!\nDAY 1");
    EXPECT_TRUE(IconShown());
}

TEST_F(DailyBonusTest, AReadyRewardMustBeTakenOnTheDayItBecameReady) {
    // Due at 23:00; the game starts again at 23:30 the same day.
    clock->Set(DateTime(2026, 3, 10, 23, 30, 0));
    Restore(3, DateTime(2026, 3, 9, 23, 0, 0));
    EXPECT_TRUE(Daily().IsReady());
    EXPECT_EQ(Daily().Day(), 3);
    EXPECT_EQ(PanelText(), "Click to take bonus!\nDAY 3");
    EXPECT_TRUE(IconShown());
    EXPECT_TRUE(BoxAnimator().GetBool("isReady"));

    // At 00:10 the next day: back to day 1, a fresh 24-hour wait from now.
    clock->Set(DateTime(2026, 3, 11, 0, 10, 0));
    Restore(3, DateTime(2026, 3, 9, 23, 0, 0));
    EXPECT_FALSE(Daily().IsReady());
    EXPECT_EQ(Daily().Day(), 1);
    EXPECT_EQ(Daily().LeftTime(), TimeSpan::FromHours(24));
    EXPECT_EQ(Record().DailyBonus.Point, clock->Now());
    EXPECT_FALSE(IconShown());

    // Still ahead: the same day, the time recomputed from the record in whole seconds.
    Restore(4, clock->Now().AddHours(-23).AddSeconds(-0.4));
    EXPECT_EQ(Daily().Day(), 4);
    EXPECT_EQ(Daily().LeftTime(), TimeSpan::FromSeconds(3599));

    // A clock set back two hours since the wait began lengthens it by as much.
    Restore(4, clock->Now().AddHours(2));
    EXPECT_EQ(Daily().LeftTime(), TimeSpan::FromHours(26));
    EXPECT_EQ(PanelText(), "1.02:00:00\nDAY 4");
}

TEST_F(DailyBonusTest, TheBoxOpensShowsTheRewardTakenAndTheNextDayWaits) {
    // Clicked while waiting: the closed box's sound and a shake, nothing paid.
    Daily().InitData();
    ASSERT_TRUE(Tap("Canvas/SideColumn/Daily"));
    EXPECT_TRUE(At<Daily::DailyBonusPanel>("Canvas/DailyBonusPanel").IsOppened());
    EXPECT_EQ(At<Daily::DailyBonusPanel>("Canvas/DailyBonusPanel").Object().transform.scale.x, 1);  // at once
    rt->Input().Tap(rt->ScreenRect(TheBox().Object()).Center());
    Frames(3);
    EXPECT_EQ(BoxAnimator().CurrentState(), "Shake");
    EXPECT_EQ(Played("daily_closed"), 1u);
    Frames(60);
    EXPECT_EQ(Profile::Money().Amount(), 0);
    BackKey();  // the panel closes with the back key

    ReadyOn(1);
    const double money = Profile::Money().Amount();
    OpenTheBox();
    EXPECT_EQ(Played("daily_opening"), 1u);
    EXPECT_EQ(Played("daily_closed"), 1u);  // no closed-box sound for a ready box
    EXPECT_EQ(Message(), "+2.500$");       // the reward taken, not the next one
    EXPECT_EQ(Profile::Money().Amount(), money + 2500);
    EXPECT_EQ(Daily().Day(), 2);
    EXPECT_FALSE(Daily().IsReady());
    EXPECT_EQ(PanelText(), "1.00:00:00\nDAY 2");
    EXPECT_EQ(Record().DailyBonus.Day, 2);
    EXPECT_EQ(Record().DailyBonus.Point, clock->Now());
    EXPECT_TRUE(Engine::Log::Contains("R"));
    EXPECT_FALSE(IconShown());

    // The clip's last event once more (a clip played again): nothing more is paid.
    TheBox().Reset();
    EXPECT_EQ(Profile::Money().Amount(), money + 2500);
    EXPECT_EQ(Daily().Day(), 2);

    // The next reward is ready while the box still shows the last one: a click opens it.
    ASSERT_EQ(BoxAnimator().CurrentState(), "Shown");
    At<Daily::DailyBonusPanel>("Canvas/DailyBonusPanel").Close();
    ReadyOn(2);
    OpenTheBox();
    EXPECT_EQ(Message(), "+250XP");
    EXPECT_EQ(Daily().Day(), 3);
}

TEST_F(DailyBonusTest, TheSevenRewardsComeInTurnAndDaySevenLeadsBackToDayOne) {
    const struct {
        int day;
        double money, experience, boost;
        const char* message;
    } rewards[] = {{1, 2500, 0, 0, "+2.500$"},      {2, 0, 250, 0, "+250XP"},  {3, 0, 0, 2, "X2\n(2h 30m)"},
                   {4, 10000, 0, 0, "+10.000$"},    {5, 0, 0, 3, "X3\n(6h)"},  {6, 0, 1000, 0, "+1.000XP"},
                   {7, 0, 0, 5, "X5\n(12h)"}};
    for (const auto& r : rewards) {
        ReadyOn(r.day);
        ASSERT_TRUE(Daily().IsReady()) << r.day;
        EXPECT_EQ(Daily().GetBonusMessage(), r.message);
        const double money = Profile::Money().Amount(), experience = Profile::Experience().Amount();
        Daily().OnBonusTaked();
        EXPECT_EQ(Profile::Money().Amount() - money, r.money) << r.day;
        EXPECT_EQ(Profile::Experience().Amount() - experience, r.experience) << r.day;
        if (r.boost > 0) {
            EXPECT_TRUE(TheBoost().IsWork()) << r.day;
            EXPECT_EQ(TheBoost().Value(), r.boost) << r.day;
        }
        EXPECT_EQ(Daily().Day(), r.day == 7 ? 1 : r.day + 1);
    }
    EXPECT_EQ(TheBoost().Time()->Duration(), TimeSpan::FromHours(12));
}

TEST_F(DailyBonusTest, NothingIsPaidWhileNoRewardIsReadyAndADamagedDayStartsAgain) {
    Daily().InitData();
    Daily().OnBonusTaked();  // waiting: not a free day-1 reward
    EXPECT_EQ(Profile::Money().Amount(), 0);
    EXPECT_EQ(Daily().Day(), 1);
    EXPECT_TRUE(Daily().LeftTime() > TimeSpan::FromHours(23));

    // The cycle is reset by a resume while the box opens: its clip ends without paying and the
    // message promises nothing.
    ReadyOn(4);
    ASSERT_TRUE(Tap("Canvas/SideColumn/Daily"));
    rt->Input().Tap(rt->ScreenRect(TheBox().Object()).Center());
    Frames(3);
    ASSERT_EQ(BoxAnimator().CurrentState(), "Open");
    Frames(40);  // the message is out, the reward not yet taken
    EXPECT_EQ(Message(), "+10.000$");
    clock->Set(clock->Now().AddDays(2));
    Daily().CollectData();
    Daily().InitData();  // ready on an earlier day: back to day 1
    Frames(60);
    EXPECT_EQ(Profile::Money().Amount(), 0);
    EXPECT_EQ(Daily().Day(), 1);
    EXPECT_FALSE(Daily().IsReady());
    EXPECT_EQ(Message(), "");

    for (int day : {0, 8, -3, 1000}) {
        Restore(day, clock->Now().AddHours(-3));
        EXPECT_EQ(Daily().Day(), 1) << day;
        EXPECT_EQ(Daily().LeftTime(), TimeSpan::FromHours(24)) << day;
        EXPECT_EQ(Record().DailyBonus.Point, clock->Now()) << day;
    }
}

TEST_F(DailyBonusTest, CollectionWhileWaitingSchedulesTheNotificationUnlessNotificationsAreOff) {
    auto service = Platform::Notifications::DesktopNotificationService::Install(*rt, Dir().string(), false);
    Settings::Notifications().SetIsChecked(false);
    Restore(2, clock->Now().AddHours(-5));
    service->CancelAllScheduledNotifications();
    Daily().CollectData();
    ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(5)));
    EXPECT_TRUE(service->Store().Read()->pending.empty()) << "the player switched notifications off";
    EXPECT_EQ(Record().DailyBonus.Day, 2);

    Settings::Notifications().SetIsChecked(true);
    Restore(2, clock->Now().AddHours(-5));
    service->CancelAllScheduledNotifications();
    Daily().CollectData();
    ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(5)));
    auto pending = service->Store().Read()->pending;
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].title, "You daily bonus is ready!");
    EXPECT_EQ(pending[0].text, "Come back to the game and claim your daily bonus.");
    EXPECT_EQ(pending[0].fireTime, clock->Now().AddHours(19));
    EXPECT_EQ(pending[0].repeatSeconds, 0);
    EXPECT_EQ(Record().DailyBonus.Day, 2);

    // Ready: nothing to announce.
    ReadyOn(3);
    service->CancelAllScheduledNotifications();
    Daily().CollectData();
    ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(5)));
    EXPECT_TRUE(service->Store().Read()->pending.empty());
}

// A clock on the calendar's last day has no day after it: the wait ends with the calendar, and
// neither the restore nor the collection throws.
TEST_F(DailyBonusTest, OnTheCalendarsLastDayTheWaitEndsWithTheCalendar) {
    auto service = Platform::Notifications::DesktopNotificationService::Install(*rt, Dir().string(), false);
    clock->Set(DateTime(9999, 12, 31, 23, 0, 0));
    const DateTime last = DateTime::MaxValue();
    struct Case {
        const char* what;
        DateTime point;
        double left;  // seconds
    } cases[] = {
        {"a wait begun an hour ago: to the calendar's end", clock->Now().AddHours(-1), 3599},
        {"a wait begun the day before", DateTime(9999, 12, 30, 23, 30, 0), 1800},
    };
    for (const auto& c : cases) {
        Restore(2, c.point);
        EXPECT_FALSE(Daily().IsReady()) << c.what;
        EXPECT_EQ(Daily().Day(), 2) << c.what;
        EXPECT_EQ(Daily().LeftTime(), TimeSpan::FromSeconds(c.left)) << c.what;
        service->CancelAllScheduledNotifications();
        EXPECT_NO_THROW(Daily().CollectData()) << c.what;
        ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(5)));
        const auto pending = service->Store().Read()->pending;
        ASSERT_EQ(pending.size(), 1u) << c.what;
        EXPECT_EQ(pending[0].fireTime.Date(), last.Date()) << c.what;
    }
    // Taking a reward there starts a wait to the calendar's end, too.
    ReadyOn(1);
    EXPECT_TRUE(Daily().IsReady());
    EXPECT_NO_THROW(Daily().OnBonusTaked());
    EXPECT_EQ(Daily().Day(), 2);
    EXPECT_NO_THROW(Daily().CollectData());
}

}  // namespace
}  // namespace Velmora::Testing

namespace {
// The rewards come from the scene file: a reward that gives nothing, two things, or a boost
// without its hours stops the start, as does a cycle of another length.
TEST(DailyRewardsData, EachRewardGivesOneThingAndTheCycleHasSevenDays) {
    using Codec = Engine::FieldCodec<Velmora::Daily::DailyReward>;
    Velmora::Daily::DailyReward r;
    Codec::Read(nlohmann::json::parse(R"({"text": "X2", "boost": 2, "hours": 2.5})"), r);
    EXPECT_EQ(r.text, "X2");
    EXPECT_EQ(r.boost, 2);
    EXPECT_EQ(r.hours, 2.5);
    EXPECT_EQ(Codec::Write(r), nlohmann::json::parse(R"({"text": "X2", "boost": 2.0, "hours": 2.5})"));
    const struct {
        const char* json;
        const char* says;
    } bad[] = {
        {R"({"money": 5})", "expected"},
        {R"({"text": "+5$"})", "one thing"},
        {R"({"text": "+5$", "money": 5, "experience": 5})", "one thing"},
        {R"({"text": "X2", "boost": 2})", "hours"},
        {R"({"text": "+5$", "money": 5, "hours": 2})", "hours"},
        {R"({"text": "+5$", "money": -5})", "above 0"},
        {R"({"text": "+5$", "monney": 5})", "unknown key monney"},
        {R"({"text": "+5$", "money": "5"})", "number"},
    };
    for (const auto& row : bad) {
        try {
            Codec::Read(nlohmann::json::parse(row.json), r);
            ADD_FAILURE() << row.json << " was taken";
        } catch (const Engine::FieldError& e) {
            EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << row.json << ": " << e.what();
        }
    }
    Velmora::Daily::DailyBonus daily;
    daily._rewards.assign(6, r);
    EXPECT_THROW(daily.CheckFields(), Engine::FieldError);
    daily._rewards.push_back(r);
    EXPECT_NO_THROW(daily.CheckFields());
}
}  // namespace

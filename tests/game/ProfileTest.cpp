// The player's amounts and the countdown record.
#include <gtest/gtest.h>

#include "engine/StaticResets.h"
#include "game/Profile.h"

namespace {
using Velmora::AmountValue;
using Velmora::Profile;

// Profile's amounts are static and outlive a test. GoogleTest builds a new fixture for each test,
// so resetting in both constructor and destructor shields these tests from earlier ones and later
// ones from these.
class ProfileTest : public ::testing::Test {
protected:
    ProfileTest() { Engine::StaticResets::ResetAll(); }
    ~ProfileTest() override { Engine::StaticResets::ResetAll(); }
};

TEST_F(ProfileTest, TakeAndAddNotifyAfterStoringAndOverdrawFailsWithoutChange) {
    AmountValue money(10);
    std::vector<double> seen;
    // The subscriber reads the amount back, so it records what is already stored: 10 - 10 = 0,
    // then 0 again because adding nothing still notifies, then 2.5. Taking 3 from 2.5 throws
    // before any change or call.
    money.OnAmountChanged.Subscribe([&] { seen.push_back(money.Amount()); });
    money.Take(10);
    money.Add(0);
    money.Add(2.5);
    EXPECT_EQ(seen, (std::vector<double>{0, 0, 2.5}));
    try {
        money.Take(3);
        FAIL() << "taking more than there is must fail";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Попытка отнять ресурсов больше чем есть!");
    }
    EXPECT_EQ(money.Amount(), 2.5);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ProfileTest, ReplacedAmountsDoNotCallOldSubscribers) {
    int oldCalls = 0, newCalls = 0;
    Profile::Money().OnAmountChanged.Subscribe([&] { ++oldCalls; });
    EXPECT_EQ(Profile::Money().Amount(), 0);
    // Subscriptions belong to the AmountValue object, not to Profile, so whoever follows the money
    // must subscribe again after SetMoney.
    Profile::SetMoney(std::make_shared<AmountValue>(100));
    Profile::Money().OnAmountChanged.Subscribe([&] { ++newCalls; });
    Profile::Money().Take(40);
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(newCalls, 1);
    EXPECT_EQ(Profile::Money().Amount(), 60);
    EXPECT_EQ(Profile::ENERGY_MAX_AMOUNT, 5);
    EXPECT_EQ(Profile::CurrentUpgradingGame(), nullptr);
}

TEST_F(ProfileTest, ProgressIsUnclampedSinglePrecision) {
    Velmora::Time t(Engine::TimeSpan::FromSeconds(60));
    EXPECT_EQ(t.Progress(), 0.0f);
    t.SetCurrent(Engine::TimeSpan::FromSeconds(20));
    // Divided as doubles and then narrowed to float, since the comparison is exact.
    EXPECT_EQ(t.Progress(), static_cast<float>(20.0 / 60.0));
    t.SetCurrent(t.Duration());
    EXPECT_EQ(t.Progress(), 1.0f);
    t.SetCurrent(Engine::TimeSpan::FromSeconds(90));
    // 90 / 60: going past the duration is not cut to 1.
    EXPECT_EQ(t.Progress(), 1.5f);
}

}  // namespace

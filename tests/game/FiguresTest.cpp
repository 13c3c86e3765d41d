// The progression figures: game levels, periphery formulas, house and boost.
#include <cmath>

#include "GameTestSupport.h"
#include "game/Extensions.h"

namespace Velmora::Testing {
namespace {
using Games::Levels;
using Periphery::IncreaseMethod;

// Checks the figures that drive progression: the record a game level gives, the growth of
// periphery values and prices, the house bonus, the boost and money rounding. The scene tests call
// Build, adjust the objects, then call Go and read the getters, changing levels, steps or indexes
// directly instead of buying them. The formula and rounding tests call Extensions without a scene.
// Positions past the last entry are expected to throw, while a finished game merely has nothing
// more to offer.
TEST_F(StreamTest, AGameGivesTheRecordOfItsLevelAndOffersTheNextOne) {
    Build();
    auto data = GameOf("G", Games::BonusTypes::ExperienceReward, 1, 2, 3);
    auto& game = AddGame(data, Levels::None);
    Go();
    // At None the current record is an empty one, while the record on offer is already Low.
    EXPECT_EQ(game.CurrentUpgradeData(), Games::UpgradeData{});
    EXPECT_EQ(game.UpgradeData(), data->Low);
    EXPECT_EQ(game.TimeLeft(), Engine::TimeSpan::Zero());
    const std::pair<Levels, const Games::UpgradeData*> steps[] = {
        {Levels::Low, &data->Low}, {Levels::Middle, &data->Middle}, {Levels::High, &data->High}};
    for (auto [level, record] : steps) {
        game.SetLevel(level);
        EXPECT_EQ(game.CurrentUpgradeData(), *record);
    }
    game.SetLevel(Levels::Low);
    EXPECT_EQ(game.UpgradeData(), data->Middle);
    game.SetLevel(Levels::Middle);
    EXPECT_EQ(game.UpgradeData(), data->High);
    game.SetLevel(Levels::High);
    // High has no next record, which is an empty optional and not an error.
    EXPECT_FALSE(game.UpgradeData().has_value());
    // SetLevel accepts the number; it is the two getters that throw, so an unknown level cannot
    // pass for None or High.
    game.SetLevel(static_cast<Levels>(4));
    EXPECT_THROW(game.CurrentUpgradeData(), std::out_of_range);
    EXPECT_THROW(game.UpgradeData(), std::out_of_range);
}

TEST(PeripheryMemberValue, FollowsItsFormula) {
    struct Case {
        IncreaseMethod method;
        double start, k;
        int n;
        double expected;
    };
    // A k below 1 makes the figure shrink: 1200 * 0.98^50 is about 437. With k at 1 it stays at
    // the start value however many steps are bought.
    const Case cases[] = {
        {IncreaseMethod::Adding, 100, 50, 0, 100},      {IncreaseMethod::Adding, 100, 50, 1, 150},
        {IncreaseMethod::Adding, 100, 50, 10, 600},     {IncreaseMethod::Multipling, 100, 1.5, 2, 225},
        {IncreaseMethod::Multipling, 100, 1, 0, 100},   {IncreaseMethod::Multipling, 100, 1, 77, 100},
        {IncreaseMethod::Multipling, 1200, 0.98, 50, 1200 * std::pow(0.98, 50.0)},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Extensions::GetPeripheryMemberValue({c.method, c.start, c.k}, c.n), c.expected)
            << static_cast<int>(c.method) << " " << c.start << " " << c.k << " " << c.n;
    EXPECT_THROW(Extensions::GetPeripheryMemberValue({static_cast<IncreaseMethod>(2), 1, 1}, 1), std::invalid_argument);
}

TEST_F(StreamTest, PeripheryValueAndPriceFollowTheStepsBought) {
    Build();
    // Set before Go so that the piece starts with this record.
    keyboardPiece->_upgradeData = Piece(1, 1);
    Go();
    EXPECT_EQ(keyboardPiece->GetValue(), 1);
    EXPECT_EQ(keyboardPiece->GetPrice(), 10);
    keyboardPiece->SetUpgrades(2);
    // The two formulas differ: the value adds, 1 + 1 * 2 = 3, while the price multiplies, 10 * 1.1
    // * 1.1 = 12.1.
    EXPECT_EQ(keyboardPiece->GetValue(), 3);
    EXPECT_DOUBLE_EQ(keyboardPiece->GetPrice(), 10 * 1.1 * 1.1);
}

TEST_F(StreamTest, TheHouseGivesTheBonusOfTheCurrentHouse) {
    Build();
    Go();
    EXPECT_EQ(house->GetValue(), 0);
    house->SetIndex(1);
    EXPECT_EQ(house->GetValue(), 10);
    // An index without a house is accepted here and fails only when the bonus is read.
    house->SetIndex(2);
    EXPECT_THROW(house->GetValue(), std::out_of_range);
}

TEST_F(StreamTest, ABoostWorksExactlyWhileItHasACountdown) {
    Build();
    Go();
    EXPECT_EQ(boost->Value(), 0);
    EXPECT_FALSE(boost->IsWork());
    boost->SetValue(3);
    boost->SetTime(Velmora::Time(Engine::TimeSpan::FromHours(6)));
    EXPECT_TRUE(boost->IsWork());
    boost->SetTime(std::nullopt);
    EXPECT_FALSE(boost->IsWork());
    // Removing the countdown leaves the value in place, so a value above zero does not mean that
    // the boost is working; IsWork has to be asked.
    EXPECT_EQ(boost->Value(), 3);
}

TEST(MoneyRounding, TwoDecimalsHalvesToEvenAndHugeValuesAsTheyAre) {
    struct Case {
        double in, out;
    };
    const Case cases[] = {{0.125, 0.12}, {0.375, 0.38}, {2.5, 2.5}, {-0.125, -0.12}, {1.005, 1.0},  // 1.005 is just below
                          {147.6, 147.6}, {0, 0}, {1e16 + 2, 1e16 + 2}, {123456789.125, 123456789.12}};
    for (const auto& c : cases) EXPECT_EQ(Extensions::RoundMoney(c.in), c.out) << c.in;
    // Doubles of this size are 2 apart, so the literal is stored as 12345678901234568. The result
    // is therefore compared with the variable and must come back unchanged.
    const double huge = 12345678901234567.0;
    EXPECT_EQ(Extensions::RoundMoney(huge), huge);
}

}  // namespace
}  // namespace Velmora::Testing

// The pieces of periphery are listed once (Assets::kPeripheryPieces): the shipped scene's room and
// upgrades panel, the asset keys its components name, and the simulated player's order all have
// to agree with that list.
#include <algorithm>
#include <string>
#include <vector>

#include "MainSceneFixture.h"
#include "app/SimulatePlaces.h"
#include "game/assets/GameAssets.h"
#include "game/periphery/PeripheryComponent.h"

namespace Velmora::Testing {
namespace {
using App::Simulation::PieceOrder;
using Assets::kPeripheryPieces;

// Both prefixes end in a slash, so a piece's name completes the path: "World/Room/" plus the name
// gives the object in the room, and the rows prefix plus the name and "/Buy" gives its button.
constexpr const char* kRoom = "World/Room/";
constexpr const char* kRows = "Canvas/UpgradesPanel/Panel/Rows/";

class PeripheryListTest : public MainSceneTest {};

// The list is joined to the scene by name and to the assets by a pointer to member, so each
// component must hold exactly the data its own entry selects. The check runs from the list to the
// scene only: an extra object in the room would go unnoticed.
TEST_F(PeripheryListTest, EveryPieceOfTheListIsInTheRoomAndThePanelWithItsOwnData) {
    Load();
    for (const auto& piece : kPeripheryPieces) {
        SCOPED_TRACE(piece.key);
        Engine::SceneObject* inRoom = rt->FindPath(kRoom + std::string(piece.name));
        // An ASSERT, because the next line dereferences the pointer; it ends the whole test at the
        // first missing piece, while the EXPECTs below let the loop go on.
        ASSERT_NE(inRoom, nullptr) << "no " << piece.name << " in the room";
        const auto* component = inRoom->GetComponent<Periphery::PeripheryComponent>();
        ASSERT_NE(component, nullptr);
        // The room's component names its data by the asset key "periphery/<key>".
        EXPECT_EQ(component->_upgradeData, Assets::GameAssets::Get().*piece.data);
        // Looking up the button rather than the row makes a row without its Buy button fail too.
        EXPECT_NE(rt->FindPath(kRows + std::string(piece.name) + "/Buy"), nullptr) << "no row for " << piece.name;
    }
}

TEST_F(PeripheryListTest, TheSimulatedPlayerWeighsEveryPieceOfTheListByItsComponent) {
    Load();
    const auto& pieces = App::Simulation::Pieces();
    // Equal counts keep the loop below from passing on an empty or shortened set of pieces.
    ASSERT_EQ(pieces.size(), std::size(kPeripheryPieces));
    for (const auto& piece : pieces) {
        SCOPED_TRACE(piece.key);
        Engine::SceneObject* inRoom = rt->FindPath(kRoom + std::string(piece.name));
        ASSERT_NE(inRoom, nullptr);
        const auto* component = inRoom->GetComponent<Periphery::PeripheryComponent>();
        ASSERT_NE(component, nullptr);
        // The type is compared as text, so renaming a component class means changing the
        // simulation's type string with it.
        EXPECT_EQ(component->TypeName(), piece.type);
    }
}

// Needs no scene, hence a plain TEST. The "webcam" order has four entries and also lacks the
// camera, yet the error must name the unknown key, so that complaint wins over the missing piece.
// "Keyboard" fails because keys are case-sensitive. The last order holds all four pieces and fails
// only for its second chair.
TEST(PieceOrderTest, AnOrderMustNameTheGamesPiecesEachOnce) {
    struct Case {
        std::vector<PieceOrder> order;
        // A fragment to be found anywhere in the exception's message, not the whole of it.
        std::string error;  // empty: taken
    };
    const std::vector<Case> cases = {
        {{{"camera", "CameraComponent"}, {"monitor", "MonitorComponent"}, {"chair", "ChairComponent"}, {"keyboard", "KeyboardComponent"}}, ""},
        {{{"keyboard", "KeyboardComponent"}, {"chair", "ChairComponent"}, {"monitor", "MonitorComponent"}},
         "leaves out a piece of the game: camera"},
        {{{"keyboard", "KeyboardComponent"}, {"chair", "ChairComponent"}, {"monitor", "MonitorComponent"}, {"webcam", "CameraComponent"}},
         "names a piece the game lacks: webcam"},
        {{{"Keyboard", "KeyboardComponent"}, {"chair", "ChairComponent"}, {"monitor", "MonitorComponent"}, {"camera", "CameraComponent"}},
         "names a piece the game lacks: Keyboard"},
        {{{"keyboard", "KeyboardComponent"}, {"chair", "ChairComponent"}, {"monitor", "MonitorComponent"}, {"camera", "CameraComponent"},
          {"chair", "ChairComponent"}},
         "names a piece twice: chair"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.empty() ? "taken" : c.error);
        if (c.error.empty()) {
            const auto pieces = App::Simulation::OrderPieces(c.order, kPeripheryPieces);
            ASSERT_EQ(pieces.size(), c.order.size());
            // Compared index by index: the result must keep the order that was asked for, not the
            // list's own.
            for (size_t i = 0; i < pieces.size(); ++i) {
                EXPECT_STREQ(pieces[i].key, c.order[i].key);
                EXPECT_STREQ(pieces[i].type, c.order[i].type);
                const auto* listed = std::find_if(std::begin(kPeripheryPieces), std::end(kPeripheryPieces),
                                                  [&](const auto& p) { return std::string(p.key) == c.order[i].key; });
                EXPECT_EQ(pieces[i].name, listed->name);  // the name is the list's own
            }
            continue;
        }
        try {
            App::Simulation::OrderPieces(c.order, kPeripheryPieces);
            // Reached only if nothing was thrown; it is not fatal, so the remaining cases still
            // run.
            ADD_FAILURE() << "taken";
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace Velmora::Testing

// The house the player lives in, its bonus to every stream's money, and the window to buy the next.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Fields.h"
#include "engine/Math.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"
#include "game/ButtonComponent.h"
#include "game/ISave.h"
#include "game/house/HouseData.h"

namespace Velmora {
class Window;
}

namespace Velmora::House {

// Sits on the house window's object. Houses are bought strictly in order; the current one is
// the room's backdrop.
class House : public Engine::SceneComponent, public ISave {
public:
    static constexpr const char* kType = "House";
    Engine::Color _inactiveRoomColor = Engine::Color::Rgb(90, 80, 120);
    // All houses in the order they are bought; the first is where a new player lives.
    std::vector<std::shared_ptr<const HouseData>> _houseDataList;
    Engine::Ref<Engine::Image> _target;
    Engine::Ref<Engine::Image> _image;
    Engine::Ref<Engine::Image> _lockImage;
    Engine::Ref<ButtonComponent> _purchaseButton;
    Engine::Ref<Engine::Button> _nextRoomButton;
    Engine::Ref<Engine::Button> _previousRoomButton;
    Engine::Ref<Engine::Text> _infoText;
    // The window this panel sits in (its own object's).
    Engine::Ref<Window> _window;

    // The percentage the current house adds to a stream's money reward.
    double GetValue() const;
    int Index() const { return _index; }
    int SelectedRoomIndex() const { return _selectedRoomIndex; }

    void CollectData() override { WriteData(); }
    void WriteData() override;
    void InitData() override;

    void Start() override;
    void DeclareFields(Engine::Fields& f) override;
    void CheckFields() const override;
    void Dump(nlohmann::json& out) const override;

protected:
    int _index = 0;  // the house the player lives in

private:
    void BuyRoom();
    void ShowNext();
    void ShowPrevious();
    void Display();
    void SetTargetSprite();
    std::string GetPurchaseButtonText() const;
    const HouseData& At(int index) const;
    int LastIndex() const { return static_cast<int>(_houseDataList.size()) - 1; }

    int _selectedRoomIndex = 0;
};

}  // namespace Velmora::House

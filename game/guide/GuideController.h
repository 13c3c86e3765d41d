// Decides which of the mentor's guides plays: the six built-in ones and any built on the spot,
// each until the player has dismissed it once, one at a time.
#pragma once

#include <string>
#include <vector>

#include "engine/Fields.h"
#include "game/guide/GuideItem.h"
#include "game/guide/GuideView.h"

namespace Velmora::Guide {

class GuideController : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "GuideController";
    static constexpr double DELAY_SECONDS = 0.2;
    static constexpr int GUIDES_COUNT = 6;

    Engine::Ref<GuideView> _view;

    GuideController();

    void DeclareFields(Engine::Fields& f) override { f.Ref("_view", _view).Required(); }

    void Awake() override;
    void Start() override;
    // Switching the controller off stops the waiting guides with its tasks.
    void OnDisable() override { _waiting.clear(); }

    // Built-in guide 0 to 5 (0 plays by itself on the first frame). Throws std::out_of_range otherwise.
    void PlayGuideByIndex(int index);
    // Plays the guide 0.2 s of game time from now, unless it has been dismissed before or the
    // same guide is already waiting or on screen. Whether it plays is decided now.
    void PlayGuide(GuideItem guide);

    const std::vector<GuideItem>& Guides() const { return _guides; }
    void Dump(nlohmann::json& out) const override;

private:
    Engine::Task PlayGuideAfterDelay(GuideItem guide);
    bool IsRequested(const std::string& key) const;

    std::vector<GuideItem> _guides;
    std::vector<std::string> _waiting;  // keys of the guides waiting for their turn
};

}  // namespace Velmora::Guide

// The mentor's guides marked as seen, as after a player's first run: the game stands still while a
// guide is on screen, which runs that test other screens do not want.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/PlayerPrefs.h"
#include "game/guide/GuideController.h"
#include "game/stream/StreamWindow.h"

namespace VelmoraTest {

inline std::vector<std::string> GuideKeys() {
    std::vector<std::string> keys;
    const Velmora::Guide::GuideController controller;
    for (const auto& guide : controller.Guides()) keys.push_back(guide.Key());
    keys.push_back(Velmora::Guide::GuideItem(Velmora::Stream::StreamWindow::ENERGY_GUIDE_TITLE, {}).Key());
    return keys;
}

// In this process's preference store (its user directories already set).
inline void MarkGuidesSeen() {
    for (const auto& key : GuideKeys()) Engine::PlayerPrefs::SetInt(key, 1);
}

// In the preference file of a home directory that a child process will use as --data-dir.
inline void MarkGuidesSeen(const std::string& home) {
    nlohmann::json prefs = nlohmann::json::object();
    for (const auto& key : GuideKeys()) prefs[key] = 1;
    std::filesystem::create_directories(std::filesystem::path(home) / "config");
    std::ofstream(std::filesystem::path(home) / "config" / "prefs.json") << prefs.dump();
}

}  // namespace VelmoraTest

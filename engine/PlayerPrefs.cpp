// Preferences as a small JSON object of integers, read once and rewritten on every change.
#include "engine/PlayerPrefs.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/Log.h"
#include "engine/UserDirs.h"
#include "engine/StaticResets.h"

namespace Engine {
namespace {
std::optional<std::map<std::string, int>>& Cache() {
    static std::optional<std::map<std::string, int>> cache;
    return cache;
}

std::map<std::string, int>& Values() {
    auto& cache = Cache();
    if (cache) return *cache;
    cache.emplace();
    std::string text;
    const std::string path = PlayerPrefs::FilePath();
    if (!ReadFile(path, text)) return *cache;
    try {
        const auto j = nlohmann::json::parse(text);
        if (!j.is_object()) throw std::runtime_error("not an object");
        for (const auto& [k, v] : j.items()) {
            if (!v.is_number_integer()) throw std::runtime_error("value of " + k + " is not an integer");
            const auto n = v.get<int64_t>();
            if (n < INT32_MIN || n > INT32_MAX) throw std::runtime_error("value of " + k + " is out of range");
            (*cache)[k] = static_cast<int>(n);
        }
    } catch (const std::exception& e) {
        cache->clear();
        Log::Write("Preferences file " + path + " is damaged and was ignored: " + e.what());
    }
    return *cache;
}

void Persist() {
    const std::string text = nlohmann::json(Values()).dump();
    if (!WriteFileAtomically(PlayerPrefs::FilePath(), text)) Log::Write("Could not write the preferences file " + PlayerPrefs::FilePath());
}
}  // namespace

std::string PlayerPrefs::FilePath() { return UserDirs::ConfigDir() + "/prefs.json"; }

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    auto& v = Values();
    auto it = v.find(key);
    return it == v.end() ? defaultValue : it->second;
}

void PlayerPrefs::SetInt(const std::string& key, int value) {
    auto& v = Values();
    auto it = v.find(key);
    if (it != v.end() && it->second == value) return;
    v[key] = value;
    Persist();
}

bool PlayerPrefs::HasKey(const std::string& key) { return Values().count(key) > 0; }

void PlayerPrefs::DeleteKey(const std::string& key) {
    if (Values().erase(key)) Persist();
}

void PlayerPrefs::DeleteAll() {
    Values().clear();
    Persist();
}

void PlayerPrefs::Reset() { Cache().reset(); }

namespace {
const Engine::StaticResets::Registration kStaticReset{"Engine::PlayerPrefs", &PlayerPrefs::Reset};
}  // namespace

}  // namespace Engine

// Preferences as a small JSON object of integers, read once and rewritten on every change.
#include "engine/PlayerPrefs.h"

#include <climits>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/FlatJson.h"
#include "engine/Log.h"
#include "engine/Printable.h"
#include "engine/UserDirs.h"
#include "engine/StaticResets.h"

namespace Engine {
namespace {
std::optional<std::map<std::string, int>>& Cache() {
    static std::optional<std::map<std::string, int>> cache;
    return cache;
}

// Set aside, so a file the game cannot use is neither lost nor read again at the next start:
// moved, or (when its good keys are still used) a copy of the text read written beside it. Either
// way a link at the aside name is replaced, never written through.
void KeepAside(const std::string& path, const std::string* copyOf) {
    const std::string aside = path + ".damaged";
    std::string error;
    if (copyOf) {
        WriteFileAtomically(aside, *copyOf, &error);
    } else {
        std::error_code ec;
        std::filesystem::rename(path, aside, ec);
        if (ec) error = ec.message();
    }
    Log::Write("Preferences file " + path + (error.empty() ? " kept as " + aside : " could not be kept aside: " + error));
}

std::map<std::string, int>& Values() {
    auto& cache = Cache();
    if (cache) return *cache;
    cache.emplace();
    std::string text;
    const std::string path = PlayerPrefs::FilePath();
    const ReadResult read = ReadFileBounded(path, text, PlayerPrefs::kMaxFileBytes);
    if (read.status == ReadStatus::Missing) return *cache;
    if (!read.Ok()) {
        Log::Write("Preferences file " + path + " is damaged and was ignored: it " + read.error);
        KeepAside(path, nullptr);
        return *cache;
    }
    const FlatObject file = ReadFlatObject(text);
    if (!file.ok) {
        Log::Write("Preferences file " + path + " is damaged and was ignored: " + file.error);
        KeepAside(path, nullptr);
        return *cache;
    }
    // A bad value costs only its own key; the others are read as they are.
    bool dropped = false;
    for (const FlatMember& m : file.members) {
        const nlohmann::json* v = m.value ? &*m.value : nullptr;
        const bool inRange = v && v->is_number_integer() &&
                             (v->is_number_unsigned() ? v->get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX)
                                                      : v->get<int64_t>() >= INT32_MIN && v->get<int64_t>() <= INT32_MAX);
        if (inRange) {
            (*cache)[m.key] = static_cast<int>(v->get<int64_t>());
            continue;
        }
        cache->erase(m.key);
        dropped = true;
        const bool outOfRange = (v && v->is_number_integer()) || m.problem == kNumberOutOfRange;
        Log::Write("Preferences file " + path + " is damaged: " +
                   (m.problem == kGivenTwice ? Printable(m.key, 80) + " " + m.problem
                                             : "the value of " + Printable(m.key, 80) +
                                                   (outOfRange ? " is out of range" : " is not an integer")) +
                   " and was dropped");
    }
    if (dropped) KeepAside(path, &text);
    return *cache;
}

void Persist() {
    const std::string text = nlohmann::json(Values()).dump();
    std::string error;
    if (!WriteFileAtomically(PlayerPrefs::FilePath(), text, &error)) Log::Write("Could not write the preferences: " + error);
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

// The registry of static resets.
#include "engine/StaticResets.h"

#include <algorithm>
#include <utility>

namespace Engine {
namespace {
// Constructed on first use: registrations run during static initialisation of other files.
std::vector<std::pair<std::string, std::function<void()>>>& Entries() {
    static std::vector<std::pair<std::string, std::function<void()>>> entries;
    return entries;
}
}  // namespace

void StaticResets::Register(std::string name, std::function<void()> reset) {
    auto& entries = Entries();
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
    if (it != entries.end()) it->second = std::move(reset);
    else entries.emplace_back(std::move(name), std::move(reset));
}

void StaticResets::ResetAll() {
    // A copy: a reset may register (a class made on first use).
    const auto entries = Entries();
    for (const auto& [name, reset] : entries) reset();
}

std::vector<std::string> StaticResets::Names() {
    std::vector<std::string> names;
    for (const auto& e : Entries()) names.push_back(e.first);
    return names;
}

}  // namespace Engine

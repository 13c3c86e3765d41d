// The one registry of static resets: every static class registers how to return to its first-use
// state, and a session, a test or a benchmark starts clean with one ResetAll().
//
// Each static class registers itself in its own source file, at static initialisation:
//
//     static const Engine::StaticResets::Registration kReset{"Profile", &Profile::Reset};
//
// A class whose source file is not linked into a program has no state there to reset.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Engine {

class StaticResets {
public:
    // Registering a name again replaces its reset (no name is reset twice).
    static void Register(std::string name, std::function<void()> reset);
    // Runs every registered reset, in the order of registration.
    static void ResetAll();
    static std::vector<std::string> Names();

    struct Registration {
        Registration(std::string name, std::function<void()> reset) { Register(std::move(name), std::move(reset)); }
    };
};

}  // namespace Engine

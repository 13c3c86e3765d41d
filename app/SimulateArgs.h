// velmora simulate's command line: what it asks for, and the player policy it makes.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/SimulatePolicy.h"

namespace Velmora::App::Simulation {

extern const std::string_view kUsage;

// A command line that cannot be run: unknown argument, missing value, value out of range.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SimulateArgs {
    bool help = false;
    std::optional<std::string> outDir, dataDir, policyFile;
    int days = 7;
    bool plots = true, quiet = false;
    // The policy's options given on the command line ("--seed", "7"), in their order.
    std::vector<std::pair<std::string, std::string>> overrides;
};

// Throws UsageError; "--help" stops at once with help set.
SimulateArgs ParseArgs(int argc, char** argv);
// The policy file (or the default policy) with the command line's options over it, checked;
// throws PolicyError.
Policy PolicyOf(const SimulateArgs& args);

}  // namespace Velmora::App::Simulation

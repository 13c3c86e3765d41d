// velmora simulate: plays the real game headless with a player policy over days and reports its
// pacing (milestones, series, plots).
#pragma once

#include <iosfwd>

namespace Velmora::App {

// velmora simulate --out DIR [--days N] [--policy FILE] [options]; see docs/economy.md.
// Exit codes: 0 done, 1 failed (a step the game refused, gnuplot missing), 2 wrong usage.
int SimulateMain(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace Velmora::App

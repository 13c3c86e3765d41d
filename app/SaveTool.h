// The save tool for players and support: export, check, import, history and restore of the
// local saved game.
#pragma once

#include <iosfwd>

namespace Velmora::App {

// velmora save [--data-dir DIR] export FILE|check FILE|import FILE|history|restore N
// Exit codes: 0 done, 1 failed (damaged text, no saved game, store error), 2 wrong usage.
int SaveToolMain(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace Velmora::App

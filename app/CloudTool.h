// The cloud account tool: sets up this machine's account on a saved-games service.
#pragma once

#include <iosfwd>

namespace Velmora::App {

// velmora cloud register|login --server URL [--player NAME] [--data-dir DIR]
// The password is read from standard input (without echo on a terminal).
// Exit codes: 0 done, 1 failed (refused, unreachable, cannot write the account file), 2 wrong usage.
int CloudToolMain(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace Velmora::App

// Command line of the velmora executable.
#pragma once

namespace Velmora::App {

// velmora [--data-dir DIR] [--headless --script FILE|-] [--scene N] [--seed N] [--verbose]
// velmora --help
int Main(int argc, char** argv);

}  // namespace Velmora::App

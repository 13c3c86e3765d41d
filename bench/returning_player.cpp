// Makes HOME the data folder of a returning player (the mentor's guides seen) whose window opens
// at 540 x 960 (the bare programs' size), for the window benchmarks that start the game with
// --data-dir HOME.
// usage: returning_player HOME
#include <cstdio>
#include <fstream>

#include "bench/BenchSession.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: returning_player HOME\n");
        return 2;
    }
    Velmora::Bench::MarkGuidesSeen(argv[1]);
    std::ofstream(std::filesystem::path(argv[1]) / "config" / "window.json") << R"({"width": 540, "height": 960, "fullscreen": false})"
                                                                                << "\n";
    return 0;
}

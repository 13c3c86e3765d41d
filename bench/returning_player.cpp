// Makes HOME the data folder of a returning player (the mentor's guides seen), for the window
// benchmarks that start the game with --data-dir HOME.
// usage: returning_player HOME
#include <cstdio>

#include "bench/BenchSession.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: returning_player HOME\n");
        return 2;
    }
    Velmora::Bench::MarkGuidesSeen(argv[1]);
    return 0;
}

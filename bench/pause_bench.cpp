// The pause step on the main thread with 20 games: the runtime's SetPaused(true) on the real main
// scene (loaded through the session as the driver loads it, with the log file open), so it
// measures whatever the scene does at a pause (collect, check, serialise, hand over). Prints the
// median, 99th percentile and the longest of many pauses, each followed by a resume and a few
// frames in which the handed-over work comes back.
// usage: pause_bench [PAUSES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "bench/BenchSession.h"
#include "game/Settings.h"
#include "game/games/Game.h"

namespace {
constexpr int kGames = 20;

// The shipped games, copied under new names up to kGames, in a folder put in front of the data.
std::filesystem::path TwentyGames() {
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-bench-games-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto shipped = Engine::Assets::Resolve("games.json");
    if (!shipped) throw std::runtime_error("no games.json");
    nlohmann::json data = nlohmann::json::parse(std::ifstream(*shipped));
    auto& games = data.at("games");
    const size_t shippedCount = games.size();
    for (size_t i = shippedCount; i < kGames; ++i) {
        nlohmann::json copy = games[i % shippedCount];
        copy["title"] = copy["title"].get<std::string>() + " " + std::to_string(i / shippedCount + 1);
        games.push_back(copy);
    }
    games.erase(games.begin() + kGames, games.end());
    std::ofstream(dir / "games.json") << data.dump(2);
    return dir;
}
}  // namespace

int main(int argc, char** argv) {
    const int pauses = argc > 1 ? std::atoi(argv[1]) : 2000;
    const bool notifications = !(argc > 2 && std::string(argv[2]) == "no-notifications");
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const auto data = TwentyGames();
    setenv("VELMORA_DATA", data.c_str(), 1);
    int code = 0;
    {
        Velmora::Bench::BenchSession s("pause");
        const size_t games = s.Rt().FindAll<Velmora::Games::Game>().size();
        Velmora::Settings::Notifications().SetIsChecked(notifications);
        std::vector<double> micros;
        micros.reserve(pauses);
        for (int i = 0; i < pauses; ++i) {
            const auto start = std::chrono::steady_clock::now();
            s.Rt().SetPaused(true);
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            s.Rt().SetPaused(false);
            s.Rt().RunFor(0.05);
        }
        std::sort(micros.begin(), micros.end());
        auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<size_t>(q * micros.size()))]; };
        std::printf("pause step on the main thread, %zu games in the scene, %d pauses\n", games, pauses);
        std::printf("median %.1f us  99th percentile %.1f us  max %.1f us  (goal: 99th percentile under 1000 us)\n", at(0.5),
                    at(0.99), micros.back());
        if (games != kGames) {
            std::fprintf(stderr, "pause_bench: the scene has %zu games, not %d\n", games, kGames);
            code = 1;
        }
    }
    std::filesystem::remove_all(data);
    return code;
}

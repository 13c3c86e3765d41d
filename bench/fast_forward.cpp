// Headless fast-forward of the real game, started as the driver starts it (the loading scene,
// the sign-in and the load): simulated seconds per CPU second
//   idle:         the main screen with nobody touching it, hour after hour (at least half a CPU
//                 second of them), leaping over idle frames;
//   day of play:  bench/day-of-play.txt.gz replayed line by line through the driver, as
//                 `velmora --headless --script` plays it: a day recorded once by a player policy
//                 (bench/record-day.sh), streams whenever the battery allows and a verdict 0.5 s
//                 after each message appears (about 100,000 taps). The simulated time is the
//                 game's running time (frames' real time; the background is not counted).
// The two take turns; each turn is printed, then the min, median and max.
// usage: fast_forward [TURNS [SCRIPT]]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Session.h"
#include "bench/BenchSession.h"
#include "bench/Rows.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Velmora::Bench::ProcessCpuSeconds;

// The lines of a gzip-compressed text file (read through gzip -dc, no shell).
std::vector<std::string> ReadGzipLines(const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {"gzip", "-dc", "--", path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "gzip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot run gzip");
    }
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("gzip could not read " + path);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

struct Figure {
    double simulated = 0, cpu = 0;
    double TimesRealTime() const { return cpu > 0 ? simulated / cpu : 0; }
};

Figure IdleHour() {
    Velmora::Bench::BenchSession s("idle");
    s.Rt().SetLeaping(true);
    const double before = s.Rt().RealTime(), cpu = ProcessCpuSeconds();
    // Hours one after another, until the CPU time can be read to a per cent.
    for (int hour = 0; hour < 24 * 365 && (hour < 1 || ProcessCpuSeconds() - cpu < 0.5); ++hour) s.Rt().RunFor(3600);
    return {s.Rt().RealTime() - before, ProcessCpuSeconds() - cpu};
}

// The recorded day: each part up to a line "# restart" is one run of the program in the same
// new home, seed 1. Every line must be carried out, and every tap taken by what it aimed at (or
// by a switched-off control, as the recording met it); else the replay no longer follows the
// recording, and the figure would be of another day.
Figure DayOfPlay(const std::vector<std::string>& lines, int& taps) {
    const fs::path home = fs::temp_directory_path() / ("velmora-bench-day-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    Velmora::App::Options options;
    options.headless = true;
    options.dataDir = home.string();
    options.seed = 1;
    Figure f;
    taps = 0;
    const double cpu = ProcessCpuSeconds();
    {
        auto session = std::make_unique<Velmora::App::Session>(options);
        double start = session->Rt().RealTime();
        int number = 0;
        for (const std::string& line : lines) {
            if (line == "# restart") {
                f.simulated += session->Rt().RealTime() - start;
                session.reset();
                session = std::make_unique<Velmora::App::Session>(options);
                start = session->Rt().RealTime();
                number = 0;
                continue;
            }
            const nlohmann::json answer = session->Automation().Execute(line, ++number);
            if (answer.is_null()) continue;
            if (!answer.value("ok", false)) throw std::runtime_error("the replay failed at \"" + line + "\": " + answer.dump());
            if (line.rfind("tap ", 0) == 0) {
                ++taps;
                const std::string path = line.substr(4);
                const auto& taken = answer["taken"];
                if (taken.is_string() && taken != path && taken.get<std::string>().rfind(path + "/", 0) != 0)
                    throw std::runtime_error("the replay went astray: \"" + line + "\" was taken by " + taken.get<std::string>() +
                                             " (record the day again with bench/record-day.sh)");
            }
        }
        f.simulated += session->Rt().RealTime() - start;
    }
    f.cpu = ProcessCpuSeconds() - cpu;
    std::error_code ec;
    fs::remove_all(home, ec);
    return f;
}
}  // namespace

int main(int argc, char** argv) {
    const int turns = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::string script = argc > 2 ? argv[2] : VELMORA_BENCH_SOURCE_DIR "/day-of-play.txt.gz";
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    try {
        const std::vector<std::string> lines = ReadGzipLines(script);
        std::printf("headless fast-forward, %d turns: idle hours leaping; the day of %s (%zu lines)\n", turns, script.c_str(),
                    lines.size());
        std::vector<double> idle, day;
        for (int i = 0; i < turns; ++i) {
            int taps = 0;
            Figure a, b;
            if (i % 2 == 0) a = IdleHour(), b = DayOfPlay(lines, taps);
            else b = DayOfPlay(lines, taps), a = IdleHour();
            idle.push_back(a.TimesRealTime());
            day.push_back(b.TimesRealTime());
            std::printf("turn %d: idle %.0f s in %.4f CPU s, %.3g x real time; day of play %.0f s (%d taps) in %.3f CPU s, %.3g x real time\n",
                        i + 1, a.simulated, a.cpu, idle.back(), b.simulated, taps, b.cpu, day.back());
        }
        Velmora::Bench::Row("P5 fast-forward idle, x real time", idle, 1e6, false);
        Velmora::Bench::Row("P5 fast-forward, a recorded day of play with verdicts every 0.5 s, x real time", day, 3e5, false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fast_forward: %s\n", e.what());
        return 1;
    }
    return 0;
}

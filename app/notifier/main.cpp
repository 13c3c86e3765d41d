// velmora-notifier: delivers the game's pending notifications while the game is closed.
//   velmora-notifier --data-dir DIR [--backend auto|log] [--poll SECONDS] [--answer-ms MS] [--autostart]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "engine/DeviceClock.h"
#include "engine/Log.h"
#include "platform/notifications/Notifier.h"

int main(int argc, char** argv) {
    namespace N = Velmora::Platform::Notifications;
    N::NotifierOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--autostart") {
            options.autostart = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "velmora-notifier: " << a << " needs a value\n";
            return 2;
        }
        const std::string v = argv[++i];
        if (a == "--data-dir") options.dataDir = v;
        else if (a == "--backend") options.backend = N::ParseBackend(v);
        else if (a == "--poll") {
            char* end = nullptr;
            const double s = std::strtod(v.c_str(), &end);
            if (!end || *end || !(s > 0)) {
                std::cerr << "velmora-notifier: --poll needs a positive number\n";
                return 2;
            }
            options.pollSeconds = std::clamp(s, 0.01, 60.0);
        } else if (a == "--answer-ms") {
            char* end = nullptr;
            const long ms = std::strtol(v.c_str(), &end, 10);
            if (!end || *end || ms < 50 || ms > 10000) {
                std::cerr << "velmora-notifier: --answer-ms needs a number from 50 to 10000\n";
                return 2;
            }
            options.timeouts.answerMs = static_cast<int>(ms);
        } else {
            std::cerr << "velmora-notifier: unknown argument " << a << "\n";
            return 2;
        }
    }
    if (options.dataDir.empty()) {
        std::cerr << "usage: velmora-notifier --data-dir DIR [--backend auto|log] [--poll SECONDS] [--answer-ms MS]"
                     " [--autostart]\n";
        return 2;
    }
    Engine::Log::OpenFile(options.dataDir + "/notifier.log");
    Engine::SystemClock clock;
    options.clock = &clock;
    options.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    try {
        return N::RunNotifier(options);
    } catch (const std::exception& e) {
        // The data directory went away, or cannot be written: nothing left to serve.
        Engine::Log::Write(std::string("Notifier stopped: ") + e.what());
        return 1;
    }
}

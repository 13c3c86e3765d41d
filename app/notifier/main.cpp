// velmora-notifier: delivers the game's pending notifications while the game is closed.
//   velmora-notifier --data-dir DIR [--backend auto|log] [--poll SECONDS] [--answer-ms MS] [--autostart]
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

#include "engine/DeviceClock.h"
#include "engine/Log.h"
#include "platform/notifications/Notifier.h"
#include "platform/notifications/Wakeup.h"

namespace {
// Reads the command line into the notifier's options, gives them a clock and a sleep that can be
// interrupted, and hands control to RunNotifier, whose result becomes the exit status. A bad
// command line ends with 2 before the log is opened, and an exception from the run ends with 1.
constexpr const char* kUsage =
    "usage: velmora-notifier --data-dir DIR [--backend auto|log] [--poll SECONDS] [--answer-ms MS] [--autostart]\n";
}  // namespace

int main(int argc, char** argv) {
    namespace N = Velmora::Platform::Notifications;
    N::NotifierOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Answered as soon as it is met, so help needs no data directory.
        if (a == "--help" || a == "-h") {
            std::cout << kUsage
                      << "Delivers the notifications Velmora has scheduled in DIR while the game is away, then exits.\n"
                         "  --data-dir DIR      the game's data directory (required)\n"
                         "  --backend auto|log  the desktop's notification server when there is one (auto, the\n"
                         "                      default), or notifications.log only\n"
                         "  --poll SECONDS      the longest sleep, 0.01 to 60 (default: until the next fire time)\n"
                         "  --answer-ms MS      how long a call waits for the server, 50 to 10000 (default 2000)\n"
                         "  --autostart         keep the login entry in step: removed once nothing is pending\n";
            return 0;
        }
        // The one option without a value besides help, so it is handled before the check that a
        // value follows.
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
            // Text left after the number is refused, as in "2s". An empty value reads as 0 and
            // fails the last test, which is written as a negation so that NaN fails too.
            if (!end || *end || !(s > 0)) {
                std::cerr << "velmora-notifier: --poll needs a positive number\n";
                return 2;
            }
            // Out-of-range numbers are pulled in, not refused: 0.001 becomes 0.01 and 300 becomes
            // 60.
            options.pollSeconds = std::clamp(s, 0.01, 60.0);
        } else if (a == "--answer-ms") {
            char* end = nullptr;
            const long ms = std::strtol(v.c_str(), &end, 10);
            // Unlike --poll, a value out of range is an error. A number too large for a long comes
            // back as the largest long and is refused here, before the narrowing to int.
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
        std::cerr << kUsage;
        return 2;
    }
    // Waits until the directory is known, since the log's path is built from it.
    Engine::Log::OpenFile(options.dataDir + "/notifier.log");
    Engine::SystemClock clock;
    // The options hold only a pointer to the clock, and the sleep function below only a reference
    // to wakeup. Both are locals of main declared outside the try block, so they outlive the run.
    options.clock = &clock;
    // Sleeps until the next fire time; the game's changes to the store and a change of the
    // clock wake the helper sooner.
    N::Wakeup wakeup(options.dataDir);
    options.sleep = [&wakeup](double s) { wakeup.Sleep(s); };
    try {
        return N::RunNotifier(options);
    } catch (const std::exception& e) {
        // The data directory went away, or cannot be written: nothing left to serve.
        Engine::Log::Write(std::string("Notifier stopped: ") + e.what());
        return 1;
    }
}

// Parses the command line and runs the game in the chosen mode.
#include "app/Cli.h"

#include <fstream>
#include <iostream>
#include <string_view>

#include "app/SaveTool.h"
#include "app/Session.h"
#include "app/DesktopLoop.h"

namespace Velmora::App {
namespace {
constexpr std::string_view kUsage =
    "usage: velmora [--data-dir DIR] [--scene N] [--seed N] [--verbose]\n"
    "       velmora --headless --script FILE|- [--data-dir DIR] [--scene N] [--seed N] [--verbose]\n"
    "       velmora save [--data-dir DIR] export FILE|check FILE|import FILE|history|restore N\n"
    "       velmora --version | --help\n"
    "The data directory (also VELMORA_HOME) holds preferences, saves and logs.\n";

int Fail(const std::string& message) {
    std::cerr << "velmora: " << message << "\n" << kUsage;
    return 2;
}
}  // namespace

int Main(int argc, char** argv) {
    // The save tool has its own command line.
    if (argc >= 2 && std::string_view(argv[1]) == "save") return SaveToolMain(argc - 1, argv + 1, std::cout, std::cerr);

    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            (void)name;
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--version") {
            std::cout << "velmora " VELMORA_VERSION "\n";
            return 0;
        } else if (a == "--headless") {
            options.headless = true;
        } else if (a == "--verbose") {
            options.verbose = true;
        } else if (a == "--script") {
            auto v = value(a);
            if (!v) return Fail("--script needs a file or -");
            options.script = *v;
        } else if (a == "--data-dir") {
            auto v = value(a);
            if (!v) return Fail("--data-dir needs a directory");
            options.dataDir = *v;
        } else if (a == "--scene" || a == "--seed") {
            auto v = value(a);
            if (!v) return Fail(std::string(a) + " needs a number");
            try {
                size_t used = 0;
                const unsigned long long n = std::stoull(*v, &used);
                if (used != v->size()) throw std::invalid_argument(*v);
                if (a == "--scene") options.scene = static_cast<int>(n);
                else options.seed = n;
            } catch (const std::exception&) {
                return Fail(std::string(a) + " needs a number, not " + *v);
            }
        } else {
            return Fail("unknown argument " + std::string(a));
        }
    }
    if (options.headless && options.script.empty()) return Fail("--headless needs --script FILE or -");

    try {
        Session session(options);
        int code = 0;
        if (options.headless) {
            if (options.script == "-") {
                code = session.Automation().Run(std::cin, std::cout);
            } else {
                std::ifstream in(options.script);
                if (!in) return Fail("cannot read script " + options.script);
                code = session.Automation().Run(in, std::cout);
            }
        } else {
            code = RunDesktopLoop(session, options);
        }
        session.Shutdown();
        return code;
    } catch (const std::exception& e) {
        ReportFatalError(e.what(), options);
        return 1;
    }
}

}  // namespace Velmora::App

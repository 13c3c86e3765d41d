// Parses the command line and runs the game in the chosen mode.
#include "app/Cli.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string_view>
#include <vector>

#include "app/CloudTool.h"
#include "app/SaveTool.h"
#include "app/Simulate.h"
#include "app/Session.h"
#include "app/DesktopLoop.h"
#include "app/UsageText.h"  // made from app/usage.txt

namespace Velmora::App {
namespace {
int Fail(const std::string& message) {
    std::cerr << "velmora: " << message << "\n" << kUsageLines;
    return 2;
}

bool TakesValue(std::string_view a) {
    return a == "--script" || a == "--data-dir" || a == "--scene" || a == "--seed" || a == "--cloud";
}
}  // namespace

int Main(int argc, char** argv) {
    // The save and cloud tools have their own command lines; options may come before their word
    // (velmora --data-dir D save history), and go to them with the rest.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (TakesValue(a)) {
            ++i;
        } else if (a == "simulate") {
            return SimulateMain(argc, argv, std::cout, std::cerr);
        } else if (a == "save" || a == "cloud") {
            std::vector<char*> args{argv[i]};
            for (int j = 1; j < argc; ++j)
                if (j != i) args.push_back(argv[j]);
            const int n = static_cast<int>(args.size());
            return a == "save" ? SaveToolMain(n, args.data(), std::cout, std::cerr)
                               : CloudToolMain(n, args.data(), std::cin, std::cout, std::cerr);
        } else if (a.empty() || a[0] != '-') {
            break;
        }
    }

    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            (void)name;
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            std::cout << kHelpText;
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
            if (!v || v->empty()) return Fail("--script needs a file or -");
            options.script = *v;
        } else if (a == "--cloud") {
            auto v = value(a);
            if (!v) return Fail("--cloud needs the server's URL");
            options.cloud = *v;
        } else if (a == "--data-dir") {
            auto v = value(a);
            if (!v) return Fail("--data-dir needs a directory");
            // An empty root would put the player's files at the top of the file system.
            if (v->empty()) return Fail("--data-dir needs a directory, not an empty text");
            options.dataDir = *v;
        } else if (a == "--scene" || a == "--seed") {
            auto v = value(a);
            if (!v) return Fail(std::string(a) + " needs a number");
            unsigned long long n = 0;
            const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
            if (v->empty() || ec != std::errc() || end != v->data() + v->size())
                return Fail(std::string(a) + " needs a number, not " + *v);
            if (a == "--scene") {
                // Beyond a build index; one that is in range but not registered stops the start.
                if (n > static_cast<unsigned long long>(std::numeric_limits<int>::max()))
                    return Fail("--scene " + *v + ": no scene with that build index");
                options.scene = static_cast<int>(n);
            } else {
                options.seed = n;
            }
        } else {
            return Fail("unknown argument " + std::string(a));
        }
    }
    if (options.headless && options.script.empty()) return Fail("--headless needs --script FILE or -");
    std::ifstream script;
    if (options.headless && options.script != "-") {
        // Checked before anything starts: a script that cannot be read must not look like one that ran.
        std::error_code ec;
        if (std::filesystem::is_directory(options.script, ec)) return Fail("--script " + options.script + " is a directory, not a file");
        script.open(options.script);
        if (!script) return Fail("cannot read script " + options.script);
    }

    try {
        Session session(options);
        int code = 0;
        if (options.headless) {
            code = session.Automation().Run(options.script == "-" ? static_cast<std::istream&>(std::cin) : script, std::cout);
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

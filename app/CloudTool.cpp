// The cloud account tool. It asks the service for a device token and keeps it, with the server
// and the player's name, in the account file of the player's config directory.
#include "app/CloudTool.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "cloud/wire/CloudWire.h"
#include "engine/Engine.h"
#include "platform/savedgames/CloudAccount.h"

namespace Velmora::App {
namespace {
constexpr const char* kUsage =
    "usage: velmora cloud register|login --server URL [--player NAME] [--data-dir DIR]\n"
    "  register   make a new account on the server and sign this machine in to it\n"
    "  login      sign this machine in to an existing account\n"
    "The password is read from standard input. Then play with: velmora --cloud URL\n"
    "Exit codes: 0 done, 1 failed, 2 wrong usage.\n";
constexpr int kOk = 0, kFailed = 1, kUsageError = 2;

// One line of standard input; on a terminal without echo, after a prompt.
std::optional<std::string> ReadPassword(std::istream& in, std::ostream& err, const char* prompt) {
    const bool tty = &in == &std::cin && isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        err << prompt << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(in, line));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        err << "\n";
    }
    if (!got) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}
}  // namespace

int CloudToolMain(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    std::optional<std::string> dataDir, server, player;
    std::string command;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            out << kUsage;
            return kOk;
        } else if (a == "--data-dir" || a == "--server" || a == "--player") {
            if (!value(a == "--data-dir" ? dataDir : a == "--server" ? server : player)) {
                err << "velmora cloud: " << a << " needs a value\n" << kUsage;
                return kUsageError;
            }
        } else if (command.empty() && (a == "register" || a == "login")) {
            command = a;
        } else {
            err << "velmora cloud: unknown argument " << a << "\n" << kUsage;
            return kUsageError;
        }
    }
    if (command.empty() || !server) {
        err << "velmora cloud: " << (command.empty() ? "register or login is needed" : "--server URL is needed") << "\n"
            << kUsage;
        return kUsageError;
    }
    if (!player) {
        const char* user = std::getenv("USER");
        player = user ? user : "";
    }
    if (!CloudWire::ValidPlayerName(*player)) {
        err << "velmora cloud: the player name (--player, else $USER) must be 1 to 64 letters, digits, '.', '_' or '-'\n";
        return kUsageError;
    }

    try {
        Engine::UserDirs::Use(dataDir);
    } catch (const std::exception& e) {
        err << "velmora cloud: " << e.what() << "\n";
        return kFailed;
    }
    Engine::ServiceSettings::Load(Engine::UserDirs::DataDir());

    const std::optional<std::string> password = ReadPassword(in, err, "Password: ");
    if (!password) {
        err << "velmora cloud: no password given on standard input\n";
        return kUsageError;
    }
    const int timeoutMs = static_cast<int>(Engine::ServiceSettings::GetNumber("cloud.timeout_ms", 10000));
    auto outcome = Platform::CloudAccount::SignUp(*server, *player, *password, command == "register", timeoutMs,
                                                  Engine::ServiceSettings::Get("cloud.ca_file"));
    if (!outcome.warning.empty()) err << "velmora cloud: warning: " << outcome.warning << "\n";
    if (!outcome.ok) {
        err << "velmora cloud: " << outcome.message << "\n";
        return kFailed;
    }
    const std::string path = Platform::CloudAccount::DefaultPath();
    // Signing in again to the same account keeps the note that this machine's games were carried over.
    std::string ignored;
    if (auto old = Platform::CloudAccount::Load(path, ignored))
        outcome.credentials.merged = old->merged && old->server == outcome.credentials.server && old->player == outcome.credentials.player;
    if (!Platform::CloudAccount::Save(path, outcome.credentials)) {
        err << "velmora cloud: cannot write " << path << "\n";
        return kFailed;
    }
    out << (command == "register" ? "Registered " : "Signed in as ") << outcome.credentials.player << " on "
        << outcome.credentials.server << "; this machine's token is kept in " << path
        << "\nPlay with: velmora --cloud " << outcome.credentials.server << "\n";
    return kOk;
}

}  // namespace Velmora::App

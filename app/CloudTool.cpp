// The cloud account tool. It asks the service for a device token and keeps it, with the server
// and the player's name, in the account file of the player's config directory.
#include "app/CloudTool.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "cloud/wire/CloudWire.h"
#include "engine/Engine.h"
#include "platform/savedgames/CloudAccount.h"

namespace Velmora::App {
namespace {
// Goes to standard output with exit code 0 for --help, and to standard error after a wrong command
// line. Its text has to be kept in step with the argument loop in CloudToolMain, which doesn't
// read it.
constexpr const char* kUsage =
    "usage: velmora cloud register|login|password --server URL [--player NAME] [--data-dir DIR]\n"
    "       velmora cloud logout [--everywhere] [--data-dir DIR]\n"
    "  register   make a new account on the server and sign this machine in to it\n"
    "  login      sign this machine in to an existing account\n"
    "  password   change the account's password (the current one, then the new one); every\n"
    "             machine but this one is signed out\n"
    "  logout     sign this machine out (its token ends); --everywhere: every machine of the account\n"
    "Passwords are read from standard input, one a line. Then play with: velmora --cloud URL\n"
    "For password and logout, --server and --player default to this machine's account.\n"
    "Exit codes: 0 done, 1 failed, 2 wrong usage.\n";
// A missing password or two new passwords that differ also count as wrong usage (2); a refusal by
// the service or a file that cannot be written is 1.
constexpr int kOk = 0, kFailed = 1, kUsageError = 2;

// One line of standard input; on a terminal without echo, after a prompt.
std::optional<std::string> ReadPassword(std::istream& in, std::ostream& err, const char* prompt) {
    // Compared by address: any stream other than std::cin, such as a string stream, is read
    // plainly with no prompt, and so is std::cin when it is a pipe or a file.
    const bool tty = &in == &std::cin && isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        err << prompt << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        // A copy with only the echo bit cleared, so saved still holds the settings to go back to.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    // A last line without a newline still counts as read; got is false only when the input ends
    // before any character.
    const bool got = static_cast<bool>(std::getline(in, line));
    if (tty) {
        // Echo comes back before the result is looked at, so the end of input restores the
        // terminal too. The newline after it stands in for the Enter that was not echoed.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        err << "\n";
    }
    if (!got) return std::nullopt;
    // Input with Windows line ends leaves a carriage return behind: "abc\r" becomes "abc". An
    // empty line gives an empty text, which differs from nullopt.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

// Arguments are checked first, then the directories, settings and account file are read, and only
// then are passwords asked for. Main in Cli.cpp puts the tool's word at argv[0] and moves earlier
// options behind it: "velmora --data-dir D cloud login" arrives as "cloud --data-dir D login".
int CloudToolMain(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
    std::optional<std::string> dataDir, server, player;
    std::string command;
    bool everywhere = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves the loop's own index past the value, so the value is not parsed again as an
        // argument. False means the option was the last argument.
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
        } else if (a == "--everywhere") {
            everywhere = true;
        } else if (command.empty() && (a == "register" || a == "login" || a == "password" || a == "logout")) {
            // Only the first command word is taken; in "login logout" the second falls through to
            // the unknown argument error.
            command = a;
        } else {
            err << "velmora cloud: unknown argument " << a << "\n" << kUsage;
            return kUsageError;
        }
    }
    if (command.empty()) {
        err << "velmora cloud: register, login, password or logout is needed\n" << kUsage;
        return kUsageError;
    }
    if (everywhere && command != "logout") {
        err << "velmora cloud: --everywhere goes with logout\n" << kUsage;
        return kUsageError;
    }
    // These two commands may find the server in the account file, so a missing --server is not yet
    // an error for them.
    const bool fromAccount = command == "password" || command == "logout";
    if (!server && !fromAccount) {
        err << "velmora cloud: --server URL is needed\n" << kUsage;
        return kUsageError;
    }

    try {
        // Has to run before the settings are loaded, since they are read from the DataDir it
        // chooses.
        Engine::UserDirs::Use(dataDir);
    } catch (const std::exception& e) {
        err << "velmora cloud: " << e.what() << "\n";
        return kFailed;
    }
    Engine::ServiceSettings::Load(Engine::UserDirs::DataDir());
    const int timeoutMs = static_cast<int>(Engine::ServiceSettings::GetNumber("cloud.timeout_ms", 10000));
    const std::string caFile = Engine::ServiceSettings::Get("cloud.ca_file");
    const std::string path = Platform::CloudAccount::DefaultPath();
    std::string accountError;
    // A missing account is no failure yet: register and login go on without one. accountError is
    // kept for the messages further down.
    const std::optional<Platform::CloudCredentials> account = Platform::CloudAccount::Load(path, accountError);

    if (command == "logout") {
        if (!account) {
            err << "velmora cloud: " << accountError << "; this machine is not signed in\n";
            return kFailed;
        }
        std::string error;
        // Logout ends inside this block, before any password is read; the stored credentials are
        // enough for it.
        if (!Platform::CloudAccount::SignOut(path, *account, everywhere, timeoutMs, caFile, error)) {
            err << "velmora cloud: " << error << "\n";
            return kFailed;
        }
        // Reads "Signed this machine out of ann on URL", or with --everywhere "Signed every
        // machine of ann out on URL".
        out << "Signed " << (everywhere ? "every machine of " : "this machine out of ") << account->player
            << (everywhere ? " out" : "") << " on " << account->server << "\n";
        return kOk;
    }
    // Each value is filled in separately, so an explicit --server can go with the stored player,
    // or the other way round.
    if (fromAccount && account) {
        if (!server) server = account->server;
        if (!player) player = account->player;
    }
    // Only the password command can get here without a server: register and login were stopped
    // earlier and logout has returned.
    if (!server) {
        err << "velmora cloud: --server URL is needed (this machine has no account: " << accountError << ")\n" << kUsage;
        return kUsageError;
    }
    if (!player) {
        const char* user = std::getenv("USER");
        player = user ? user : "";
    }
    // Checked before the prompt, so a bad name is reported before anyone types a password. An
    // unset USER arrives here as an empty name.
    if (!CloudWire::ValidPlayerName(*player)) {
        err << "velmora cloud: the player name (--player, else $USER) must be 1 to 64 letters, digits, '.', '_' or '-'\n";
        return kUsageError;
    }

    const std::optional<std::string> password =
        ReadPassword(in, err, command == "password" ? "Current password: " : "Password: ");
    if (!password) {
        err << "velmora cloud: no password given on standard input\n";
        return kUsageError;
    }
    Platform::CloudAccount::Outcome outcome;
    if (command == "password") {
        const std::optional<std::string> fresh = ReadPassword(in, err, "New password: ");
        if (!fresh) {
            err << "velmora cloud: no new password given on standard input\n";
            return kUsageError;
        }
        // Only a person typing unseen is asked twice; piped input needs just two lines, the
        // current password and the new one. Ending the input at this prompt gives nullopt, which
        // also counts as different.
        if (&in == &std::cin && isatty(STDIN_FILENO)) {
            const std::optional<std::string> again = ReadPassword(in, err, "New password again: ");
            if (again != fresh) {
                err << "velmora cloud: the new passwords differ\n";
                return kUsageError;
            }
        }
        // The same form is used for the connection, the stored credentials and the comparison with
        // the old account below.
        const std::string normal = Platform::CloudAccount::NormalServer(*server);
        Platform::CloudHttp http(normal, timeoutMs, caFile);
        const Platform::CloudReply r = http.Post(
            CloudWire::Route::Password,
            {{"player", *player}, {"password", *password}, {"newPassword", *fresh}, {"device", Platform::CloudAccount::DeviceName()}});
        // The order matters: the token is looked up only once contains has found it, and its type
        // is tested before get reads it as a string.
        outcome.ok = r.httpStatus == 200 && r.body.contains("token") && r.body["token"].is_string();
        outcome.message = r.httpStatus == 200 && !outcome.ok ? "the service's answer has no token" : r.error;
        if (outcome.ok) outcome.credentials = {normal, *player, r.body["token"].get<std::string>(), false};
        if (outcome.ok) {
            // Signing in again to the same account keeps the note that this machine's games were carried over.
            std::string ignored;
            // The old file must be read before Save writes to the same path. Another player or
            // another server leaves merged false.
            if (auto old = Platform::CloudAccount::Load(path, ignored))
                outcome.credentials.merged = old->merged && old->server == outcome.credentials.server && old->player == outcome.credentials.player;
            if (!Platform::CloudAccount::Save(path, outcome.credentials)) outcome = {false, "cannot write " + path};
        }
    } else {
        outcome = Platform::CloudAccount::SignInAndKeep(path, *server, *player, *password, command == "register", timeoutMs, caFile);
    }
    // A warning is printed whether or not the command succeeded, and does not change the exit
    // code.
    if (!outcome.warning.empty()) err << "velmora cloud: warning: " << outcome.warning << "\n";
    if (!outcome.ok) {
        err << "velmora cloud: " << outcome.message << "\n";
        return kFailed;
    }
    out << (command == "register" ? "Registered " : command == "password" ? "Changed the password of " : "Signed in as ")
        << outcome.credentials.player << " on "
        << outcome.credentials.server << "; this machine's token is kept in " << path
        << "\nPlay with: velmora --cloud " << outcome.credentials.server << "\n";
    return kOk;
}

}  // namespace Velmora::App

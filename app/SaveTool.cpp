// The save tool. It works on the saved-games database directly, without starting the game.
#include "app/SaveTool.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "game/Extensions.h"
#include "game/assets/GameAssets.h"
#include "game/cloud/CloudStorage.h"
#include "game/cloud/DateText.h"
#include "game/cloud/GPGSManager.h"
#include "platform/savedgames/SnapshotStore.h"
#include "platform/savedgames/SqliteSavedGames.h"

namespace Velmora::App {
namespace {
constexpr const char* kUsage =
    "usage: velmora save [--data-dir DIR] export FILE|check FILE|import FILE|history|restore N\n"
    "  export FILE   write the stored text of the saved game to FILE (- for standard output)\n"
    "  check FILE    check a stored text and list every problem found (- for standard input)\n"
    "  import FILE   check a stored text and make it the saved game\n"
    "  history       list the kept versions of the saved game\n"
    "  restore N     make kept version N the saved game\n"
    "Exit codes: 0 done, 1 failed, 2 wrong usage.\n";

constexpr int kOk = 0, kFailed = 1, kUsageError = 2;

bool ReadInput(const std::string& file, std::string& text) {
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    return Engine::ReadFile(file, text);
}

std::string LocalTime(int64_t unixMs) {
    const std::time_t t = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

// Checks a text; prints its problems. The record when it is sound.
std::optional<Cloud::CloudVariables> Check(const std::string& text, const std::string& file, std::ostream& out) {
    Cloud::DecodeResult r = Cloud::SaveCodec::Decode(text);
    if (r.Ok()) return std::move(r.Record);
    out << file << ": damaged saved game, " << r.Problems.size() << (r.Problems.size() == 1 ? " problem" : " problems")
        << ":\n";
    for (const auto& p : r.Problems) out << "  " << p.ToString() << "\n";
    return std::nullopt;
}

class Tool {
public:
    Tool(std::ostream& out, std::ostream& err) : _out(out), _err(err) {}

    int Fail(const std::string& message) {
        _err << "velmora save: " << message << "\n";
        return kFailed;
    }

    // The store, if the data directory has one (or create it).
    std::unique_ptr<Platform::SnapshotStore> Store(bool create) {
        const std::string path = Platform::SnapshotStore::DefaultPath();
        if (!create && !std::filesystem::exists(path)) {
            _err << "velmora save: no saved game in " << Engine::UserDirs::DataDir() << "\n";
            return nullptr;
        }
        try {
            const int kept = static_cast<int>(Engine::ServiceSettings::GetNumber(
                "savedgames.keep_versions", Platform::SnapshotStore::kDefaultKeptVersions));
            return std::make_unique<Platform::SnapshotStore>(path, kept);
        } catch (const std::exception& e) {
            _err << "velmora save: " << e.what() << "\n";
            return nullptr;
        }
    }

    int Export(const std::string& file) {
        auto store = Store(false);
        if (!store) return kFailed;
        auto open = store->Open(_player, Cloud::GPGSManager::DEFAULT_SAVE_NAME,
                                Engine::ConflictResolutionStrategy::UseLongestPlaytime);
        if (!open.Ok()) return Fail(open.error);
        auto read = store->Read(_player, open.value.Filename, open.value.Version);
        if (!read.Ok()) return Fail(read.error);
        if (read.value.empty()) return Fail("the saved game is empty: the game has not been saved yet");
        const std::string text = Extensions::BytesToString(read.value);
        if (file == "-") {
            _out << text << "\n";
        } else if (!Engine::WriteFileAtomically(file, text)) {
            return Fail("cannot write " + file);
        } else {
            _out << "exported version " << open.value.Version << " (" << text.size() << " bytes) to " << file << "\n";
        }
        return kOk;
    }

    int CheckFile(const std::string& file) {
        std::string text;
        if (!ReadInput(file, text)) return Fail("cannot read " + file);
        auto record = Check(text, file, _out);
        if (!record) return kFailed;
        _out << file << ": sound saved game, saved at " << Cloud::WriteDateText(record->SaveTime) << ", "
             << record->Games.size() << " games, money " << Extensions::FormatGeneral(record->Money) << "\n";
        return kOk;
    }

    int Import(const std::string& file) {
        std::string text;
        if (!ReadInput(file, text)) return Fail("cannot read " + file);
        auto record = Check(text, file, _out);
        if (!record) {
            _out << "nothing was changed\n";
            return kFailed;
        }
        auto store = Store(true);
        if (!store) return kFailed;
        if (auto p = store->EnsurePlayer(_player, "Player"); !p.Ok()) return Fail(p.error);
        const std::string description = "Imported at " + Cloud::WriteDateText(Engine::SystemClock().Now());
        // Written in the canonical stored form, so an old date form is not carried on.
        auto r = store->Replace(_player, Cloud::GPGSManager::DEFAULT_SAVE_NAME, description,
                                Cloud::SaveCodec::Encode(*record));
        if (!r.Ok()) return Fail(r.error);
        _out << "imported " << file << " as version " << r.value.Version << "\n";
        return kOk;
    }

    int History() {
        auto store = Store(false);
        if (!store) return kFailed;
        auto r = store->History(_player, Cloud::GPGSManager::DEFAULT_SAVE_NAME);
        if (!r.Ok()) return Fail(r.error);
        if (r.value.empty()) return Fail("no saved game yet");
        _out << "version  saved at             played       bytes  description\n";
        for (const auto& v : r.value) {
            char line[128];
            std::snprintf(line, sizeof line, "%7lld  %s  %11s  %6lld  ", static_cast<long long>(v.Id),
                          LocalTime(v.ModifiedUnixMs).c_str(), v.PlayedTime.ToString().c_str(),
                          static_cast<long long>(v.Size));
            _out << line << (v.Description.empty() ? "(empty)" : v.Description);
            if (v.Current) _out << "  [current]";
            if (v.Pending) _out << "  [pending]";
            if (!v.Note.empty()) _out << "  [" << v.Note << "]";
            _out << "\n";
        }
        return kOk;
    }

    int Restore(const std::string& number) {
        long long n = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
        if (ec != std::errc() || end != number.data() + number.size() || n <= 0) {
            _err << "velmora save: not a version number: " << number << "\n" << kUsage;
            return kUsageError;
        }
        auto store = Store(false);
        if (!store) return kFailed;
        auto r = store->Restore(_player, Cloud::GPGSManager::DEFAULT_SAVE_NAME, n);
        if (!r.Ok()) return Fail(r.error);
        _out << "version " << n << " restored as version " << r.value.Version << "\n";
        return kOk;
    }

    std::string _player;

private:
    std::ostream& _out;
    std::ostream& _err;
};
}  // namespace

int SaveToolMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
    std::optional<std::string> dataDir;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data-dir") {
            if (i + 1 >= argc) {
                err << "velmora save: --data-dir needs a directory\n" << kUsage;
                return kUsageError;
            }
            dataDir = argv[++i];
        } else if (a == "--help" || a == "-h") {
            out << kUsage;
            return kOk;
        } else {
            words.push_back(a);
        }
    }
    const bool withFile = !words.empty() && (words[0] == "export" || words[0] == "check" || words[0] == "import");
    const bool withNumber = !words.empty() && words[0] == "restore";
    const bool bare = !words.empty() && words[0] == "history";
    if (!((withFile || withNumber) && words.size() == 2) && !(bare && words.size() == 1)) {
        err << "velmora save: " << (words.empty() ? "no command given" : "wrong command or arguments") << "\n" << kUsage;
        return kUsageError;
    }

    if (dataDir) Engine::UserDirs::SetRoot(*dataDir);
    else Engine::UserDirs::FromEnvironment();
    try {
        Engine::UserDirs::Ensure();
    } catch (const std::exception& e) {
        err << "velmora save: " << e.what() << "\n";
        return kFailed;
    }
    Engine::ServiceSettings::Load(Engine::UserDirs::DataDir());
    // A record is checked against the houses the game has, as the game itself checks it.
    try {
        Cloud::CloudStorage::SetLimits({static_cast<int>(Assets::GameAssets::Get().Houses.size())});
    } catch (const Assets::DataError& e) {
        err << "velmora save: " << e.what() << "\n";
        return kFailed;
    }

    Tool tool(out, err);
    tool._player = Platform::SqliteSavedGames::PlayerName();
    if (tool._player.empty()) return tool.Fail("savedgames.player is not a valid player name");
    const std::string& cmd = words[0];
    if (cmd == "export") return tool.Export(words[1]);
    if (cmd == "check") return tool.CheckFile(words[1]);
    if (cmd == "import") return tool.Import(words[1]);
    if (cmd == "history") return tool.History();
    return tool.Restore(words[1]);
}

}  // namespace Velmora::App

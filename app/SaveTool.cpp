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
#include "engine/Printable.h"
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

// A saved game is at most what the store keeps; check and import read the same way, so they agree.
constexpr size_t kMaxInputBytes = static_cast<size_t>(Platform::SnapshotStore::kMaxContentBytes);
// A damaged text can hold very many problems; the first ones show what is wrong.
constexpr size_t kMaxProblemsShown = 50;

// The text of FILE (- for standard input), or the reason it cannot be used.
std::optional<std::string> ReadInput(const std::string& file, std::string& text) {
    if (file == "-") {
        text.clear();
        char buf[65536];
        while (std::cin.read(buf, sizeof buf) || std::cin.gcount() > 0) {
            text.append(buf, static_cast<size_t>(std::cin.gcount()));
            if (text.size() > kMaxInputBytes)
                return "standard input holds more than " + Engine::ByteSize(kMaxInputBytes) + ", the most a saved game can be";
        }
        if (std::cin.bad()) return std::string("cannot read standard input");
        return std::nullopt;
    }
    const Engine::ReadResult r = Engine::ReadFileBounded(file, text, kMaxInputBytes);
    if (r.Ok()) return std::nullopt;
    if (r.status == Engine::ReadStatus::TooLarge) return file + " " + r.error + ", the most a saved game can be";
    return "cannot read " + file + ": it " + r.error;
}

std::string LocalTime(int64_t unixMs) {
    const std::time_t t = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

// A problem's message without the text's name, which the list's heading gives once.
std::string WithoutTheFile(const std::string& message, const std::string& file) {
    const std::string prefix = "saved game " + Engine::Printable(file) + ", ";
    return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

// Checks a text; prints its problems (texts from the file escaped, the list cut to its first
// ones). The record when it is sound.
std::optional<Cloud::CloudVariables> Check(const std::string& text, const std::string& file, std::ostream& out) {
    Cloud::DecodeResult r = Cloud::SaveCodec::Decode(text, Cloud::CloudStorage::Limits(), Engine::Printable(file));
    if (r.Ok()) return std::move(r.Record);
    const std::vector<Engine::DataError>& problems = r.Problems;
    out << Engine::Printable(file) << ": damaged saved game, " << problems.size()
        << (problems.size() == 1 ? " problem" : " problems") << ":\n";
    for (size_t i = 0; i < problems.size() && i < kMaxProblemsShown; ++i)
        out << "  " << WithoutTheFile(problems[i].what(), file) << "\n";  // its texts escaped and cut already
    if (problems.size() > kMaxProblemsShown) out << "  ... and " << problems.size() - kMaxProblemsShown << " more problems\n";
    return std::nullopt;
}

class Tool {
public:
    Tool(std::ostream& out, std::ostream& err) : _out(out), _err(err) {}

    int Fail(const std::string& message) {
        _err << "velmora save: " << message << "\n";
        return kFailed;
    }

    // The store, if the data directory has one (or create it). Reading commands fall back to
    // read-only access where the directory cannot be written, so the saved game can still be got out.
    std::unique_ptr<Platform::SnapshotStore> Store(bool create, bool readOnlyFallback = false) {
        const std::string path = Platform::SnapshotStore::DefaultPath();
        if (!create && !std::filesystem::exists(path)) {
            _err << "velmora save: no saved game in " << Engine::UserDirs::DataDir() << "\n";
            return nullptr;
        }
        try {
            const int kept = static_cast<int>(Engine::ServiceSettings::GetNumber(
                "savedgames.keep_versions", Platform::SnapshotStore::kDefaultKeptVersions));
            return std::make_unique<Platform::SnapshotStore>(path, kept);
        } catch (const Platform::StoreFileError& e) {
            // No database file at all: reading it without changes would not help.
            _err << "velmora save: " << e.what() << "\n";
            return nullptr;
        } catch (const std::exception& e) {
            if (!readOnlyFallback) {
                _err << "velmora save: " << e.what() << "\n";
                return nullptr;
            }
            try {
                auto store = Platform::SnapshotStore::OpenReadOnly(path);
                _err << "velmora save: " << e.what() << "; read without changes\n";
                return store;
            } catch (const std::exception& again) {
                _err << "velmora save: " << e.what() << "; reading it without changes failed too: " << again.what() << "\n";
                return nullptr;
            }
        }
    }

    int Export(const std::string& file) {
        if (file != "-") {
            const std::filesystem::path parent = std::filesystem::path(file).parent_path();
            std::error_code ec;
            if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
                return Fail("cannot write " + file + ": the directory " + parent.string() + " does not exist");
            if (std::filesystem::is_directory(file, ec)) return Fail("cannot write " + file + ": it is a directory");
        }
        auto store = Store(false, true);
        if (!store) return kFailed;
        auto open = store->ReadOnly() ? store->Current(_player, Cloud::GPGSManager::DEFAULT_SAVE_NAME)
                                      : store->Open(_player, Cloud::GPGSManager::DEFAULT_SAVE_NAME,
                                                    Engine::ConflictResolutionStrategy::UseLongestPlaytime);
        if (!open.Ok() && !store->ReadOnly()) {
            // Settling competing versions writes; a full disk still lets the current one be read.
            auto current = store->Current(_player, Cloud::GPGSManager::DEFAULT_SAVE_NAME);
            if (current.Ok()) {
                _err << "velmora save: " << open.error << "; the current version is exported as it is\n";
                open = std::move(current);
            }
        }
        if (!open.Ok()) return Fail(open.error);
        auto read = store->Read(_player, open.value.Filename, open.value.Version);
        if (!read.Ok()) return Fail(read.error);
        if (read.value.empty()) return Fail("the saved game is empty: the game has not been saved yet");
        const std::string text = Extensions::BytesToString(read.value);
        std::string error;
        if (file == "-") {
            _out << text << "\n";
        } else if (!Engine::WriteFileAtomically(file, text, &error)) {
            return Fail(error);
        } else {
            _out << "exported version " << open.value.Version << " (" << text.size() << " bytes) to " << file << "\n";
        }
        return kOk;
    }

    int CheckFile(const std::string& file) {
        std::string text;
        if (auto problem = ReadInput(file, text)) return Fail(*problem);
        auto record = Check(text, file, _out);
        if (!record) return kFailed;
        _out << file << ": sound saved game, saved at " << Cloud::WriteDateText(record->SaveTime) << ", "
             << record->Games.size() << " games, money " << Extensions::FormatGeneral(record->Money) << "\n";
        return kOk;
    }

    int Import(const std::string& file) {
        std::string text;
        if (auto problem = ReadInput(file, text)) return Fail(*problem + "; nothing was changed");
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
        auto store = Store(false, true);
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
            _out << line << (v.Description.empty() ? "(empty)" : Engine::Printable(v.Description, 80));
            if (v.Current) _out << "  [current]";
            if (v.Pending) _out << "  [pending]";
            if (!v.Note.empty()) _out << "  [" << Engine::Printable(v.Note, 80) << "]";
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
            if (dataDir->empty()) {
                err << "velmora save: --data-dir needs a directory, not an empty text\n" << kUsage;
                return kUsageError;
            }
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

    const std::string& cmd = words[0];
    // Only import may have to make the data directory; the other commands leave none behind.
    try {
        if (cmd == "import") Engine::UserDirs::Use(dataDir);
        else Engine::UserDirs::Choose(dataDir);
    } catch (const std::exception& e) {
        err << "velmora save: " << e.what() << "\n";
        return kFailed;
    }
    Engine::ServiceSettings::Load(Engine::UserDirs::DataDir());
    // A text to check is also checked against the houses the game has, as the game itself checks
    // it. The rest needs only the record's own rules, so damaged game data never keeps a saved
    // game from being got out; nor does it stop a check, which then says what it left out.
    if (withFile && cmd != "export") {
        try {
            Cloud::CloudStorage::SetLimits({static_cast<int>(Assets::GameAssets::Get().Houses.size())});
        } catch (const std::exception& e) {
            err << "velmora save: " << e.what() << "; the house index is not checked against the houses\n";
        }
    }

    Tool tool(out, err);
    tool._player = Platform::SqliteSavedGames::PlayerName();
    if (tool._player.empty()) return tool.Fail("savedgames.player is not a valid player name");
    if (cmd == "export") return tool.Export(words[1]);
    if (cmd == "check") return tool.CheckFile(words[1]);
    if (cmd == "import") return tool.Import(words[1]);
    if (cmd == "history") return tool.History();
    return tool.Restore(words[1]);
}

}  // namespace Velmora::App

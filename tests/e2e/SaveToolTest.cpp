// The save tool and the driver's saved-game commands, through the velmora executable.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/Process.h"
#include "support/Script.h"

namespace {
struct Result {
    int code = -1;
    std::string out;  // standard output, then standard error
};

// Runs velmora with blank-separated arguments (temporary paths hold no blanks) and optional
// NAME=VALUE environment entries, through the tests' one process runner.
Result Velmora(const std::string& args, const std::string& environment = "") {
    std::vector<std::string> argv = {VELMORA_BINARY};
    std::istringstream words(args);
    for (std::string w; words >> w;) argv.push_back(w == "''" ? "" : w);  // '' stands for an empty argument
    std::vector<std::string> env;
    if (!environment.empty()) env.push_back(environment);
    const auto r = VelmoraTest::RunProcess(argv, "", env);
    return {r.exitCode, r.out + r.err};
}

class SaveToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velmora-tool-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Runs a driver script on the driver's own scene, so that only the script's sync commands
    // touch the saved game (the game's loader and save cycle stay out of it); returns its answers.
    std::vector<nlohmann::json> Script(const std::string& lines) {
        return VelmoraTest::ScriptAnswers(dir + "/home", lines, 0, {.args = {"--scene", "100"}});
    }
    std::string dir;
};

TEST_F(SaveToolTest, ExportCheckImportHistoryAndRestore) {
    const std::string home = " --data-dir " + dir + "/home";
    EXPECT_EQ(Velmora("save history" + home).code, 1) << "no saved game yet";

    auto answers = Script("sync signin\nsync load\nsync save\nrecord\nquit\n");
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0]["signedIn"], true);
    EXPECT_EQ(answers[1]["status"], "Success");
    const std::string fresh = answers[3]["text"];
    EXPECT_EQ(fresh.rfind(R"({"saveTime":"01/01/0001 00:00:00","monitor":0,"keyboard":0,)", 0), 0u);

    const std::string exported = dir + "/export.json";
    Result r = Velmora("save export " + exported + home);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Read(exported), fresh);
    EXPECT_EQ(Velmora("save check " + exported + home).code, 0);

    nlohmann::ordered_json damaged = nlohmann::ordered_json::parse(fresh);
    damaged["monitor"] = -1;
    damaged["games"] = {{{"title", "x"}, {"level", 7}, {"leftTimeTotalSeconds", 0}}};
    damaged.erase("money");
    damaged["houseIndex"] = 7;  // the shipped data has seven houses: 0 to 6
    const std::string bad = Write("bad.json", damaged.dump());
    r = Velmora("save check " + bad + home);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("monitor: negative count -1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("games[0].level: 7 is not a level"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("money: missing"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("houseIndex: 7 is beyond the 7 houses"), std::string::npos) << r.out;
    // Each problem names its line, under the file's name given once.
    const std::string pretty = Write("pretty.json", damaged.dump(1));
    r = Velmora("save check " + pretty + home);
    EXPECT_NE(r.out.find(pretty + ": damaged saved game, 4 problems:\n  line 3, field monitor: negative count -1\n"),
              std::string::npos)
        << r.out;

    const std::string before = Velmora("save history" + home).out;
    r = Velmora("save import " + bad + home);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("nothing was changed"), std::string::npos);
    EXPECT_EQ(Velmora("save history" + home).out, before);

    nlohmann::ordered_json good = nlohmann::ordered_json::parse(fresh);
    good["money"] = 1234.5;
    good["saveTime"] = "2/13/2024 3:04:05 PM";  // an old regional form: stored invariant
    r = Velmora("save import " + Write("good.json", good.dump()) + home);
    ASSERT_EQ(r.code, 0) << r.out;
    answers = Script("sync signin\nsync load\nrecord\nquit\n");
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[2]["record"]["money"], 1234.5);
    EXPECT_EQ(answers[2]["record"]["saveTime"], "02/13/2024 15:04:05");

    r = Velmora("save history" + home);
    ASSERT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Imported at "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[current]"), std::string::npos);
    // The version saved by the game (the second line from the top is the first commit).
    std::istringstream lines(r.out);
    std::string header, top, older;
    std::getline(lines, header), std::getline(lines, top), std::getline(lines, older);
    const long long olderId = std::stoll(older);
    r = Velmora("save restore " + std::to_string(olderId) + home);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Velmora("save export " + exported + home).code, 0);
    EXPECT_EQ(Read(exported), fresh);
    EXPECT_EQ(Velmora("save restore 999999" + home).code, 1);
    // VELMORA_HOME is the same override as --data-dir.
    r = Velmora("save history", "VELMORA_HOME=" + dir + "/home");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("restored from version " + std::to_string(olderId)), std::string::npos) << r.out;
}

// The commands that only read leave nothing behind for a mistyped data directory.
TEST_F(SaveToolTest, ReadingCommandsCreateNoDirectories) {
    auto answers = Script("sync signin\nsync save\nrecord\nquit\n");
    ASSERT_EQ(answers.size(), 4u);
    const std::string good = Write("good.json", answers[2]["text"]);
    const std::string typo = dir + "/hoem";
    const std::pair<std::string, int> commands[] = {
        {"save history", 1}, {"save export " + dir + "/out.json", 1}, {"save restore 1", 1}, {"save check " + good, 0}};
    for (const auto& [command, code] : commands) {
        SCOPED_TRACE(command);
        const Result r = Velmora(command + " --data-dir " + typo);
        EXPECT_EQ(r.code, code) << r.out;
        EXPECT_FALSE(std::filesystem::exists(typo));
    }
    // Import makes the directory it is told to, for the saved game it brings.
    EXPECT_EQ(Velmora("save import " + good + " --data-dir " + typo).code, 0);
    EXPECT_TRUE(std::filesystem::exists(typo + "/data/savedgames.db"));
}

// The saved game is got out, listed and rolled back by its own rules: damaged game data (here an
// installed games.json that the game itself refuses) stops none of it. A check goes on too, and
// says which rule it could not apply.
TEST_F(SaveToolTest, DamagedGameDataDoesNotKeepTheSavedGameIn) {
    auto answers = Script("sync signin\nsync save\nsync save\nrecord\nquit\n");
    ASSERT_EQ(answers.size(), 5u);
    const std::string saved = answers[3]["text"];
    std::filesystem::create_directories(dir + "/broken");
    Write("broken/games.json", R"({"games": [{"title": "X", "image": "a.svg", "bonusType": "Sideways"}]})");
    const std::string data = "VELMORA_DATA=" + dir + "/broken";
    const std::string home = " --data-dir " + dir + "/home";
    Result r = Velmora("save export " + dir + "/out.json" + home, data);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Read(dir + "/out.json"), saved);
    r = Velmora("save history" + home, data);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[current]"), std::string::npos) << r.out;
    r = Velmora("save check " + dir + "/out.json" + home, data);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("the house index is not checked against the houses"), std::string::npos) << r.out;
    r = Velmora("save restore 1" + home, data);
    EXPECT_EQ(r.code, 0) << r.out;
}

// A boost stored as having run for less than nothing would last longer than it was bought for:
// import refuses it like the other impossible members and changes nothing.
TEST_F(SaveToolTest, ImportRefusesANegativeBoostTime) {
    auto answers = Script("sync signin\nsync save\nrecord\nquit\n");
    ASSERT_EQ(answers.size(), 4u);
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(std::string(answers[2]["text"]));
    record["boost"]["value"] = 2;
    record["boost"]["durationTimeTotalSeconds"] = 600;
    record["boost"]["currentTimeTotalSeconds"] = -3600;
    const std::string home = " --data-dir " + dir + "/home";
    const std::string before = Velmora("save history" + home).out;
    const Result r = Velmora("save import " + Write("boost.json", record.dump()) + home);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("boost.currentTimeTotalSeconds: negative elapsed time -3600"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nothing was changed"), std::string::npos) << r.out;
    EXPECT_EQ(Velmora("save history" + home).out, before);
}

TEST_F(SaveToolTest, WrongUsageExitsWithTwo) {
    for (const char* args : {"save", "save frobnicate", "save export", "save restore x", "save history extra",
                             "save check a b", "save --data-dir"})
        EXPECT_EQ(Velmora(args).code, 2) << args;
    EXPECT_EQ(Velmora("save check " + dir + "/missing.json --data-dir " + dir).code, 1);
}

TEST_F(SaveToolTest, DriverFaultSettingsReachTheSync) {
    auto answers = Script("set savedgames.signin false\nsync signin\nset savedgames.signin true\nsync signin\n"
                          "set savedgames.open_status InternalError\nsync load\nquit\n");
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers[1]["signedIn"], false);
    EXPECT_EQ(answers[3]["signedIn"], true);
    EXPECT_EQ(answers[5]["status"], "InternalError");
}

// Command lines that today do something else than the player meant: each is refused with its reason.
TEST_F(SaveToolTest, HostileCommandLinesAreRefusedWithTheirReason) {
    const std::string script = Write("quit.txt", "quit\n");
    const std::string big = Write("big.json", "{\"money\": 1" + std::string(3 * 1024 * 1024, '0') + "}");
    const std::string home = " --data-dir " + dir + "/home";
    const struct {
        std::string args;
        int code;
        std::string says;
    } cases[] = {
        {"--data-dir '' save history", 2, "--data-dir needs a directory, not an empty text"},
        {"save --data-dir '' history", 2, "--data-dir needs a directory, not an empty text"},
        {"--headless --data-dir '' --script " + script, 2, "--data-dir needs a directory, not an empty text"},
        {"--headless --scene 4294967297 --script " + script + home, 2, "--scene 4294967297: no scene"},
        {"--headless --scene -1 --script " + script + home, 2, "--scene needs a number, not -1"},
        {"--headless --scene 5 --script " + script + home, 1, "no scene with build index 5"},
        {"--headless --script " + dir + home, 2, "is a directory, not a file"},
        {"save check " + dir + home, 1, "cannot read " + dir + ": it is a directory"},
        {"save check /dev/zero" + home, 1, "cannot read /dev/zero: it is not a regular file"},
        {"save check " + big + home, 1, "is larger than 3 MiB, the most a saved game can be"},
        {"save import " + big + home, 1, "is larger than 3 MiB, the most a saved game can be; nothing was changed"},
        {"save export " + dir + "/missing/out.json" + home, 1, "the directory " + dir + "/missing does not exist"},
        {"save export " + dir + home, 1, "cannot write " + dir + ": it is a directory"},
    };
    // A saved game to export, so the export cases reach the file they write.
    Script("sync signin\nsync save\nquit\n");
    for (const auto& c : cases) {
        const Result r = Velmora(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
}

TEST_F(SaveToolTest, OptionsMayComeBeforeTheSaveCommand) {
    Script("sync signin\nsync save\nquit\n");
    const std::string home = dir + "/home";
    const Result usual = Velmora("save --data-dir " + home + " history");
    ASSERT_EQ(usual.code, 0) << usual.out;
    const Result before = Velmora("--data-dir " + home + " save history");
    EXPECT_EQ(before.code, 0) << before.out;
    EXPECT_EQ(before.out, usual.out);
    const Result exported = Velmora("--data-dir " + home + " save export " + dir + "/out.json");
    EXPECT_EQ(exported.code, 0) << exported.out;
    EXPECT_EQ(Velmora("--data-dir " + home + " save check " + dir + "/out.json").code, 0);
}

// What the tool prints from a file or the database is escaped, cut, and a long list of problems
// ends with a count; check and import agree on what they refuse.
TEST_F(SaveToolTest, TextsFromFilesArePrintedSafely) {
    Script("sync signin\nsync save\nquit\n");
    const std::string home = " --data-dir " + dir + "/home";
    Result r = Velmora("save export " + dir + "/fresh.json" + home);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string fresh = Read(dir + "/fresh.json");

    // The same member twice: the reader would keep the last, so it is a problem for both commands.
    std::string twice = fresh;
    twice.insert(1, "\"money\":5,");
    const std::string dup = Write("dup.json", twice);
    for (const char* cmd : {"check", "import"}) {
        r = Velmora(std::string("save ") + cmd + " " + dup + home);
        EXPECT_EQ(r.code, 1) << cmd << "\n" << r.out;
        EXPECT_NE(r.out.find("money: given more than once"), std::string::npos) << cmd << "\n" << r.out;
    }

    nlohmann::ordered_json hostile = nlohmann::ordered_json::parse(fresh);
    hostile["saveTime"] = "\x1b[2J\x1b]0;owned\x07" + std::string(5000, 'x');
    nlohmann::ordered_json games = nlohmann::ordered_json::array();
    for (int i = 0; i < 3000; ++i) games.push_back({{"title", "\x1b[31m"}, {"level", 9}, {"leftTimeTotalSeconds", -1}});
    hostile["games"] = games;
    r = Velmora("save check " + Write("hostile.json", hostile.dump()) + home);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    EXPECT_LT(r.out.size(), 20000u) << "the list is cut";
    EXPECT_NE(r.out.find(" more problems\n"), std::string::npos) << r.out.substr(r.out.size() - 300);

    // A description in the database goes through the same escaping.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir + "/home/data/savedgames.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE versions SET description = char(27) || '[2Jgone' || char(10) || 'fake line'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    r = Velmora("save history" + home);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\\x1B[2Jgone\\nfake line"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// Runs shell lines in a mount namespace of their own, where a directory can be made read-only or
// small without touching the machine; the answers of the velmora commands, in order. Empty when the
// system lets no namespace be made here (then the test is skipped).
std::optional<std::vector<Result>> InOwnMounts(const std::string& setup, const std::vector<std::string>& commands) {
    const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -rm";
    if (Velmora("--help", unshare + " true &&").code != 0) return std::nullopt;
    std::string body = setup;
    for (const auto& c : commands) body += "; echo \"<<<\"; " + std::string(VELMORA_BINARY) + " " + c + " 2>&1; echo \">>> $?\"";
    FILE* p = popen((unshare + " sh -c '" + body + "' 2>&1").c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (pclose(p) != 0) return std::nullopt;
    std::vector<Result> results;
    for (size_t at = 0; (at = out.find("<<<\n", at)) != std::string::npos;) {
        const size_t end = out.find(">>> ", at);
        if (end == std::string::npos) break;
        Result r;
        r.out = out.substr(at + 4, end - at - 4);
        r.code = std::atoi(out.c_str() + end + 4);
        results.push_back(r);
        at = end;
    }
    if (results.size() != commands.size()) return std::nullopt;
    return results;
}

// A read-only or full data directory still lets the player get the saved game out, and the
// commands that must write say which of the two stops them.
TEST_F(SaveToolTest, AReadOnlyOrFullDataDirectoryStillGivesTheSavedGameOut) {
    auto answers = Script("sync signin\nsync save\nrecord\nquit\n");
    ASSERT_EQ(answers.size(), 4u);
    const std::string saved = answers[2]["text"];
    const std::string home = dir + "/home";
    const std::string good = Write("good.json", saved);
    const std::vector<std::string> commands = {
        "save history --data-dir " + home,
        "save export " + dir + "/out.json --data-dir " + home,
        "save import " + good + " --data-dir " + home,
        "save export " + home + "/out.json --data-dir " + home,
    };
    const struct {
        const char* name;
        std::string setup;
        const char* refusal;
    } cases[] = {
        {"read-only", "mount --bind " + home + " " + home + " && mount -o remount,ro,bind " + home, "read-only"},
        // The data directory moved onto a small disk with no room left.
        {"full", "mkdir -p " + dir + "/small && mount -t tmpfs -o size=1m tmpfs " + dir + "/small && cp -a " + home +
                     "/. " + dir + "/small/ && mount --bind " + dir + "/small " + home + " && (head -c 4m /dev/zero > " +
                     home + "/filler 2>/dev/null; true)",
         "no space left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir + "/out.json");
        const auto results = InOwnMounts(c.setup, commands);
        if (!results) GTEST_SKIP() << "no mount namespace can be made here";
        const Result& history = (*results)[0];
        EXPECT_EQ(history.code, 0) << history.out;
        EXPECT_NE(history.out.find("[current]"), std::string::npos) << history.out;
        EXPECT_EQ((*results)[1].code, 0) << (*results)[1].out;
        EXPECT_EQ(Read(dir + "/out.json"), saved);
        EXPECT_EQ((*results)[2].code, 1) << (*results)[2].out;
        EXPECT_NE((*results)[2].out.find(c.refusal), std::string::npos) << (*results)[2].out;
        EXPECT_EQ((*results)[3].code, 1) << (*results)[3].out;
        for (const auto& r : *results) {
            EXPECT_EQ(r.out.find("unable to open database file"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("disk I/O error"), std::string::npos) << r.out;
        }
    }
}

}  // namespace

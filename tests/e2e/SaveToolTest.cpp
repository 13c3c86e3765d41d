// The save tool and the driver's saved-game commands, through the velmora executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct Result {
    int code = -1;
    std::string out;
};

// Runs velmora with arguments (no shell quoting needed: temporary paths have no blanks).
Result Velmora(const std::string& args, const std::string& environment = "") {
    Result r;
    const std::string cmd = environment + " " + std::string(VELMORA_BINARY) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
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
        const std::string script = Write("script.txt", lines);
        Result r = Velmora("--headless --scene 100 --data-dir " + dir + "/home --script " + script);
        EXPECT_EQ(r.code, 0) << r.out;
        std::vector<nlohmann::json> answers;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] == '{') answers.push_back(nlohmann::json::parse(line));
        return answers;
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

}  // namespace

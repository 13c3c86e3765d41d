// End to end through the real binary: velmora simulate's milestones hold up when its recorded
// taps are played through the driver, its outputs, and the policy mistakes it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/Script.h"

namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class SimulateTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmora-e2e-simulate-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path WritePolicy(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        std::ofstream(p) << text;
        return p;
    }
    VelmoraTest::ProcessResult Simulate(std::vector<std::string> args) {
        args.insert(args.begin(), {VELMORA_BINARY, "simulate"});
        return VelmoraTest::RunProcess(args);
    }
    // Plays a script through the driver, each part up to a line "# restart" as a run of its own in
    // the same home, as the simulator's own restarts were; every answer must be ok. The answers of
    // all the runs, in order.
    std::vector<Json> Replay(const std::string& script, uint64_t seed, const std::string& home) {
        std::vector<Json> all;
        for (const std::string& part : VelmoraTest::SplitAtRestarts(script)) {
            auto r = VelmoraTest::RunScript((dir / home).string(), part, {.args = {"--seed", std::to_string(seed)}});
            EXPECT_EQ(r.exitCode, 0) << r.err << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
            for (auto& a : r.answers) all.push_back(std::move(a));
        }
        return all;
    }
    fs::path dir;
};

// The objects whose state shows a milestone, by docs/scenes.md.
const std::vector<std::string> kPieces = {"Keyboard", "Chair", "Monitor", "Camera"};

// The milestones that the dumps of one moment show, derived here from the driver's answers.
std::set<std::string> MilestonesIn(const std::vector<Json>& dumps) {
    std::set<std::string> reached;
    static const char* kLevels[] = {"NONE", "LOW", "MIDDLE", "HIGH"};
    int atMax = 0, pieces = 0;
    for (const Json& d : dumps) {
        const std::string path = d["object"]["path"];
        for (const Json& c : d["object"]["components"]) {
            if (c.contains("upgrades") && c.contains("maxUpgrades")) {
                ++pieces;
                if (c["upgrades"].get<int>() > 0) reached.insert("First periphery step");
                if (c["upgrades"] >= c["maxUpgrades"]) {
                    ++atMax;
                    reached.insert(path.substr(path.rfind('/') + 1) + " at max");
                }
            }
            if (c["type"] == "House") {
                const int index = c["index"];
                for (int i = 1; i <= index; ++i) reached.insert("House " + std::to_string(i + 1));
                if (index + 1 >= c["houses"].get<int>()) reached.insert("Last house");
            }
            if (c["type"] == "Game")
                for (int l = 1; l <= c["level"].get<int>(); ++l) reached.insert(c["title"].get<std::string>() + " " + kLevels[l]);
        }
    }
    if (pieces == 4 && atMax == 4) reached.insert("Every periphery piece at max");
    return reached;
}

TEST_F(SimulateTest, MilestonesAgreeWithTheTapsPlayedThroughTheDriver) {
    // A short and busy day: three sessions, a player who buys the cheapest step.
    const fs::path policy = WritePolicy("quick.json", R"({"name": "quick", "sessionsPerDay": 3, "hours": [9, 21],
        "sessionMinutes": 30, "rightShare": 0.9, "reactionSeconds": 1.2, "buy": "cheapest", "coldStartShare": 0.5,
        "seed": 7})");
    const fs::path out = dir / "out";
    const auto r = Simulate({"--days", "1", "--policy", policy.string(), "--out", out.string(), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json summary = Json::parse(ReadText(out / "summary.json"));
    ASSERT_GT(summary["streams"].get<int>(), 3);

    // Which milestone objects this scene has, asked of the driver itself.
    const auto probe = Replay("wait scene 1 60\ntree\n", 7, "probe");
    ASSERT_EQ(probe.size(), 2u);
    std::set<std::string> paths;
    for (const auto& p : probe[1]["paths"]) paths.insert(p.get<std::string>());
    std::vector<std::string> watched;
    for (const auto& piece : kPieces)
        if (paths.count("World/Room/" + piece)) watched.push_back("World/Room/" + piece);
    if (paths.count("Canvas/HouseWindow")) watched.push_back("Canvas/HouseWindow");
    for (int n = 1; paths.count("Canvas/GamesWindow/Panel/Cards/Game" + std::to_string(n)); ++n)
        watched.push_back("Canvas/GamesWindow/Panel/Cards/Game" + std::to_string(n));

    // The recorded taps, with a look at the clock and the watched objects at every milestone
    // and at the end (after the pause that saves the record).
    std::istringstream taps(ReadText(out / "taps.txt"));
    std::string replay;
    std::vector<std::string> marks;
    std::vector<std::pair<int, int>> looks;  // the run and line of each inserted look at the clock
    int lines = 0, runs = 0;
    auto add = [&](const std::string& line) {
        replay += line + "\n";
        ++lines;
    };
    for (std::string line; std::getline(taps, line);) {
        if (line == "# restart") {
            replay += line + "\n";
            ++runs;
            lines = 0;
            continue;
        }
        if (line == "quit") add("record");
        add(line);
        if (line.rfind("# milestone ", 0) == 0) {
            marks.push_back(line.substr(12));
            add("advance 0");
            looks.emplace_back(runs, lines);
            for (const auto& w : watched) add("dump " + w);
        }
    }
    const Json& milestones = summary["milestones"];
    ASSERT_EQ(marks.size(), milestones.size());
    // A busy first day reaches several: a periphery step, game levels, the second house.
    EXPECT_GE(marks.size(), 3u);
    EXPECT_GE(runs, 1) << "the day has no restart of the program, so the test does not cover one";
    const auto answers = Replay(replay, 7, "replay");
    ASSERT_FALSE(answers.empty());

    size_t mark = 0;
    int run = 0;
    for (size_t i = 0; i < answers.size() && mark < marks.size(); ++i) {
        if (i > 0 && answers[i]["line"].get<int>() < answers[i - 1]["line"].get<int>()) ++run;
        if (std::make_pair(run, answers[i]["line"].get<int>()) != looks[mark]) continue;
        ASSERT_LE(i + 1 + watched.size(), answers.size());
        const std::vector<Json> dumps(answers.begin() + static_cast<long>(i) + 1,
                                      answers.begin() + static_cast<long>(i + 1 + watched.size()));
        const std::set<std::string> reached = MilestonesIn(dumps);
        const Json& m = milestones[mark];
        EXPECT_EQ(m["name"], marks[mark]);
        EXPECT_EQ(answers[i]["now"], m["when"]) << m["name"];
        EXPECT_TRUE(reached.count(marks[mark])) << marks[mark] << " is not what the driver's dumps show";
        // Nothing reached later shows yet.
        for (size_t later = mark + 1; later < milestones.size(); ++later) {
            if (milestones[later]["when"] == m["when"]) continue;
            EXPECT_FALSE(reached.count(milestones[later]["name"].get<std::string>()))
                << milestones[later]["name"] << " shows already at " << m["when"];
        }
        ++mark;
    }
    EXPECT_EQ(mark, marks.size());
    // The same money and experience at the end.
    const Json& record = answers[answers.size() - 2];
    ASSERT_EQ(record["cmd"], "record");
    EXPECT_NEAR(record["record"]["money"].get<double>(), summary["money"].get<double>(), 0.005);
    EXPECT_NEAR(record["record"]["experience"].get<double>(), summary["experience"].get<double>(), 0.005);

    // The outputs a designer reads.
    for (const char* png : {"money.png", "experience.png", "viewers.png", "income.png"}) {
        const std::string bytes = ReadText(out / png);
        ASSERT_GT(bytes.size(), 8u) << png;
        EXPECT_EQ(bytes.substr(1, 3), "PNG") << png;
    }
    std::istringstream csv(ReadText(out / "series.csv"));
    std::string header;
    std::getline(csv, header);
    EXPECT_EQ(header, "hours,day,event,streams,money,experience,energy,viewers,reward,income_per_hour");
    int streamRows = 0;
    for (std::string row; std::getline(csv, row);) streamRows += row.find(",stream,") != std::string::npos;
    EXPECT_EQ(streamRows, summary["streams"].get<int>());
    EXPECT_NE(ReadText(out / "milestones.md").find("| milestone | reached after |"), std::string::npos);
}

TEST_F(SimulateTest, RefusesPoliciesAndOptionsItCannotPlay) {
    struct Case {
        std::string policy;            // file text, or empty for none
        std::vector<std::string> args;  // after --out
        std::string message;
    };
    const std::vector<Case> cases = {
        {R"({"sessionsPerDay": 4, "speed": 2})", {}, "unknown key \"speed\""},
        {R"({"rightShare": 1.5})", {}, "\"rightShare\" must lie between 0 and 1"},
        {R"({"buy": "everything"})", {}, "\"buy\" takes cheapest, priority or house"},
        {R"({"sessionsPerDay": 20, "sessionMinutes": 60})", {}, "do not fit between the hours"},
        {R"({"priority": ["keyboard", "sofa"]})", {}, "not \"sofa\""},
        {R"({"start": "tomorrow"})", {}, "\"start\" must be a local date and time"},
        {"[1, 2]", {}, "a policy is a JSON object"},
        {"", {"--days", "0"}, "--days takes 1 to 3650"},
        {"", {"--adverts", "maybe"}, "--adverts takes on or off"},
        {"", {"--frobnicate", "1"}, "unknown argument --frobnicate"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--out", (dir / "out").string()};
        if (!c.policy.empty()) {
            args.push_back("--policy");
            args.push_back(WritePolicy("p.json", c.policy).string());
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Simulate(args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out" / "taps.txt")) << c.message;
    }
    // A home that already holds a game would not be a new player's.
    fs::create_directories(dir / "used");
    std::ofstream(dir / "used" / "velmora.log") << "x";
    const auto r = Simulate({"--out", (dir / "out").string(), "--data-dir", (dir / "used").string(), "--days", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is not empty"), std::string::npos) << r.err;
}

}  // namespace

namespace {
// The mentor explains the daily box over its panel the first time it opens (on the second day):
// the simulated player reads the guide first, as a player does, instead of tapping through it.
TEST_F(SimulateTest, AShippedPolicyPlaysPastTheFirstDailyBonus) {
    const fs::path out = dir / "out";
    const auto r = Simulate({"--days", "2", "--policy", (fs::path(VELMORA_SOURCE_DIR) / "data" / "policies" / "regular.json").string(), "--out",
                             out.string(), "--data-dir", (dir / "home").string(), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(ReadText(out / "taps.txt").find("daily bonus of day"), std::string::npos);
}
}  // namespace

// The game itself on a cloud server: accounts set up with `velmora cloud`, then two data
// directories (two machines) playing one account in turn with `velmora --cloud URL`.
#include <sys/stat.h>

#include <fstream>

#include "CloudTestSupport.h"
#include "support/Guides.h"
#include "support/Process.h"

namespace CloudTest {
namespace {
using VelmoraTest::RunProcess;

class CloudGameTest : public CloudFixture {
protected:
    VelmoraTest::ProcessResult Velmora(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), VELMORA_BINARY);
        return RunProcess(args, input, {"SDL_AUDIODRIVER=dummy"});
    }
    // A driver script on a data directory; its answers.
    // `game`: through the loading scene, so the game signs in, loads and saves at its quit itself;
    // else on the driver's small scene, where only the script's own sync commands reach the service.
    std::vector<json> Script(const std::string& dataDir, const std::string& lines, bool cloud = true, bool game = false) {
        std::vector<std::string> args = {"--headless", "--scene", game ? "0" : "100", "--script", "-", "--data-dir", dataDir};
        if (cloud) args.insert(args.end(), {"--cloud", service->Url()});
        auto r = Velmora(args, lines);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<json> answers;
        for (const auto& j : r.JsonLines()) answers.push_back(j);
        return answers;
    }
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(CloudGameTest, TwoDataDirectoriesPlayingOneAccountInTurnCarryTheGameOver) {
    const std::string a = machineA.Path() + "/home", b = machineB.Path() + "/home";
    const std::string player = NewPlayer();
    // Machine A has played on its own before: a game with money in its local store.
    auto answers = Script(a, "sync signin\nsync load\nsync save\nrecord\nquit\n", false);
    ASSERT_EQ(answers.size(), 5u);
    json record = json::parse(answers[3]["text"].get<std::string>());
    record["money"] = 4321.5;
    const std::string file = machineA.File("game.json");
    std::ofstream(file) << record.dump();
    ASSERT_EQ(Velmora({"save", "import", file, "--data-dir", a}).exitCode, 0);

    // Accounts: wrong usage, then a new account from A.
    EXPECT_EQ(Velmora({"cloud", "register", "--data-dir", a}, "x\n").exitCode, 2);
    auto r = Velmora({"cloud", "register", "--server", service->Url(), "--player", player, "--data-dir", a},
                     std::string(kPassword) + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The token is kept for the owner only, and the password is not kept at all.
    std::string accountFile;
    for (const auto& e : std::filesystem::recursive_directory_iterator(a))
        if (e.path().filename() == "cloud-account.json") accountFile = e.path().string();
    ASSERT_FALSE(accountFile.empty());
    struct stat st{};
    ASSERT_EQ(stat(accountFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const json account = json::parse(ReadText(accountFile));
    EXPECT_EQ(account["token"].get<std::string>().size(), 64u);
    EXPECT_EQ(ReadText(accountFile).find(kPassword), std::string::npos);

    // A's first game on the cloud carries its local game over and says so.
    answers = Script(a, "sync signin\nsync load\nrecord\nadvance 30\nsync save\nlog 200\nquit\n");
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers[0]["signedIn"], true);
    EXPECT_EQ(answers[1]["status"], "Success");
    EXPECT_EQ(answers[2]["record"]["money"], 4321.5);
    EXPECT_NE(answers[5].dump().find("was carried to the account " + player), std::string::npos) << answers[5].dump();

    // B: a wrong password is refused; the right one signs B in, and B finds A's game.
    EXPECT_EQ(Velmora({"cloud", "login", "--server", service->Url(), "--player", player, "--data-dir", b}, "wrong password\n").exitCode, 1);
    r = Velmora({"cloud", "login", "--server", service->Url(), "--player", player, "--data-dir", b}, std::string(kPassword) + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    answers = Script(b, "sync signin\nsync load\nrecord\nadvance 60\nsync save\nsync list\nquit\n");
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers[1]["status"], "Success");
    EXPECT_EQ(answers[2]["record"]["money"], 4321.5);
    const json bList = answers[5]["snapshots"];
    ASSERT_EQ(bList.size(), 1u);
    EXPECT_GE(bList[0]["playedSeconds"].get<double>(), 89.0) << "A's 30 seconds and B's 60";

    // Back on A: the version B saved is the current one.
    answers = Script(a, "sync signin\nsync list\nquit\n");
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1]["snapshots"], bList);
}

TEST_F(CloudGameTest, TheGameItselfSignsInLoadsAndSavesOnTheServer) {
    const std::string a = machineA.Path() + "/home", b = machineB.Path() + "/home";
    const std::string player = NewPlayer();
    for (const auto& home : {a, b}) VelmoraTest::MarkGuidesSeen(home);
    ASSERT_EQ(Velmora({"cloud", "register", "--server", service->Url(), "--player", player, "--data-dir", a},
                      std::string(kPassword) + "\n").exitCode, 0);
    ASSERT_EQ(Velmora({"cloud", "login", "--server", service->Url(), "--player", player, "--data-dir", b},
                      std::string(kPassword) + "\n").exitCode, 0);
    // A plays a stream and quits: the game's own quit commits to the server.
    auto answers = Script(a, "wait scene 1 20\ntap Canvas/StartStream\nadvance 62\ntap Canvas/RewardPopup/Panel/Collect\n"
                             "advance 1\nquit\n", true, true);
    ASSERT_EQ(answers.size(), 6u);
    // B's loader finds A's game on the server: a new game has no experience, A's stream paid some.
    answers = Script(b, "wait scene 1 20\nrecord\nquit\n", true, true);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_GT(answers[1]["record"]["experience"].get<double>(), 0);
}

}  // namespace
}  // namespace CloudTest

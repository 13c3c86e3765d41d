// The settings' account panel through the driver, on the real service: register, log out, a
// wrong password, log in, play, and a second data directory that finds the game; a token the
// service no longer takes. The panel's pictures go to VELMORA_GALLERY_DIR when it is set
// (tools/gallery.sh), else to a temporary directory.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "CloudTestSupport.h"
#include "support/Guides.h"
#include "support/Process.h"

namespace CloudTest {
namespace {
using VelmoraTest::RunProcess;

class CloudAccountPanelTest : public CloudFixture {
protected:
    VelmoraTest::ProcessResult Velmora(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), VELMORA_BINARY);
        return RunProcess(args, input, {"SDL_AUDIODRIVER=dummy"});
    }
    // A driver script through the loading scene (or at the main scene, skipping it) on a data
    // directory, without --cloud: the game finds its server in the account it keeps. Its answers,
    // and the whole output for the checks that no password shows.
    std::vector<json> Script(const std::string& dataDir, const std::string& lines, std::string* output = nullptr,
                             const char* scene = "0") {
        auto r = Velmora({"--headless", "--scene", scene, "--seed", "3", "--script", "-", "--data-dir", dataDir}, lines);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        if (output) *output = r.out + r.err;
        std::vector<json> answers;
        for (const auto& j : r.JsonLines()) answers.push_back(j);
        return answers;
    }
    std::string Shot(const std::string& name) {
        const char* keep = std::getenv("VELMORA_GALLERY_DIR");
        return (keep && *keep ? std::string(keep) : shots.Path()) + "/" + name + ".png";
    }
    static std::string Open() {
        return "wait scene 1 20\ntap Canvas/TopBar/Settings\nadvance 0.6\ntap Canvas/Settings/Panel/Account\nadvance 0.6\n";
    }
    static std::string Fill(const std::string& path, const std::string& text) {
        return "tap Canvas/Settings/Account/Panel/" + path + "\ntype " + text + "\n";
    }
    // The panel's state line and note, from every dump of it, in order.
    static std::vector<std::pair<std::string, std::string>> States(const std::vector<json>& answers) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const json& a : answers) {
            if (a["cmd"] != "dump" || a["object"]["path"] != "Canvas/Settings/Account") continue;
            for (const json& c : a["object"]["components"])
                if (c["type"] == "AccountPanel") out.emplace_back(c["state"], c["note"]);
        }
        return out;
    }
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    VelmoraTest::TempDir shots;
};

TEST_F(CloudAccountPanelTest, RegisterLogOutAWrongPasswordLogInPlayAndASecondMachineFindsTheGame) {
    const std::string a = machineA.Path() + "/home", b = machineB.Path() + "/home";
    for (const auto& home : {a, b}) VelmoraTest::MarkGuidesSeen(home);
    const std::string player = NewPlayer();
    const std::string host = Velmora::Platform::CloudAccount::HostOf(service->Url());
    const std::string signedIn = "signed in as " + player + " on " + host;
    const std::string wrong = "wrong horse battery";

    std::string output;
    auto answers = Script(a,
                          Open() + Fill("Server", service->Url()) + Fill("Player", player) + Fill("Password", kPassword) +
                              "tap Canvas/Settings/Account/Panel/Register\nadvance 0.1\ndump Canvas/Settings/Account\nscreenshot " +
                              Shot("account-signed-in") + "\n"
                              "tap Canvas/Settings/Account/Panel/LogOut\nadvance 0.1\ndump Canvas/Settings/Account\n" +
                              Fill("Password", wrong) + "tap Canvas/Settings/Account/Panel/LogIn\nadvance 0.1\ndump Canvas/Settings/Account\n"
                              "screenshot " + Shot("account-wrong-password") + "\n" +
                              Fill("Password", kPassword) + "tap Canvas/Settings/Account/Panel/LogIn\nadvance 0.1\n"
                              "dump Canvas/Settings/Account\ndump Canvas/Settings/Account/Panel/Password\n" +
                              // Refused while signed in: the account stays as it stood.
                              Fill("Password", wrong) + "tap Canvas/Settings/Account/Panel/LogIn\nadvance 0.1\n"
                              "dump Canvas/Settings/Account\ndump Canvas/Settings/Account/Panel/LogOut\nlog 400\nquit\n",
                          &output);
    const auto states = States(answers);
    ASSERT_EQ(states.size(), 5u) << output;
    const std::string later = "your game goes to this account at the next start";
    EXPECT_EQ(states[0], std::make_pair(signedIn, later));
    EXPECT_EQ(states[1], std::make_pair(std::string("not signed in"), std::string()));
    EXPECT_EQ(states[2], std::make_pair(std::string("not signed in"), std::string("wrong player name or password")));
    EXPECT_EQ(states[3], std::make_pair(signedIn, later));
    EXPECT_EQ(states[4], std::make_pair(signedIn, std::string("wrong player name or password")));
    // The password field is emptied at each request; Log out stays on while the account is kept;
    // no password shows in any answer or the log.
    std::optional<bool> emptied, logOutOn;
    for (const json& a : answers) {
        if (a["cmd"] != "dump") continue;
        for (const json& c : a["object"]["components"]) {
            if (a["object"]["path"] == "Canvas/Settings/Account/Panel/Password" && c["type"] == "TextField") emptied = c["length"] == 0;
            if (a["object"]["path"] == "Canvas/Settings/Account/Panel/LogOut" && c["type"] == "Button") logOutOn = c["interactable"] == true;
        }
    }
    EXPECT_EQ(emptied, true);
    EXPECT_EQ(logOutOn, true);
    EXPECT_EQ(output.find(kPassword), std::string::npos);
    EXPECT_EQ(output.find(wrong), std::string::npos);
    // The account is kept as the command line keeps it: the token, never the password.
    const std::string accountFile = a + "/config/cloud-account.json";
    ASSERT_TRUE(std::filesystem::exists(accountFile)) << "no " << accountFile;
    const json account = json::parse(ReadText(accountFile));
    EXPECT_EQ(account["player"], player);
    EXPECT_EQ(account["token"].get<std::string>().size(), 64u);
    EXPECT_EQ(ReadText(accountFile).find(kPassword), std::string::npos);

    // A's next start plays on the account: a stream, then the quit's commit goes to the server.
    answers = Script(a, "wait scene 1 20\ntap Canvas/StartStream\nadvance 62\ntap Canvas/RewardPopup/Panel/Collect\n"
                        "advance 1\nrecord\nquit\n");
    ASSERT_EQ(answers.size(), 7u);
    const double experience = answers[5]["record"]["experience"].get<double>();
    EXPECT_GT(experience, 0);

    // B logs in from its own panel, and its next start finds A's game.
    answers = Script(b, Open() + Fill("Server", service->Url()) + Fill("Player", player) + Fill("Password", kPassword) +
                            "tap Canvas/Settings/Account/Panel/LogIn\nadvance 0.1\ndump Canvas/Settings/Account\nquit\n");
    ASSERT_EQ(States(answers).size(), 1u);
    EXPECT_EQ(States(answers)[0].first, signedIn);
    answers = Script(b, "wait scene 1 20\nrecord\nquit\n");
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1]["record"]["experience"].get<double>(), experience);

    // Opening the panel there asks the server: signed in, on this account already (no note).
    answers = Script(b, Open() + "dump Canvas/Settings/Account\nquit\n");
    ASSERT_EQ(States(answers).size(), 1u);
    EXPECT_EQ(States(answers)[0], std::make_pair(signedIn, std::string()));
}

TEST_F(CloudAccountPanelTest, ATokenTheServiceNoLongerTakesAsksToLogInAgain) {
    const std::string a = machineA.Path() + "/home";
    VelmoraTest::MarkGuidesSeen(a);
    const std::string player = NewPlayer();
    ASSERT_EQ(Velmora({"cloud", "register", "--server", service->Url(), "--player", player, "--data-dir", a},
                      std::string(kPassword) + "\n").exitCode, 0);
    // Every machine of the account signed out elsewhere; this one still keeps its token.
    const std::string accountFile = a + "/config/cloud-account.json";
    const std::string kept = ReadText(accountFile);
    ASSERT_EQ(Velmora({"cloud", "logout", "--everywhere", "--data-dir", a}).exitCode, 0);
    std::ofstream(accountFile) << kept;
    std::filesystem::permissions(accountFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // At the main scene (the loader would stop at the refused token): the panel says so, and a
    // log-in mends it.
    auto answers = Script(a, Open().substr(std::string("wait scene 1 20\n").size()) + "dump Canvas/Settings/Account\nscreenshot " +
                                 Shot("account-token-refused") + "\n" + Fill("Password", kPassword) +
                                 "tap Canvas/Settings/Account/Panel/LogIn\nadvance 0.1\ndump Canvas/Settings/Account\nquit\n",
                          nullptr, "1");
    const auto states = States(answers);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].first, "token refused: log in again");
    EXPECT_EQ(states[1].first, "signed in as " + player + " on " + Velmora::Platform::CloudAccount::HostOf(service->Url()));
}

}  // namespace
}  // namespace CloudTest

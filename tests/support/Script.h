// The tests' one way to run a driver script through the real executable: the game headless, its
// user files in a home directory, the script on its standard input (`--script -`), one JSON answer a
// line on its standard output. (Lines driven in this process go through Scripted.h.)
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Process.h"

namespace VelmoraTest {

struct ScriptRun {
    int exitCode = -1;
    bool timedOut = false;
    std::vector<nlohmann::json> answers;  // one a line of standard output
    std::string out, err;
};

struct ScriptOptions {
    std::vector<std::string> args;  // more arguments for the game (--seed N, --scene N)
    std::vector<std::string> env;   // NAME=VALUE entries for its environment
    double timeoutSeconds = 0;      // above 0: a run still going after that long is killed
};

// The game's command line and environment for a script on its standard input.
inline std::vector<std::string> ScriptArgv(const std::string& home, const ScriptOptions& options) {
    std::vector<std::string> argv = {VELMORA_BINARY, "--headless", "--data-dir", home};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    argv.insert(argv.end(), {"--script", "-"});
    return argv;
}
inline std::vector<std::string> ScriptEnv(const ScriptOptions& options) {
    std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy"};
    env.insert(env.end(), options.env.begin(), options.env.end());
    return env;
}

// Runs the script to the game's end.
inline ScriptRun RunScript(const std::string& home, const std::string& script, const ScriptOptions& options = {}) {
    const ProcessResult r = RunProcess(ScriptArgv(home, options), script, ScriptEnv(options), options.timeoutSeconds);
    ScriptRun run{r.exitCode, r.timedOut, {}, r.out, r.err};
    try {
        run.answers = r.JsonLines();
    } catch (const nlohmann::json::exception& e) {
        ADD_FAILURE() << "an answer is not JSON (" << e.what() << "):\n" << r.out;
    }
    return run;
}

// Runs the script and expects the game to end with that exit code; gives the answers.
inline std::vector<nlohmann::json> ScriptAnswers(const std::string& home, const std::string& script, int expectedExit = 0,
                                                 const ScriptOptions& options = {}) {
    ScriptRun run = RunScript(home, script, options);
    EXPECT_EQ(run.exitCode, expectedExit) << run.err << run.out;
    return std::move(run.answers);
}

// A script's runs: its lines up to each line "# restart", and those after the last, each to be run
// as a game of its own in the same home (the restarts of the gallery's and the simulator's scripts).
inline std::vector<std::string> SplitAtRestarts(const std::string& script) {
    std::vector<std::string> runs(1);
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        if (line == "# restart") runs.emplace_back();
        else runs.back() += line + "\n";
    }
    return runs;
}

// The component of a type in a `dump` answer.
inline const nlohmann::json& DumpedComponent(const nlohmann::json& dump, const std::string& type) {
    for (const auto& c : dump["object"]["components"])
        if (c["type"] == type) return c;
    throw std::runtime_error("no component " + type + " in " + dump.dump());
}

// A run of the game that the test talks to line by line: each line is sent, its answer read.
class ScriptConversation {
public:
    explicit ScriptConversation(const std::string& home, const ScriptOptions& options = {})
        : _game(ScriptArgv(home, options), ScriptEnv(options)) {}
    // Sends the line and reads its answer; a refused line fails the test.
    nlohmann::json Ask(const std::string& line) {
        _game.Send(line + "\n");
        nlohmann::json answer = nlohmann::json::parse(_game.ReadLine());
        EXPECT_TRUE(answer.value("ok", false)) << line << ": " << answer;
        return answer;
    }
    // kill -9: no quit, no pause, nothing of the game runs any more.
    void Kill() {
        _game.Signal(SIGKILL);
        const ProcessResult rest = _game.Finish();
        EXPECT_EQ(rest.exitCode, 128 + SIGKILL) << rest.err;
    }
    Process& Game() { return _game; }

private:
    Process _game;
};

}  // namespace VelmoraTest

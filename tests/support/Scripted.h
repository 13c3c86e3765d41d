// The tests' one way to drive the game with script lines in this process: a headless session whose
// driver runs the lines a test gives it, numbered as the lines of a script, as `--script` runs them.
// (A script run in a child process goes through Script.h.)
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "app/Driver.h"
#include "app/Session.h"

namespace VelmoraTest {

class ScriptedGame {
public:
    ScriptedGame() = default;
    explicit ScriptedGame(Velmora::App::Options options) { Start(std::move(options)); }
    ScriptedGame(const ScriptedGame&) = delete;
    ScriptedGame& operator=(const ScriptedGame&) = delete;

    // A new headless session (the one running ends first); its lines are numbered from 1 again.
    void Start(Velmora::App::Options options) {
        Stop();
        options.headless = true;
        _session = std::make_unique<Velmora::App::Session>(options);
        _number = 0;
    }
    // Ends the session, as the end of a script does not: nothing is quit or paused first.
    void Stop() { _session.reset(); }
    bool Running() const { return _session != nullptr; }

    Velmora::App::Session& Session() {
        if (!_session) throw std::logic_error("no game is running");
        return *_session;
    }
    Engine::Runtime& Rt() { return Session().Rt(); }

    // Runs the next line; a line the driver refuses fails the test with its answer.
    nlohmann::json Run(const std::string& line) {
        nlohmann::json answer = Answer(line);
        EXPECT_TRUE(answer.value("ok", false)) << "line " << _number << " \"" << line << "\": " << answer.dump();
        return answer;
    }
    // Runs the next line and gives its answer, refused or not.
    nlohmann::json Answer(const std::string& line) { return Session().Automation().Execute(line, ++_number); }

private:
    std::unique_ptr<Velmora::App::Session> _session;
    int _number = 0;
};

}  // namespace VelmoraTest

// The automation driver: reads one command a line and answers one JSON line per command.
// The commands are listed in docs/automation.md.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Runtime.h"

namespace Velmora::App {

// A command that cannot be carried out (unknown object, bad number, ...).
struct DriverError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Driver {
public:
    using Args = std::vector<std::string>;
    // Fills the answer (which already holds "line", "cmd" and "ok": true); throws DriverError.
    using Handler = std::function<void(const Args& args, nlohmann::json& answer)>;
    // How a command's line is cut into arguments: words separated by blanks, or the whole rest
    // of the line as one argument (an object path may hold blanks: "World/Main Camera"), none
    // when the rest is blank.
    enum class Arguments { Words, RestOfLine };
    // The pointer the driver's taps use (the mouse's); `touch` fingers are 1 to 999.
    static constexpr int kTapPointer = 0;

    explicit Driver(Engine::Runtime& rt);
    // Adds (or replaces) a command; later layers add commands for their services.
    void Add(const std::string& name, std::string usage, Handler handler, Arguments arguments = Arguments::Words);
    // Runs the script to its end, a quit, or the first failing line. Returns the exit code:
    // 0, or 1 when a line failed.
    int Run(std::istream& in, std::ostream& out);
    // One line; the answer, or null for a blank line or a comment.
    nlohmann::json Execute(const std::string& line, int lineNumber);
    bool Finished() const { return _finished; }

    // Argument helpers for handlers.
    static double Number(const std::string& text);
    static long long Integer(const std::string& text);
    Engine::SceneObject& Object(const std::string& path) const;
    static nlohmann::json DumpObject(const Engine::SceneObject& o, const Engine::Runtime& rt);
    // The path of what took the last press of a pointer (Runtime::LastPressTaker), or null.
    nlohmann::json TakenBy(int pointerId) const;

private:
    void AddBuiltins();
    void AddInputCommands();
    struct Command {
        std::string usage;
        Handler handler;
        Arguments arguments = Arguments::Words;
    };
    Engine::Runtime& _rt;
    std::map<std::string, Command> _commands;
    bool _finished = false;
};

}  // namespace Velmora::App

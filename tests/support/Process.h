// The tests' one process runner: starts a program with arguments (no shell), feeds its standard
// input and collects its output. Every end-to-end test runs the game through it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace VelmoraTest {

struct ProcessResult {
    int exitCode = -1;  // 128 + the signal when a signal ended it
    bool timedOut = false;  // killed at the end of the time it was given
    std::string out, err;
    // Standard output read as one JSON value a line.
    std::vector<nlohmann::json> JsonLines() const {
        std::vector<nlohmann::json> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
};

// A running program. Its standard streams are pipes until Finish.
class Process {
public:
    // env: NAME=VALUE entries that replace (or add to) the test's environment; NAME= with
    // nothing after it removes NAME.
    explicit Process(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        if (args.empty()) throw std::invalid_argument("no program to run");
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> envStrings = Environment(env);
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        _in = in[1];
        _out = out[0];
        _err = err[0];
        if (rc != 0) {
            Close();
            throw std::runtime_error("cannot start " + args[0]);
        }
    }
    ~Process() {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            int status = 0;
            waitpid(_pid, &status, 0);
        }
        Close();
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return _pid; }
    void Signal(int sig) const {
        if (_pid > 0) kill(_pid, sig);
    }

    // A conversation: writes to standard input, which stays open.
    void Send(const std::string& text) {
        for (size_t written = 0; written < text.size();) {
            const ssize_t n = write(_in, text.data() + written, text.size() - written);
            if (n <= 0) throw std::runtime_error("the program no longer reads its input");
            written += static_cast<size_t>(n);
        }
    }
    // The next line of standard output (without its end); throws at the end of the output. What
    // the program writes to standard error meanwhile is kept for Finish.
    std::string ReadLine() {
        for (;;) {
            const size_t end = _pending.find('\n');
            if (end != std::string::npos) {
                std::string line = _pending.substr(0, end);
                _pending.erase(0, end + 1);
                return line;
            }
            pollfd fds[2] = {{_out, POLLIN, 0}, {_err, POLLIN, 0}};
            poll(fds, 2, -1);
            char buf[4096];
            if (_err >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = read(_err, buf, sizeof buf);
                if (n <= 0) CloseFd(_err);
                else _errSoFar.append(buf, static_cast<size_t>(n));
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = read(_out, buf, sizeof buf);
                if (n <= 0) throw std::runtime_error("the program's output ended: " + _pending + _errSoFar);
                _pending.append(buf, static_cast<size_t>(n));
            }
        }
    }

    // Writes the input and closes standard input, reads both outputs to their end, then waits
    // for the program to exit. With timeoutSeconds above 0, a program still running after that
    // long (one that hangs: the fault under test) is killed and the result says timedOut, so a
    // test that fails still ends.
    ProcessResult Finish(const std::string& input = "", double timeoutSeconds = 0) {
        ProcessResult result;
        result.out = std::exchange(_pending, {});
        result.err = std::exchange(_errSoFar, {});
        size_t written = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        fcntl(_in, F_SETFL, O_NONBLOCK);
        if (input.empty()) CloseFd(_in);
        while (_out >= 0 || _err >= 0) {
            pollfd fds[3] = {{_out, POLLIN, 0}, {_err, POLLIN, 0}, {_in, POLLOUT, 0}};
            int wait = -1;
            if (timeoutSeconds > 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    result.timedOut = true;
                    kill(_pid, SIGKILL);  // its outputs close with it
                    timeoutSeconds = 0;
                } else {
                    wait = static_cast<int>(std::min<long long>(left.count(), 1000));
                }
            }
            poll(fds, 3, wait);  // closed descriptors (-1) are skipped
            char buf[4096];
            for (int i = 0; i < 2; ++i) {
                int& fd = i == 0 ? _out : _err;
                if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) CloseFd(fd);
                else (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
            if (_in >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
                const ssize_t n = write(_in, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<size_t>(n);
                if (n < 0 || written == input.size()) CloseFd(_in);
            }
        }
        Close();
        int status = 0;
        waitpid(_pid, &status, 0);
        _pid = -1;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

private:
    static std::vector<std::string> Environment(const std::vector<std::string>& changes) {
        std::vector<std::string> env;
        auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            bool replaced = false;
            for (const auto& c : changes) replaced |= nameOf(c) == nameOf(entry);
            if (!replaced) env.push_back(entry);
        }
        for (const auto& c : changes)
            if (c.find('=') + 1 < c.size()) env.push_back(c);
        return env;
    }
    static void CloseFd(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    void Close() {
        CloseFd(_in);
        CloseFd(_out);
        CloseFd(_err);
    }
    pid_t _pid = -1;
    int _in = -1, _out = -1, _err = -1;
    std::string _pending, _errSoFar;  // read by ReadLine and not yet taken
};

// Runs a program to its end (killed after timeoutSeconds when above 0: see Finish).
inline ProcessResult RunProcess(const std::vector<std::string>& args, const std::string& input = "",
                                const std::vector<std::string>& env = {}, double timeoutSeconds = 0) {
    return Process(args, env).Finish(input, timeoutSeconds);
}

}  // namespace VelmoraTest

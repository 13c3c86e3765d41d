// A private PostgreSQL cluster and velmora-cloud processes on loopback, for the tests and the
// benchmark. The cluster lives in a temporary directory owned by the unprivileged `postgres`
// user when run as root (PostgreSQL refuses to run as root), and goes away with the object.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Velmora::CloudTesting {

// The newest installed PostgreSQL's programs (Debian: /usr/lib/postgresql/N/bin); empty if none.
inline std::string PostgresBinDir() {
    std::string best;
    int bestVersion = -1;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string bin = e.path().string() + "/bin";
        int v = -1;
        try {
            v = std::stoi(e.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        if (v > bestVersion && std::filesystem::exists(bin + "/initdb") && std::filesystem::exists(bin + "/pg_ctl")) {
            best = bin;
            bestVersion = v;
        }
    }
    return best;
}

// A TCP port on loopback that nothing listens on at the moment.
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    const int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// Runs a program (no shell) and waits; its output goes to logFile (appended). The exit code.
inline int RunWait(const std::vector<std::string>& args, const std::string& logFile) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // A directory every user may enter: PostgreSQL's programs look at their working directory.
    posix_spawn_file_actions_addchdir_np(&fa, "/");
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LocalPostgres {
public:
    // Throws std::runtime_error if the cluster cannot be made or started (see Log()).
    LocalPostgres() : _bin(PostgresBinDir()) {
        if (_bin.empty()) throw std::runtime_error("PostgreSQL is not installed (no /usr/lib/postgresql/N/bin)");
        std::string pattern = "/tmp/velmora-pg-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        _dir = pattern;
        _port = FreePort();
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (!pw) throw std::runtime_error("running as root, and there is no postgres user to run PostgreSQL as");
            _uid = pw->pw_uid;
            _gid = pw->pw_gid;
            if (chown(_dir.c_str(), _uid, _gid) != 0) throw std::runtime_error("cannot hand " + _dir + " to postgres");
        }
        chmod(_dir.c_str(), 0700);
        // The log file is the test's, readable and writable by both.
        std::ofstream(LogPath()).flush();
        chmod(LogPath().c_str(), 0666);
        if (Pg({_bin + "/initdb", "-D", DataDir(), "-A", "trust", "-U", "velmora", "-E", "UTF8", "--no-locale",
                "--no-sync"}) != 0)
            throw std::runtime_error("initdb failed: " + Log());
        Start();
    }
    ~LocalPostgres() {
        Pg({_bin + "/pg_ctl", "-D", DataDir(), "-m", "immediate", "-w", "stop"});
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    LocalPostgres(const LocalPostgres&) = delete;
    LocalPostgres& operator=(const LocalPostgres&) = delete;

    void Start() {
        const std::string opts = "-p " + std::to_string(_port) + " -k " + _dir +
                                 " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200";
        if (Pg({_bin + "/pg_ctl", "-D", DataDir(), "-l", _dir + "/server.log", "-o", opts, "-w", "-t", "60", "start"}) != 0)
            throw std::runtime_error("pg_ctl start failed: " + Log());
    }
    // A fast shutdown: every connection is cut, as at a restart of the database.
    void Stop() { Pg({_bin + "/pg_ctl", "-D", DataDir(), "-m", "fast", "-w", "stop"}); }

    int Port() const { return _port; }
    std::string Conninfo(const std::string& dbname = "postgres") const {
        return "host=127.0.0.1 port=" + std::to_string(_port) + " user=velmora dbname=" + dbname + " connect_timeout=5";
    }
    // Runs SQL with psql; its exit code (0: every statement ran).
    int Sql(const std::string& sql, const std::string& dbname = "postgres") {
        return RunWait({_bin + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", std::to_string(_port), "-U",
                        "velmora", "-d", dbname, "-c", sql},
                       LogPath());
    }
    // The server's processes: the postmaster and its children (the backends, the writer, ...).
    // SIGSTOP to all of them freezes the database as a hung machine would.
    std::vector<pid_t> Processes() const {
        std::vector<pid_t> pids;
        std::ifstream pidFile(DataDir() + "/postmaster.pid");
        pid_t postmaster = 0;
        if (!(pidFile >> postmaster) || postmaster <= 0) return pids;
        pids.push_back(postmaster);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(e.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // pid (comm) state ppid ...: the command may hold spaces and parentheses.
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            pid_t ppid = 0;
            if (rest >> state >> ppid && ppid == postmaster) pids.push_back(static_cast<pid_t>(std::stoi(name)));
        }
        return pids;
    }
    std::string Log() const {
        std::ifstream in(LogPath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::string DataDir() const { return _dir + "/data"; }
    std::string LogPath() const { return _dir + "/tools.log"; }
    // Runs a PostgreSQL program as the cluster's owner.
    int Pg(std::vector<std::string> args) {
        if (_uid != 0) args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
        return RunWait(args, LogPath());
    }

    std::string _bin, _dir;
    int _port = 0;
    uid_t _uid = 0;
    gid_t _gid = 0;
};

// One velmora-cloud process, its log in a file.
class ServiceProcess {
public:
    ServiceProcess(std::string binary, std::string conninfo, std::vector<std::string> extra = {}, int port = 0)
        : _binary(std::move(binary)), _conninfo(std::move(conninfo)), _extra(std::move(extra)) {
        std::string pattern = "/tmp/velmora-service-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        _dir = pattern;
        _port = port;
        Start();
    }
    ~ServiceProcess() {
        Kill(SIGKILL);
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Starts it again on the same port.
    void Start() {
        const std::string portFile = _dir + "/port";
        std::filesystem::remove(portFile);
        std::vector<std::string> args = {_binary, "--db", _conninfo, "--listen", "127.0.0.1", "--port", std::to_string(_port),
                                         "--port-file", portFile};
        args.insert(args.end(), _extra.begin(), _extra.end());
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("cannot start " + _binary);
        posix_spawn_file_actions_destroy(&fa);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(portFile)) {
            int status = 0;
            if (waitpid(_pid, &status, WNOHANG) == _pid) {
                _pid = 0;
                throw std::runtime_error("velmora-cloud exited: " + Log());
            }
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("velmora-cloud did not start: " + Log());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream(portFile) >> _port;
    }
    void Kill(int sig) {
        if (_pid <= 0) return;
        kill(_pid, sig);
        if (sig == SIGKILL || sig == SIGTERM) {
            waitpid(_pid, nullptr, 0);
            _pid = 0;
        }
    }
    int Port() const { return _port; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::string LogPath() const { return _dir + "/service.log"; }
    std::string Log() const {
        std::ifstream in(LogPath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::string _binary, _conninfo, _dir;
    std::vector<std::string> _extra;
    int _port = 0;
    pid_t _pid = 0;
};

}  // namespace Velmora::CloudTesting

// Signing this machine in and out of a saved-games server from the game.
#include "platform/savedgames/CloudAccountService.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/Log.h"
#include "platform/savedgames/CloudAccount.h"

namespace Velmora::Platform {

using Engine::AccountAnswer;

// Each public request is packed as a work function that produces an answer and a callback that
// receives it. Run lets one through at a time, executes the work on the worker thread and posts
// the callback to the runtime, which lowers the outstanding count once the callback has returned.
// Busy, Outstanding and Flush all read that count. Jobs hold this state by shared pointer and take
// their own copy of the configuration, so a posted answer does not depend on the service object
// still existing.
struct CloudAccountService::Shared {
    Engine::Runtime* rt = nullptr;
    AccountServiceConfig config;
    std::atomic<int> outstanding{0};  // requests whose answers have not run yet
    std::mutex mutex;
    std::thread worker;
};

namespace {
// The token is left out on purpose: an answer carries only the player, the server and its display
// name.
AccountAnswer Answer(AccountAnswer::State state, const CloudCredentials& c, std::string message = {}) {
    return {state, c.player, c.server, CloudAccount::HostOf(c.server), std::move(message)};
}

// clear() alone only sets the length to zero and leaves the characters in the buffer, hence the
// fill first.
void Wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}
}  // namespace

CloudAccountService::CloudAccountService(Engine::Runtime& rt, AccountServiceConfig config)
    : _shared(std::make_shared<Shared>()) {
    _shared->rt = &rt;
    _shared->config = std::move(config);
    // Normalised once here so that PlaysOn can compare with ==. An empty value stays empty and
    // means the local store.
    _shared->config.playingServer = _shared->config.playingServer.empty() ? "" : CloudAccount::NormalServer(_shared->config.playingServer);
}

CloudAccountService::~CloudAccountService() { Shutdown(); }

std::string CloudAccountService::DefaultServer() const {
    std::string ignored;
    if (auto kept = CloudAccount::Load(_shared->config.accountPath, ignored)) return kept->server;
    return _shared->config.playingServer;
}

// Unlike DefaultServer, this does not fall back to the account the run is playing on.
std::string CloudAccountService::DefaultPlayer() const {
    std::string ignored;
    if (auto kept = CloudAccount::Load(_shared->config.accountPath, ignored)) return kept->player;
    return "";
}

// Trailing slashes on the server make no difference, but the player's name must match exactly.
bool CloudAccountService::PlaysOn(const std::string& server, const std::string& player) const {
    return !_shared->config.playingServer.empty() && CloudAccount::NormalServer(server) == _shared->config.playingServer &&
           player == _shared->config.playingPlayer;
}

bool CloudAccountService::Busy() const { return _shared->outstanding > 0; }
size_t CloudAccountService::Outstanding() const { return static_cast<size_t>(_shared->outstanding.load()); }

void CloudAccountService::Run(std::function<AccountAnswer()> work, std::function<void(const AccountAnswer&)> done) {
    std::shared_ptr<Shared> shared = _shared;
    // The test and the later increment are separate steps, so requests must all be started from
    // one thread. A callback that starts another request still counts as outstanding itself and
    // gets Working.
    if (shared->outstanding > 0) {
        AccountAnswer busy;
        busy.state = AccountAnswer::State::Working;
        // Not counted as outstanding, so Flush does not wait for this reply.
        shared->rt->Post([done = std::move(done), busy] { done(busy); });
        return;
    }
    ++shared->outstanding;
    auto job = [shared, work = std::move(work), done = std::move(done)]() mutable {
        AccountAnswer answer = work();
        shared->rt->Post([shared, done = std::move(done), answer = std::move(answer)] {
            done(answer);
            // Lowered only after the callback, so a count of zero means the answer has been
            // delivered, not merely queued.
            --shared->outstanding;
        });
    };
    std::lock_guard lock(shared->mutex);
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (shared->worker.joinable()) shared->worker.join();  // the last one has posted its answer already
    // In lockstep the work runs on the caller's thread with the mutex held, so it must not call
    // Run or Shutdown.
    if (_lockstep) job();
    else shared->worker = std::thread(std::move(job));
}

void CloudAccountService::Check(std::function<void(const AccountAnswer&)> done) {
    const AccountServiceConfig config = _shared->config;
    Run([config] {
            std::string error;
            const std::optional<CloudCredentials> kept = CloudAccount::Load(config.accountPath, error);
            if (!kept) return AccountAnswer{};
            const CloudReply r = CloudAccount::CheckToken(*kept, config.timeoutMs, config.caFile);
            if (r.httpStatus == 200) return Answer(AccountAnswer::State::SignedIn, *kept);
            if (r.httpStatus == 401) return Answer(AccountAnswer::State::TokenRefused, *kept);
            // Status 0 means no answer came. Any other code not handled above, such as 500,
            // becomes Refused.
            if (r.httpStatus == 0 || r.httpStatus == 502 || r.httpStatus == 503 || r.httpStatus == 504)
                return Answer(AccountAnswer::State::NotReachable, *kept, r.error);
            return Answer(AccountAnswer::State::Refused, *kept, r.error);
        },
        std::move(done));
}

void CloudAccountService::SignIn(const std::string& server, const std::string& player, std::string password, bool create,
                                 std::function<void(const AccountAnswer&)> done) {
    const AccountServiceConfig config = _shared->config;
    // Copies of the work function share this one string, so the single Wipe after the request
    // reaches it.
    auto secret = std::make_shared<std::string>(std::move(password));
    Wipe(password);
    Run([config, server, player, secret, create] {
            CloudAccount::Outcome o =
                CloudAccount::SignInAndKeep(config.accountPath, server, player, *secret, create, config.timeoutMs, config.caFile);
            Wipe(*secret);
            if (!o.warning.empty()) Engine::Log::Write("Cloud account: warning: " + o.warning);
            if (o.ok) {
                Engine::Log::Write((create ? "Cloud account: registered " : "Cloud account: signed in as ") +
                                   o.credentials.player + " on " + o.credentials.server);
                return Answer(AccountAnswer::State::SignedIn, o.credentials);
            }
            Engine::Log::Write("Cloud account: " + o.message);
            // A failed attempt echoes what was asked for, with an empty token.
            CloudCredentials asked{CloudAccount::NormalServer(server), player, {}, false};
            if (o.unreachable) return Answer(AccountAnswer::State::NotReachable, asked, o.message);
            return Answer(AccountAnswer::State::Refused, asked, o.reason.empty() ? o.message : o.reason);
        },
        std::move(done));
}

void CloudAccountService::SignOut(std::function<void(const AccountAnswer&)> done) {
    const AccountServiceConfig config = _shared->config;
    Run([config] {
            std::string error;
            const std::optional<CloudCredentials> kept = CloudAccount::Load(config.accountPath, error);
            if (!kept) return AccountAnswer{};
            // The false argument ends this machine's token only, not the player's others.
            if (!CloudAccount::SignOut(config.accountPath, *kept, false, config.timeoutMs, config.caFile, error)) {
                Engine::Log::Write("Cloud account: " + error);
                return Answer(AccountAnswer::State::NotReachable, *kept, error);
            }
            Engine::Log::Write("Cloud account: signed this machine out of " + kept->player + " on " + kept->server);
            return AccountAnswer{};
        },
        std::move(done));
}

bool CloudAccountService::Flush(double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (_shared->outstanding > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The count falls inside posted calls, so without draining them here the loop would run
        // until the deadline.
        _shared->rt->DrainPosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void CloudAccountService::Shutdown() {
    std::lock_guard lock(_shared->mutex);
    // After the join the thread is no longer joinable, so the destructor's second call does
    // nothing.
    if (_shared->worker.joinable()) _shared->worker.join();
}

}  // namespace Velmora::Platform

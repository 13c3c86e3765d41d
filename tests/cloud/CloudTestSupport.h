// The cloud tests' shared parts: one PostgreSQL cluster for the whole program, a velmora-cloud
// process per test, raw calls to its routes and the game's client on a runtime.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "cloud/testing/LocalPostgres.h"
#include "cloud/wire/CloudWire.h"
#include "engine/Engine.h"
#include "platform/savedgames/CloudAccount.h"
#include "platform/savedgames/CloudSavedGames.h"
#include "support/Fixtures.h"

namespace CloudTest {
using Engine::SavedGameRequestStatus;
using Velmora::CloudTesting::LocalPostgres;
using Velmora::CloudTesting::ServiceProcess;
using nlohmann::json;

// Set by the global environment; null when PostgreSQL is not installed.
LocalPostgres*& Cluster();
// A player name no other test of this run uses.
std::string NewPlayer();
constexpr const char* kPassword = "correct horse battery";

// Raw calls to a service's routes, as any HTTP client would make them.
struct Api {
    explicit Api(const std::string& url) : client(url) { client.set_read_timeout(std::chrono::seconds(20)); }
    json Call(const std::string& route, const json& body, int& status, const std::string& token = "") {
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        auto r = route == Velmora::CloudWire::Route::List || route == Velmora::CloudWire::Route::Health
                     ? client.Get(route.c_str(), h)
                     : client.Post(route.c_str(), h, body.dump(), "application/json");
        status = r ? r->status : 0;
        return r && !r->body.empty() ? json::parse(r->body, nullptr, false) : json();
    }
    json Ok(const std::string& route, const json& body, const std::string& token = "") {
        int status = 0;
        json j = Call(route, body, status, token);
        EXPECT_EQ(status, 200) << route << ": " << j.dump();
        return j;
    }
    // Registers a new player; the token.
    std::string Register(const std::string& player) {
        return Ok(Velmora::CloudWire::Route::Register, {{"player", player}, {"password", kPassword}, {"device", "test"}})["token"];
    }
    std::string Login(const std::string& player) {
        return Ok(Velmora::CloudWire::Route::Login, {{"player", player}, {"password", kPassword}, {"device", "test"}})["token"];
    }
    json Commit(const std::string& token, const std::string& name, int64_t base, int64_t playedSeconds, const std::string& content) {
        return Ok(Velmora::CloudWire::Route::Commit,
                  {{"name", name}, {"base", base}, {"description", "d"},
                   {"playedTicks", playedSeconds * Engine::TimeSpan::TicksPerSecond},
                   {"content", Velmora::CloudWire::Base64Encode(std::vector<uint8_t>(content.begin(), content.end()))}},
                  token);
    }
    json Open(const std::string& token, const std::string& name, const char* strategy = "longestPlaytime") {
        return Ok(Velmora::CloudWire::Route::Open, {{"name", name}, {"strategy", strategy}}, token);
    }
    std::string Read(const std::string& token, const std::string& name, int64_t version) {
        json j = Ok(Velmora::CloudWire::Route::Read, {{"name", name}, {"version", version}}, token);
        auto bytes = Velmora::CloudWire::Base64Decode(j.value("content", ""));
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<not base64>";
    }
    json History(const std::string& token, const std::string& name) {
        return Ok(Velmora::CloudWire::Route::History, {{"name", name}}, token)["versions"];
    }
    httplib::Client client;
};

// A test with its own service process, a runtime and temporary data directories.
class CloudFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Cluster()) GTEST_SKIP() << "PostgreSQL is not installed";
        Engine::ServiceSettings::Reset();
        Engine::Log::Reset();
        Engine::UserDirs::SetRoot(home.Path());
        rt = std::make_unique<Engine::Runtime>(std::make_unique<Engine::ManualClock>());
        std::vector<std::string> args = ServiceArgs();
        // The service's 600,000 PBKDF2 iterations cost a good part of a second a hash under the
        // sanitizers: the tests hash at the lowest count unless they ask for one.
        if (std::find(args.begin(), args.end(), "--pbkdf2-iterations") == args.end())
            args.insert(args.end(), {"--pbkdf2-iterations", "1000"});
        service = std::make_unique<ServiceProcess>(VELMORA_CLOUD_BINARY, Cluster()->Conninfo(), args);
    }
    void TearDown() override {
        for (auto& g : games) g->Shutdown(5);
        games.clear();
        rt.reset();
        service.reset();
        Engine::ServiceSettings::Reset();
        Engine::UserDirs::Reset();
    }
    virtual std::vector<std::string> ServiceArgs() { return {}; }

    // This machine's account file in `dir`, signed in as player with a fresh token.
    std::string AccountIn(const std::string& dir, const std::string& player, bool create) {
        auto o = Velmora::Platform::CloudAccount::SignUp(service->Url(), player, kPassword, create);
        EXPECT_TRUE(o.ok) << o.message;
        const std::string path = dir + "/cloud-account.json";
        EXPECT_TRUE(Velmora::Platform::CloudAccount::Save(path, o.credentials));
        return path;
    }
    // The game's client on the account file, initialised and activated (not signed in).
    // Commits are not tried again after a 503 unless a test asks (commitRetryMs), so a database
    // that is away gives its answer at once.
    Velmora::Platform::CloudSavedGames& Game(const std::string& accountPath, const std::string& localStore = "",
                                            int timeoutMs = 5000, int commitRetryMs = 0) {
        Velmora::Platform::CloudConfig c;
        c.server = service->Url();
        c.accountPath = accountPath;
        c.localStorePath = localStore;
        c.timeoutMs = timeoutMs;
        c.commitRetryMs = commitRetryMs;
        games.push_back(std::make_shared<Velmora::Platform::CloudSavedGames>(*rt, c));
        games.back()->Initialize({true});
        games.back()->Activate();
        return *games.back();
    }
    // Runs frames until nothing is outstanding (or 20 s).
    void Settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto busy = [&] {
            for (auto& g : games)
                if (g->Outstanding() > 0) return true;
            return false;
        };
        while (busy() && std::chrono::steady_clock::now() < deadline) {
            rt->Frame(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool SignIn(Velmora::Platform::CloudSavedGames& g) {
        std::optional<bool> ok;
        g.Authenticate([&](bool b) { ok = b; });
        Settle();
        return ok.value_or(false);
    }
    std::pair<SavedGameRequestStatus, Engine::SavedGameMetadataPtr> Open(
        Velmora::Platform::CloudSavedGames& g, const std::string& name = "save",
        Engine::ConflictResolutionStrategy strategy = Engine::ConflictResolutionStrategy::UseLongestPlaytime) {
        std::pair<SavedGameRequestStatus, Engine::SavedGameMetadataPtr> out{SavedGameRequestStatus::InternalError, nullptr};
        g.SavedGameClient()->OpenWithAutomaticConflictResolution(
            name, Engine::DataSource::ReadNetworkOnly, strategy,
            [&](SavedGameRequestStatus s, Engine::SavedGameMetadataPtr m) { out = {s, m}; });
        Settle();
        return out;
    }
    std::pair<SavedGameRequestStatus, Engine::SavedGameMetadataPtr> Commit(Velmora::Platform::CloudSavedGames& g,
                                                                           Engine::SavedGameMetadataPtr on,
                                                                           const std::string& content, double playedSeconds) {
        std::pair<SavedGameRequestStatus, Engine::SavedGameMetadataPtr> out{SavedGameRequestStatus::InternalError, nullptr};
        const auto update = Engine::SavedGameMetadataUpdate::Builder()
                                .WithUpdatedDescription("at " + std::to_string(playedSeconds))
                                .WithUpdatedPlayedTime(Engine::TimeSpan::FromSeconds(playedSeconds))
                                .Build();
        g.SavedGameClient()->CommitUpdate(on, update, std::vector<uint8_t>(content.begin(), content.end()),
                                          [&](SavedGameRequestStatus s, Engine::SavedGameMetadataPtr m) { out = {s, m}; });
        Settle();
        return out;
    }
    std::pair<SavedGameRequestStatus, std::string> Read(Velmora::Platform::CloudSavedGames& g, Engine::SavedGameMetadataPtr m) {
        std::pair<SavedGameRequestStatus, std::string> out{SavedGameRequestStatus::InternalError, ""};
        g.SavedGameClient()->ReadBinaryData(m, [&](SavedGameRequestStatus s, std::vector<uint8_t> d) {
            out = {s, std::string(d.begin(), d.end())};
        });
        Settle();
        return out;
    }
    std::string LogText() {
        std::string all;
        for (const auto& l : Engine::Log::Recent()) all += l + "\n";
        return all;
    }

    VelmoraTest::TempDir home, machineA, machineB;
    std::unique_ptr<Engine::Runtime> rt;
    std::unique_ptr<ServiceProcess> service;
    std::vector<std::shared_ptr<Velmora::Platform::CloudSavedGames>> games;
};

}  // namespace CloudTest

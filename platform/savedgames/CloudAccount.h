// The game's side of the cloud saved-games service: HTTP calls to it, and this machine's
// account file (server, player and device token) in the player's config directory.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/services/SavedGames.h"

namespace Velmora::Platform {

// One answer of the service, or why there is none.
struct CloudReply {
    int httpStatus = 0;      // 0 when no answer came
    bool unreachable = false;  // the service could not be reached at all (no network, nothing listening)
    bool cutShort = false;     // the service went silent (time-out) or away in the middle of the request
    nlohmann::json body;     // the answer's JSON (an object; empty when none)
    std::string error;       // for the log: never a token or content
    Engine::SavedGameRequestStatus Status() const;
};

// Calls to one service URL ("http://host:port" or "https://host:port"). Not thread-safe: one
// per thread. A https URL checks the service's certificate against the system's authorities,
// or against caFile when given.
class CloudHttp {
public:
    CloudHttp(std::string server, int timeoutMs, std::string caFile = "");
    ~CloudHttp();
    CloudHttp(const CloudHttp&) = delete;
    CloudHttp& operator=(const CloudHttp&) = delete;
    bool Valid() const;
    CloudReply Post(const char* route, const nlohmann::json& body, const std::string& token = "");
    CloudReply Get(const char* route, const std::string& token = "");

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// This machine's account on a service.
struct CloudCredentials {
    std::string server, player, token;
    // This machine's local games have been carried to the account (done once, at the first
    // sign-in after the account was set up here).
    bool merged = false;
};

class CloudAccount {
public:
    // ConfigDir()/cloud-account.json
    static std::string DefaultPath();
    // Nothing (and why in error) if there is no file or it is damaged.
    static std::optional<CloudCredentials> Load(const std::string& path, std::string& error);
    // Written atomically, readable by its owner only (0600).
    static bool Save(const std::string& path, const CloudCredentials& c);

    struct Outcome {
        bool ok = false;
        std::string message;  // for the player
        CloudCredentials credentials;
    };
    // Registers a new account (create) or logs in to one, and gets a token for this device.
    static Outcome SignUp(const std::string& server, const std::string& player, const std::string& password, bool create,
                          int timeoutMs = 10000, const std::string& caFile = "");
    // The URL as kept and compared: without trailing slashes.
    static std::string NormalServer(std::string url);
    // The machine's name, sent as the token's device name.
    static std::string DeviceName();
};

}  // namespace Velmora::Platform

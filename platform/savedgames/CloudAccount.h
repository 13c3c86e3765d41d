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
    bool lost = false;         // the connection broke in the middle of the request (not a time-out, not given up)
    nlohmann::json body;     // the answer's JSON (an object; empty when none)
    std::string error;       // for the log: never a token or content
    Engine::SavedGameRequestStatus Status() const;
};

// Calls to one service URL ("http://host:port" or "https://host:port"). One thread makes the
// calls; Abort may come from any thread. A https URL checks the service's certificate against the
// system's authorities, or against caFile when given.
//
// Each request as a whole (connect, send, answer) ends after timeoutMs, however slowly the service
// drips its bytes; an answer above kMaxAnswerBytes is refused as soon as it passes the limit (or
// declares a longer length), so a service cannot make the game hold more than that of it.
// A plain http:// URL is refused, before anything is sent, unless its host is this machine (a
// loopback address or "localhost"): the password and the token would cross the network in clear.
// The setting cloud.allow_http (on) allows it for a test server elsewhere, with a warning.
class CloudHttp {
public:
    // The largest answer: a read of the largest content (3 MiB, in base64) with room to spare.
    static constexpr size_t kMaxAnswerBytes = 8 * 1024 * 1024;

    CloudHttp(std::string server, int timeoutMs, std::string caFile = "");
    ~CloudHttp();
    CloudHttp(const CloudHttp&) = delete;
    CloudHttp& operator=(const CloudHttp&) = delete;
    bool Valid() const;
    // Why no request goes to this server (empty when Valid).
    const std::string& Refusal() const;
    // For the log and the player: set when an http:// server elsewhere is allowed by the setting.
    const std::string& Warning() const;
    CloudReply Post(const char* route, const nlohmann::json& body, const std::string& token = "");
    CloudReply Get(const char* route, const std::string& token = "");
    CloudReply Delete(const char* route, const std::string& token);
    // Any thread: the request under way (if any) ends now, as cut short. Later requests go ahead.
    void Abort();
    // Any thread: as Abort, and every later request is given up at once.
    void Close();
    // Whether the host of an http(s) URL is this machine: 127.0.0.0/8, ::1 (also v4-mapped) or
    // "localhost".
    static bool LoopbackHost(const std::string& url);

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
    // Nothing (and why in error) if there is no file or it is damaged. Only a regular file of at
    // most kMaxFileBytes is read: a link to a device, a pipe or a huge file is refused unread.
    static std::optional<CloudCredentials> Load(const std::string& path, std::string& error);
    static constexpr size_t kMaxFileBytes = 64 * 1024;
    // Written atomically, readable by its owner only (0600); a link at the path is replaced, never
    // written through.
    static bool Save(const std::string& path, const CloudCredentials& c);

    struct Outcome {
        bool ok = false;
        std::string message;  // for the player
        std::string warning;  // for the player, also when ok (an unencrypted server allowed by a setting)
        // Not ok because the service could not be reached, went silent, or answered that it
        // cannot work now (502, 503, 504): worth trying again later.
        bool unreachable = false;
        // The service's own reason when it refused (a wrong password, a name taken), else empty.
        std::string reason;
        CloudCredentials credentials;
    };
    // Registers a new account (create) or logs in to one, and gets a token for this device.
    static Outcome SignUp(const std::string& server, const std::string& player, const std::string& password, bool create,
                          int timeoutMs = 10000, const std::string& caFile = "");
    // The way both the command line and the game sign a machine in: the player's name checked,
    // then SignUp, then the account file at `path` written (keeping the note that this machine's
    // games were carried over when it is the same account again). The password is used for the
    // request only.
    static Outcome SignInAndKeep(const std::string& path, const std::string& server, const std::string& player,
                                 const std::string& password, bool create, int timeoutMs, const std::string& caFile);
    // Ends this machine's token (or every token of its player) and, once the service has ended it
    // or no longer knows it, removes the account file at `path`. False, and why in error, else.
    static bool SignOut(const std::string& path, const CloudCredentials& c, bool everywhere, int timeoutMs,
                        const std::string& caFile, std::string& error);
    // Whether the service still takes the kept token: the answer of its sign-in route.
    static CloudReply CheckToken(const CloudCredentials& c, int timeoutMs, const std::string& caFile);
    // What the player calls the server: its host, with the port unless it is the scheme's own
    // ("saves.example.org", "127.0.0.1:8080").
    static std::string HostOf(const std::string& url);
    // The URL as kept and compared: without trailing slashes.
    static std::string NormalServer(std::string url);
    // The machine's name, sent as the token's device name.
    static std::string DeviceName();
};

}  // namespace Velmora::Platform

// The player's account on a saved-games server, set up from inside the game (the settings'
// account panel): register or log this machine in, log it out, and how the kept account stands.
// Each request is answered once, on the main thread; one runs at a time.
#pragma once

#include <functional>
#include <string>

namespace Engine {

struct AccountAnswer {
    enum class State {
        SignedOut,     // no account kept on this machine
        SignedIn,      // the kept account's token holds
        NotReachable,  // the server could not be reached (or cannot work now)
        TokenRefused,  // the server no longer takes the kept token: log in again
        Refused,       // the server refused the request; `message` says why
        Working,       // a request is under way
    };
    State state = State::SignedOut;
    std::string player;   // the kept (or just signed-in) account's player
    std::string server;   // its server's URL
    std::string host;     // what the player calls the server ("saves.example.org")
    std::string message;  // Refused: why, for the player
};

class AccountService {
public:
    virtual ~AccountService() = default;
    // The server a sign-in goes to unless the player names another, and the player's name to
    // offer: the kept account's, else the server the game is set to play on.
    virtual std::string DefaultServer() const = 0;
    virtual std::string DefaultPlayer() const = 0;
    // Whether the saved games of this run are that account's (false: they are this machine's
    // own until the next start, when a new account's first sign-in carries them over).
    virtual bool PlaysOn(const std::string& server, const std::string& player) const = 0;
    // How the kept account stands: asks its server whether the token still holds.
    virtual void Check(std::function<void(const AccountAnswer&)> done) = 0;
    // Registers a new account (create) or logs in to one, and keeps this machine's token. The
    // password goes to the server in this one request and is never kept.
    virtual void SignIn(const std::string& server, const std::string& player, std::string password, bool create,
                        std::function<void(const AccountAnswer&)> done) = 0;
    // Ends this machine's token and forgets the account.
    virtual void SignOut(std::function<void(const AccountAnswer&)> done) = 0;
    virtual bool Busy() const = 0;
};

}  // namespace Engine

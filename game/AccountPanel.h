// The settings' account panel: this machine's account on a saved-games server, set up from the
// game as `velmora cloud register|login|logout` does: the server's address, the player's name and
// the password (masked; used for the one request and then wiped), and how the account stands.
#pragma once

#include <string>

#include "engine/Engine.h"
#include "engine/services/Account.h"

namespace Velmora {

class Window;

class AccountPanel : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "AccountPanel";
    Engine::Ref<Engine::TextField> _server;
    Engine::Ref<Engine::TextField> _player;
    Engine::Ref<Engine::TextField> _password;
    Engine::Ref<Engine::Text> _state;  // one line: "signed in as ada on saves.example.org", ...
    Engine::Ref<Engine::Text> _note;   // why a request was refused, or what happens next
    Engine::Ref<Engine::Button> _register;
    Engine::Ref<Engine::Button> _logIn;
    Engine::Ref<Engine::Button> _logOut;

    void DeclareFields(Engine::Fields& f) override;
    // Listens to its window: opening it asks the server how the kept account stands.
    void Awake() override;

    void Register() { SignIn(true); }
    void LogIn() { SignIn(false); }
    void LogOut();
    // How the kept account stands, from its server.
    void Refresh();

    // The state line of an answer.
    static std::string StateLine(const Engine::AccountAnswer& a);
    void Dump(nlohmann::json& out) const override;

private:
    void SignIn(bool create);
    // `standing`: the answer says how the kept account stands (a check, a sign-in or out done),
    // not only how one request went.
    void Show(const Engine::AccountAnswer& a, bool standing);
    void SetBusy(bool busy);
    Engine::AccountService* Service() const;
    Engine::AccountAnswer _standing;  // how the kept account stood at the last answer that said
    bool _kept = false;               // an account is kept on this machine (Log out has something to end)
};

}  // namespace Velmora

// The account panel: its requests to the account service and the lines it shows.
#include "game/AccountPanel.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "game/windows/Window.h"

namespace Velmora {

using Engine::AccountAnswer;

// Turns button presses, Enter and the opening of the window into account service requests, and
// shows the answers as a state line and a note. A request first locks the controls through
// SetBusy; its callback then hands the answer to Show, which unlocks them unless the answer is
// still Working. _standing and _kept carry the account's last known standing from one request to
// the next.
void AccountPanel::DeclareFields(Engine::Fields& f) {
    f.Ref("_server", _server).Required();
    f.Ref("_player", _player).Required();
    f.Ref("_password", _password).Required();
    f.Ref("_state", _state).Required();
    f.Ref("_note", _note).Required();
    f.Ref("_register", _register).Required();
    f.Ref("_logIn", _logIn).Required();
    f.Ref("_logOut", _logOut).Required();
    f.Operation("Register", [this] { Register(); });
    f.Operation("LogIn", [this] { LogIn(); });
    f.Operation("LogOut", [this] { LogOut(); });
}

Engine::AccountService* AccountPanel::Service() const { return Rt().Service<Engine::AccountService>(); }

void AccountPanel::Awake() {
    if (auto* window = Object().GetComponent<Window>()) {
        window->OnOpen.Subscribe(this, [this](Window&) { Refresh(); });
        // A closed window takes no typing.
        window->OnClose.Subscribe(this, [this](Window&) {
            for (Engine::TextField* field : {_server.Get(), _player.Get(), _password.Get()}) field->Blur();
            _password->Clear();
        });
    }
    // Enter in the password field logs in.
    _password->OnSubmit.Subscribe(this, [this] { LogIn(); });
    Show({}, true);
}

std::string AccountPanel::StateLine(const AccountAnswer& a) {
    switch (a.state) {
        case AccountAnswer::State::SignedIn: return "signed in as " + a.player + " on " + a.host;
        case AccountAnswer::State::NotReachable: return "not reachable";
        case AccountAnswer::State::TokenRefused: return "token refused: log in again";
        case AccountAnswer::State::Working: return "asking the server\u2026";
        case AccountAnswer::State::Refused:
        case AccountAnswer::State::SignedOut: break;
    }
    return "not signed in";
}

void AccountPanel::Refresh() {
    Engine::AccountService* service = Service();
    if (!service) {
        // A platform without accounts (the browser keeps its saved game on the device).
        Show({}, true);
        // Show has just written the note and enabled the controls through SetBusy, so this text
        // and the disabling below must come after it.
        _note->text = "signing in is not available here";
        for (Engine::Button* b : {_register.Get(), _logIn.Get(), _logOut.Get()}) b->SetInteractable(false);
        for (Engine::TextField* field : {_server.Get(), _player.Get(), _password.Get()}) field->SetInteractable(false);
        return;
    }
    // Defaults fill only empty fields, so what the player typed survives reopening the window.
    if (_server->Value().empty()) _server->SetValue(service->DefaultServer());
    if (_player->Value().empty()) _player->SetValue(service->DefaultPlayer());
    SetBusy(true);
    // The callback holds a plain this, so the weak token must be tested before anything else: an
    // expired one means the panel is gone.
    service->Check([this, alive = std::weak_ptr<int>(LifeToken())](const AccountAnswer& a) {
        if (alive.expired()) return;
        Show(a, a.state != AccountAnswer::State::Working);
    });
}

void AccountPanel::SignIn(bool create) {
    Engine::AccountService* service = Service();
    if (!service || service->Busy()) return;
    std::string password = _password->Value();
    // Emptied before the checks, so an incomplete form also costs the typed password; the local
    // copy is moved into the request.
    _password->Clear();
    if (_server->Value().empty() || _player->Value().empty() || password.empty()) {
        AccountAnswer a;
        a.state = AccountAnswer::State::Refused;
        a.message = "enter the server, your name and your password";
        // Nothing was sent: with standing false the state line still comes from _standing, and the
        // note carries the message.
        Show(a, false);
        return;
    }
    SetBusy(true);
    service->SignIn(_server->Value(), _player->Value(), std::move(password), create,
                    [this, alive = std::weak_ptr<int>(LifeToken())](const AccountAnswer& a) {
                        if (alive.expired()) return;
                        // Only a completed sign-in replaces _standing; a refusal or an unreachable
                        // server leaves the earlier account in place.
                        Show(a, a.state == AccountAnswer::State::SignedIn);
                    });
}

void AccountPanel::LogOut() {
    Engine::AccountService* service = Service();
    if (!service || service->Busy()) return;
    SetBusy(true);
    service->SignOut([this, alive = std::weak_ptr<int>(LifeToken())](const AccountAnswer& a) {
        if (alive.expired()) return;
        // A sign-out that did not complete keeps _standing, and with it _kept, so Log out can be
        // tried again.
        Show(a, a.state == AccountAnswer::State::SignedOut);
    });
}

void AccountPanel::Show(const AccountAnswer& a, bool standing) {
    // Must come first, as the state line and _kept are both read from _standing. Example: signed
    // in as ada, then a login is refused; the line still says signed in as ada and the note gives
    // the reason.
    if (standing) _standing = a;
    // A refused request leaves the account as it stood; the line says how, the note why.
    _state->text = StateLine(a.state == AccountAnswer::State::Refused ? _standing : a);
    const auto kept = _standing.state;
    // A refused token or an unreachable server still leaves an account to log out of. Worked out
    // before the SetBusy call below, which reads it.
    _kept = !_standing.player.empty() && (kept == AccountAnswer::State::SignedIn || kept == AccountAnswer::State::TokenRefused ||
                                          kept == AccountAnswer::State::NotReachable);
    std::string note;
    if (a.state == AccountAnswer::State::Refused) {
        note = a.message;
    } else if (a.state == AccountAnswer::State::NotReachable) {
        note = "no answer from " + (a.host.empty() ? _server->Value() : a.host);
    } else if (a.state == AccountAnswer::State::SignedIn) {
        _player->SetValue(a.player);
        const Engine::AccountService* service = Service();
        if (service && !service->PlaysOn(a.server, a.player)) note = "your game goes to this account at the next start";
    }
    _note->text = note;
    SetBusy(a.state == AccountAnswer::State::Working);
}

// Log out needs a kept account as well as an idle panel. The state line is written only when busy,
// so unlocking leaves the line Show wrote.
void AccountPanel::SetBusy(bool busy) {
    if (busy) _state->text = StateLine({AccountAnswer::State::Working});
    _register->SetInteractable(!busy);
    _logIn->SetInteractable(!busy);
    _logOut->SetInteractable(!busy && _kept);
    for (Engine::TextField* field : {_server.Get(), _player.Get(), _password.Get()}) field->SetInteractable(!busy);
}

void AccountPanel::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["state"] = _state->text;
    out["note"] = _note->text;
}

}  // namespace Velmora

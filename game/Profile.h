// The player's amounts (money, experience, energy), the game being upgraded, and the countdown record.
#pragma once

#include <memory>

#include "engine/Event.h"
#include "engine/Scene.h"
#include "engine/Time.h"

namespace Velmora {

namespace Games {
class Game;
}

// An observable amount. OnAmountChanged runs after every Take or Add, with the new amount stored.
class AmountValue {
public:
    explicit AmountValue(double amount = 0.0) : _amount(amount) {}
    AmountValue(const AmountValue&) = delete;
    AmountValue& operator=(const AmountValue&) = delete;

    Engine::Event<> OnAmountChanged;
    double Amount() const { return _amount; }
    // Throws std::logic_error "Попытка отнять ресурсов больше чем есть!" when amount exceeds Amount;
    // then nothing changes and nobody is notified.
    void Take(double amount);
    void Add(double amount);

private:
    double _amount;
};

// The player's amounts. They are replaced at every restore of the game state, so code reads
// them at each use and never keeps the objects.
class Profile {
public:
    static constexpr int ENERGY_MAX_AMOUNT = 5;

    static AmountValue& Money();
    static AmountValue& Experience();
    static AmountValue& Energy();
    static void SetMoney(std::shared_ptr<AmountValue> value);
    static void SetExperience(std::shared_ptr<AmountValue> value);
    static void SetEnergy(std::shared_ptr<AmountValue> value);

    // The one game whose upgrade timer runs, or null.
    static Games::Game* CurrentUpgradingGame();
    static void SetCurrentUpgradingGame(Games::Game* game);

    // Back to the first-use state: three new zero amounts without subscribers, no game.
    static void Reset();
};

// An elapsed-time record: how long a countdown lasts and how much of it has passed.
class Time {
public:
    explicit Time(Engine::TimeSpan duration = {}) : _duration(duration) {}
    Engine::TimeSpan Duration() const { return _duration; }
    void SetDuration(Engine::TimeSpan d) { _duration = d; }
    Engine::TimeSpan Current() const { return _current; }
    void SetCurrent(Engine::TimeSpan c) { _current = c; }
    // Current over Duration in seconds, computed in double and narrowed to float; not clamped.
    float Progress() const { return static_cast<float>(_current.TotalSeconds() / _duration.TotalSeconds()); }

private:
    Engine::TimeSpan _duration;
    Engine::TimeSpan _current;
};

}  // namespace Velmora

// The simulated player of velmora simulate: plays the real main scene through the driver's
// commands (taps routed by the hit test, the clock, pause and resume) as its policy says: when it
// comes back, how it moderates, what it buys; and keeps what the report shows.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Session.h"
#include "app/SimulatePlaces.h"
#include "app/SimulatePolicy.h"
#include "app/SimulateReport.h"
#include "engine/Engine.h"

namespace Velmora::Stream {
class Stream;
}

namespace Velmora::App::Simulation {

// A step the game did not take as the policy expected: the run stops and says which.
struct StepError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Player {
    using Json = nlohmann::json;

public:
    // options: how each start of the program is made (the same home, seed and clock kind).
    Player(const Options& options, const Policy& policy, std::ostream& script, Report& report)
        : _options(options), _session(std::make_unique<Session>(options)), _p(policy), _rng(policy.seed ^ 0x5EEDF00Dull),
          _script(script), _report(report), _pieces(Pieces()) {}

    void Begin();

    // Plays the whole span: each calendar day's sessions, the game in the background between them.
    void Play(int days, ProgressBar& bar);

    int Streams() const { return _streams; }
    Session& CurrentSession() { return *_session; }

    // The line between two runs of the program in taps.txt.
    static constexpr const char* kRestartMark = "# restart";

    Json Summary() const;

private:
    Engine::Runtime& Rt() const { return _session->Rt(); }

    // The game closed (its quit saves it) and started again after the gap, as a phone does with
    // an app it took out of memory: the next run of the program in the same home, its clock set
    // on by the gap. The scene's first frames then restore the game and count the time away.
    void Restart(double gap);

    // ---- driver steps: each is one line of the recorded script

    Json Do(const std::string& line);
    void Advance(double seconds);
    // A tap where the player's finger would go; the path of what took it, or empty.
    // Something else on top taking it is a fault of the scene the designer must hear about; a
    // control that is switched off (taken null) is what a player meets too.
    std::string Tap(const std::string& path);
    std::string Tap(Place p, std::string_view arg = {}) { return Tap(PathOf(p, arg)); }
    void Note(const std::string& text) { _script << "# " << text << '\n'; }

    // Money that came in since the last step (rewards, bonuses, offline earnings) is income.
    void Observe();

    // ---- reading the scene

    // The main scene's objects stay for the whole run; looked up once per scene.
    Engine::SceneObject* Find(Place p, std::string_view arg = {}) const { return FindPath(PathOf(p, arg)); }
    Engine::SceneObject* FindPath(const std::string& path) const;
    void Forget() const;
    Engine::SceneObject& Need(Place p, std::string_view arg = {}) const;
    Engine::SceneComponent* Component(const Engine::SceneObject& o, std::string_view type) const;
    // What the component's dump shows (the scripts' view of its state).
    Json DumpOf(Place p, std::string_view type, std::string_view arg = {}) const;
    Json DumpOfType(std::string_view type) const;
    bool IsOpen(Place p) const;
    bool Shown(Place p) const;
    bool Interactable(Place p) const;
    Stream::Stream& TheStream() const;
    bool StreamRunning() const;
    double Hours() const { return (Rt().Clock().Now() - _start).TotalHours(); }

    // ---- the policy's randomness (the game's own random source is the runtime's)

    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(_rng); }
    bool Chance(double share) { return Uniform(0, 1) < share; }
    double Reaction();
    std::vector<double> SessionStarts();

    // ---- one session

    void PlaySession(double seconds);

    // Whatever stands in the way: the mentor, and the popups that open by themselves.
    void DismissGuide();
    void Settle();

    // Taps an advert button and watches the advert to its end; false when none came on screen.
    bool WatchAdvertAfter(Place button);

    void PlayStream();
    void CollectReward();
    bool WatchEnergyAdvert();
    void TakeDailyBonus();

    // ---- spending

    struct Offer {
        std::string what;  // a piece's key or "house"
        double price = 0;
    };
    std::optional<Offer> PieceOffer(const Piece& piece) const;
    std::optional<Offer> HouseOffer() const;
    std::vector<Offer> Offers() const;
    std::optional<Offer> Choose() const;

    // Opens one of the shop windows (closing another that is open); false if it did not open.
    bool OpenShop(Place button, Place window);
    void CloseShop();

    bool BuyPiece(const Piece& piece);
    int PieceUpgrades(const Piece& piece) const { return PieceDump(piece).value("upgrades", 0); }
    Json PieceDump(const Piece& piece) const { return DumpOf(Place::PieceInRoom, piece.type, piece.name); }
    bool BuyHouse();

    void Shop();

    // Games cost experience, a currency of their own: the cheapest next level, one game at a time.
    void BuyGames();

    // The purchase panel's advert takes time off the running upgrade, once a session.
    void SpeedUpGame();

    // ---- what the designer reads

    std::string Status() const;
    void Sample(const char* event, double viewers, double reward);
    void Reached(const std::string& name, const std::string& kind);
    void CheckMilestones();

    Options _options;
    std::unique_ptr<Session> _session;
    const Policy& _p;
    std::mt19937_64 _rng;
    std::ostream& _script;
    Report& _report;
    const std::vector<Piece>& _pieces;  // the periphery, in the order the player weighs it
    Engine::DateTime _start;
    int _line = 0;
    int _streams = 0;
    int _energyAdverts = 0;
    bool _gameAdvertTaken = false;
    double _lastMoney = 0;
    std::deque<std::pair<double, double>> _income;  // (hours, money earned)
    std::map<std::string, bool> _has;
    std::optional<Place> _openShop;
    std::set<std::string> _reached;
    Json _state = Json::object();
    mutable const Engine::Scene* _cachedScene = nullptr;
    mutable std::map<std::string, Engine::ObjectRef> _objects;
    mutable std::map<std::pair<const Engine::SceneObject*, std::string>, Engine::SceneComponent*> _components;
    mutable std::map<std::string, Engine::SceneComponent*> _byType;
};

}  // namespace Velmora::App::Simulation

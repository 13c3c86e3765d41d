// The simulated player's sessions, taps, purchases and readings of the scene.
#include "app/SimulatePlayer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "game/Profile.h"
#include "game/assets/GameAssets.h"
#include "game/games/Game.h"
#include "game/stream/ControlPanel.h"
#include "game/stream/Stream.h"
#include "game/windows/Window.h"

namespace Velmora::App::Simulation {
namespace {
using Json = nlohmann::json;

std::string LevelName(int level) {
    return Games::Game::LevelCaption(static_cast<Games::Levels>(std::clamp(level, 0, static_cast<int>(Games::Levels::High))));
}

std::string Num(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
}  // namespace

void Player::Begin() {
    Do("clock " + _p.start);
    _start = Rt().Clock().Now();
    Do("wait scene 1 60");
    Do("advance 0.5");  // the main scene's first frames: restore, windows, displays
    for (const auto& kind : ActionKinds()) {
        std::string missing;
        for (Place p : kind.needs)
            if (p != Place::PieceBuy && p != Place::PieceInRoom && !Find(p)) missing += (missing.empty() ? "" : ", ") + PathOf(p);
        _has[kind.name] = missing.empty();
        if (!missing.empty()) _report.skipped.push_back(std::string(kind.name) + " (no " + missing + ")");
    }
    if (!_has["streams"]) throw StepError("the main scene has no stream screen at " + PathOf(Place::StartStream));
    _lastMoney = Profile::Money().Amount();
    CheckMilestones();
}

// Plays the whole span: each calendar day's sessions, the game in the background between them.
void Player::Play(int days, ProgressBar& bar) {
    const double total = days * 24.0;
    const Engine::DateTime firstDay = _start.Date();
    // The first session is the one in which the game is first opened.
    PlaySession(std::round(_p.sessionMinutes * 60));
    Sample("session", -1, 0);
    for (int day = 0; day < days; ++day) {
        for (const double startHour : SessionStarts()) {
            const Engine::DateTime at = firstDay.AddSeconds(day * 86400.0 + startHour * 3600);
            const double gap = (at - Rt().Clock().Now()).TotalSeconds();
            if (gap < 0) continue;  // before the first start, or the last session ran long
            if (gap > 0) {
                if (Chance(_p.coldStartShare)) Restart(std::round(gap));
                else {
                    Do("pause");
                    Do("advance " + Num(std::round(gap)));
                    Do("resume");
                }
            }
            const double minutes = _p.sessionMinutes * (1 + Uniform(-_p.sessionJitter, _p.sessionJitter));
            PlaySession(std::round(minutes * 60));
            Sample("session", -1, 0);
            bar.Show(Hours(), total, "day " + std::to_string(day + 1) + "/" + std::to_string(days) + ", " +
                                         std::to_string(_streams) + " streams, " + Status());
        }
    }
    // The rest of the last day away, as the player leaves it.
    const double left = (firstDay.AddSeconds(days * 86400.0) - Rt().Clock().Now()).TotalSeconds();
    if (left > 0) {
        Do("pause");
        Do("advance " + Num(std::round(left)));
    }
    Do("quit");
}

Json Player::Summary() const {
    Json j;
    j["policy"] = _p.name;
    j["seed"] = _p.seed;
    j["streams"] = _streams;
    j["hours"] = Hours();
    j["money"] = Profile::Money().Amount();
    j["experience"] = Profile::Experience().Amount();
    j["energy"] = Profile::Energy().Amount();
    j["state"] = _state;
    return j;
}

// The game closed (its quit saves it) and started again after the gap, as a phone does with
// an app it took out of memory: the next run of the program in the same home, its clock set
// on by the gap. The scene's first frames then restore the game and count the time away.
void Player::Restart(double gap) {
    const Engine::DateTime back = Rt().Clock().Now().AddSeconds(gap);
    Do("quit");
    _session->Shutdown();
    _session.reset();
    _script << kRestartMark << '\n';
    _cachedScene = nullptr;
    _objects.clear();
    _components.clear();
    _byType.clear();
    _session = std::make_unique<Session>(_options);
    _line = 0;
    Do("clock " + back.ToIsoString());
    Do("wait scene 1 60");
    Do("advance 0.5");
}

Json Player::Do(const std::string& line) {
    Json answer = _session->Automation().Execute(line, ++_line);
    _script << line << '\n';
    if (!answer.value("ok", false))
        throw StepError("step " + std::to_string(_line) + " \"" + line + "\" failed: " + answer.value("error", std::string("?")));
    Observe();
    return answer;
}

// A tap where the player's finger would go; the path of what took it, or empty.
// Something else on top taking it is a fault of the scene the designer must hear about; a
// control that is switched off (taken null) is what a player meets too.
void Player::Advance(double seconds) { Do("advance " + Num(seconds)); }

// A tap where the player's finger would go; the path of what took it, or empty.
// Something else on top taking it is a fault of the scene the designer must hear about; a
// control that is switched off (taken null) is what a player meets too.
std::string Player::Tap(const std::string& path) {
    const Json a = Do("tap " + path);
    const std::string taken = a["taken"].is_string() ? a["taken"].get<std::string>() : std::string();
    if (!taken.empty() && taken != path && taken.rfind(path + "/", 0) != 0)
        throw StepError("step " + std::to_string(_line) + ": the tap on " + path + " was taken by " + taken +
                        ", which lies over it");
    return taken;
}

// Money that came in since the last step (rewards, bonuses, offline earnings) is income.
void Player::Observe() {
    const double money = Profile::Money().Amount();
    if (money > _lastMoney) _income.emplace_back(Hours(), money - _lastMoney);
    _lastMoney = money;
}

Engine::SceneObject* Player::FindPath(const std::string& path) const {
    Forget();
    auto [it, added] = _objects.try_emplace(path);
    // Looked up again when it was not there (a screen may come later) or is gone.
    if (!it->second.Get()) it->second = Rt().FindPath(path);
    return it->second.Get();
}

void Player::Forget() const {
    if (Rt().ActiveScene() == _cachedScene) return;
    _cachedScene = Rt().ActiveScene();
    _objects.clear();
    _components.clear();
    _byType.clear();
}

Engine::SceneObject& Player::Need(Place p, std::string_view arg) const {
    Engine::SceneObject* o = Find(p, arg);
    if (!o) throw StepError("no object at " + PathOf(p, arg));
    return *o;
}

Engine::SceneComponent* Player::Component(const Engine::SceneObject& o, std::string_view type) const {
    Forget();
    const auto key = std::make_pair(&o, std::string(type));
    if (auto it = _components.find(key); it != _components.end() && it->second && !it->second->Destroyed()) return it->second;
    Engine::SceneComponent* found = nullptr;
    for (const auto& c : o.Components())
        if (!c->Destroyed() && c->TypeName() == type) found = c.get();
    _components[key] = found;
    return found;
}

// What the component's dump shows (the scripts' view of its state).
Json Player::DumpOf(Place p, std::string_view type, std::string_view arg) const {
    Json j;
    if (Engine::SceneObject* o = Find(p, arg))
        if (Engine::SceneComponent* c = Component(*o, type)) c->Dump(j);
    return j;
}

Json Player::DumpOfType(std::string_view type) const {
    Forget();
    Engine::SceneComponent*& c = _byType[std::string(type)];
    if (!c || c->Destroyed()) {
        c = nullptr;
        Rt().VisitObjects([&](Engine::SceneObject& o) {
            if (c) return;
            for (const auto& each : o.Components())
                if (!each->Destroyed() && each->TypeName() == type) c = each.get();
        });
    }
    Json j;
    if (c) c->Dump(j);
    return j;
}

bool Player::IsOpen(Place p) const {
    Engine::SceneObject* o = Find(p);
    if (!o || !o->ActiveInHierarchy()) return false;
    for (const auto& c : o->Components())
        if (auto* w = dynamic_cast<const Velmora::Window*>(c.get()); w && !c->Destroyed()) return w->IsOppened();
    return false;
}

bool Player::Shown(Place p) const {
    Engine::SceneObject* o = Find(p);
    return o && o->ActiveInHierarchy();
}

bool Player::Interactable(Place p) const {
    Engine::SceneObject* o = Find(p);
    if (!o || !o->ActiveInHierarchy()) return false;
    auto* b = o->GetComponent<Engine::Button>();
    return b && b->Interactable();
}

Stream::Stream& Player::TheStream() const {
    auto* s = Need(Place::Stream).GetComponent<Stream::Stream>();
    if (!s) throw StepError("no Stream at " + PathOf(Place::Stream));
    return *s;
}

bool Player::StreamRunning() const {
    const Stream::Stream& s = TheStream();
    return s.IsStarted() && s.Time() && s.Time()->Current() < s.Time()->Duration();
}

double Player::Reaction() {
    const double r = _p.reactionSeconds * (1 + Uniform(-_p.reactionJitter, _p.reactionJitter));
    return std::max(0.05, std::round(r * 100) / 100);
}

std::vector<double> Player::SessionStarts() {
    std::vector<double> starts;
    const double slot = (_p.lastHour - _p.firstHour) / _p.sessionsPerDay;
    const double length = _p.sessionMinutes * (1 + _p.sessionJitter) / 60;
    for (int i = 0; i < _p.sessionsPerDay; ++i) {
        const double room = std::max(0.0, slot - length);
        const double centre = _p.firstHour + i * slot + room / 2;
        starts.push_back(centre + Uniform(-0.5, 0.5) * room * _p.spread);
    }
    return starts;
}

void Player::PlaySession(double seconds) {
    const double end = Hours() + seconds / 3600;
    _energyAdverts = 0;
    _gameAdvertTaken = false;
    for (int guard = 0; guard < 100000; ++guard) {
        Settle();
        TakeDailyBonus();
        Shop();
        if (Hours() >= end) break;
        if (Profile::Energy().Amount() >= 1) {
            PlayStream();
            continue;
        }
        if (WatchEnergyAdvert()) continue;
        // Nothing to do until the battery recharges a unit (or the session ends).
        const Json battery = DumpOf(Place::Battery, "BatteryView");
        double wait = battery.contains("leftTime") ? battery["leftTime"].get<double>() + 0.5 : 60;
        wait = std::clamp(wait, 0.5, std::max(0.5, (end - Hours()) * 3600));
        Advance(std::round(wait * 10) / 10);
    }
    Settle();
    CheckMilestones();
}

// Whatever stands in the way: the mentor, and the popups that open by themselves.
void Player::DismissGuide() {
    for (int i = 0; Shown(Place::Guide); ++i) {
        if (i > 200) throw StepError("the mentor's guide does not close after 200 taps");
        Tap(Place::Guide);
    }
}

void Player::Settle() {
    DismissGuide();
    if (_has["offline earnings"] && IsOpen(Place::OfflineWindow)) {
        Advance(0.5);
        if (_p.adverts && Interactable(Place::OfflineCollectWithBonus) && WatchAdvertAfter(Place::OfflineCollectWithBonus)) {
        } else {
            Tap(Place::OfflineCollect);
        }
        Advance(0.3);
    }
    if (_has["boost window"] && IsOpen(Place::BoostAccept)) {
        Advance(0.5);
        Tap(_p.boosts ? Place::BoostAcceptYes : Place::BoostAcceptNo);
        Advance(0.3);
    }
    if (_has["reward popup"] && IsOpen(Place::RewardPopup)) CollectReward();
    if (_has["energy adverts"] && IsOpen(Place::BatteryWindow)) {
        Tap(Place::BatteryLater);
        Advance(0.3);
    }
}

// Taps an advert button and watches the advert to its end; false when none came on screen.
bool Player::WatchAdvertAfter(Place button) {
    Tap(button);
    const Json state = Do("advert state");
    if (!state.value("showing", false)) return false;
    Do("advert earn");
    Advance(0.3);
    return true;
}

void Player::PlayStream() {
    const double moneyBefore = Profile::Money().Amount();
    Tap(Place::StartStream);
    Settle();  // the stream's guide on the first start
    if (!StreamRunning()) {
        Note("the start control started no stream");
        Advance(1);
        return;
    }
    ++_streams;
    auto* panel = Need(Place::ControlPanel).GetComponent<Stream::ControlPanel>();
    auto* bar = Need(Place::TimeBar).GetComponent<Engine::Slider>();
    if (!panel || !bar) throw StepError("the moderation panel has no ControlPanel or time bar");
    while (StreamRunning()) {
        if (Shown(Place::Guide)) {
            Settle();
            continue;
        }
        const Stream::Stream& s = TheStream();
        const double streamLeft = (s.Time()->Duration() - s.Time()->Current()).TotalSeconds();
        if (!panel->CurrentMessage()) {
            Advance(0.1);
            continue;
        }
        // What is left of the message on the panel, by its time bar.
        const double left = bar->Value() * Stream::ControlPanel::StepsFor(panel->MessageAliveSeconds()) * Stream::ControlPanel::STEP_SECONDS;
        const double r = Reaction();
        if (r >= streamLeft) {
            Advance(std::round((streamLeft + 0.05) * 100) / 100);
            continue;
        }
        if (r + 0.05 >= left) {
            // Too slow for this one: it runs out, and the next appears.
            Advance(std::round((left + 0.15) * 100) / 100);
            continue;
        }
        Advance(r);
        // The mentor may have come in while the player was reading.
        if (!StreamRunning() || !panel->CurrentMessage() || Shown(Place::Guide)) continue;
        const bool positive = panel->CurrentMessage()->Type() == Stream::MessageType::Positive;
        Tap(positive == Chance(_p.rightShare) ? Place::Like : Place::Dislike);
    }
    const double viewers = TheStream().ViewersCount();
    Advance(0.2);
    if (_has["reward popup"]) {
        for (int i = 0; i < 20 && !IsOpen(Place::RewardPopup); ++i) Advance(0.25);
        if (!IsOpen(Place::RewardPopup)) throw StepError("no reward popup after a stream");
        CollectReward();
    }
    Settle();
    Sample("stream", viewers, std::max(0.0, Profile::Money().Amount() - moneyBefore));
    CheckMilestones();
}

void Player::CollectReward() {
    Advance(0.8);  // the popup grows, the player reads it
    if (_p.adverts && Interactable(Place::RewardDouble) && WatchAdvertAfter(Place::RewardDouble)) {
        if (!IsOpen(Place::RewardPopup)) return;
    }
    Tap(Place::RewardCollect);
    Advance(0.3);
}

bool Player::WatchEnergyAdvert() {
    if (!_p.adverts || !_has["energy adverts"] || _energyAdverts >= _p.energyAdvertsPerSession) return false;
    ++_energyAdverts;
    Tap(Place::Battery);
    Advance(0.4);
    if (!IsOpen(Place::BatteryWindow)) return false;
    const double energy = Profile::Energy().Amount();
    if (!Interactable(Place::BatteryWatch) || !WatchAdvertAfter(Place::BatteryWatch)) {
        if (IsOpen(Place::BatteryWindow)) Tap(Place::BatteryLater);
        Advance(0.3);
        return false;
    }
    if (IsOpen(Place::BatteryWindow)) {
        Tap(Place::BatteryLater);
        Advance(0.3);
    }
    return Profile::Energy().Amount() > energy;
}

void Player::TakeDailyBonus() {
    if (!_p.dailyBonus || !_has["daily bonus"]) return;
    const Json daily = DumpOf(Place::DailyButton, "DailyBonus");
    if (!daily.value("isReady", false)) return;
    const int day = daily.value("day", 1);
    // A player who turns boosts down leaves the boost days' boxes closed.
    if (!_p.boosts && (day == 3 || day == 5 || day == 7)) return;
    Tap(Place::DailyButton);
    Advance(0.3);
    if (!IsOpen(Place::DailyPanel)) throw StepError("the daily bonus button opened no panel");
    DismissGuide();  // the mentor explains the daily box the first time its panel opens
    Tap(Place::DailyBox);
    for (int i = 0; i < 20 && DumpOf(Place::DailyButton, "DailyBonus").value("isReady", false); ++i) Advance(0.25);
    Advance(1);
    if (DumpOf(Place::DailyButton, "DailyBonus").value("isReady", false)) throw StepError("the daily box did not give its reward");
    Note("daily bonus of day " + std::to_string(day) + " taken");
    Tap(Place::DailyClose);
    Advance(0.3);
    Settle();
}

std::optional<Player::Offer> Player::PieceOffer(const Piece& piece) const {
    const Json d = PieceDump(piece);
    if (!d.contains("price") || !d.contains("maxUpgrades")) return std::nullopt;
    if (d["upgrades"].get<int>() >= d["maxUpgrades"].get<int>()) return std::nullopt;
    return Offer{piece.key, d["price"].get<double>()};
}

std::optional<Player::Offer> Player::HouseOffer() const {
    const Json h = DumpOfType("House");
    if (!h.contains("index")) return std::nullopt;
    const int next = h["index"].get<int>() + 1;
    const auto& houses = Assets::GameAssets::Get().Houses;
    if (next >= static_cast<int>(houses.size())) return std::nullopt;
    return Offer{"house", houses[static_cast<size_t>(next)]->Price};
}

std::vector<Player::Offer> Player::Offers() const {
    std::vector<Offer> offers;
    if (_has.at("periphery"))
        for (const auto& piece : _pieces)
            if (auto o = PieceOffer(piece)) offers.push_back(*o);
    if (_has.at("houses"))
        if (auto o = HouseOffer()) offers.push_back(*o);
    return offers;
}

std::optional<Player::Offer> Player::Choose() const {
    const double money = Profile::Money().Amount();
    std::vector<Offer> offers = Offers();
    auto affordable = [&](const Offer& o) { return o.price <= money; };
    switch (_p.buy) {
        case BuyOrder::Cheapest: {
            auto it = std::min_element(offers.begin(), offers.end(), [](const Offer& a, const Offer& b) { return a.price < b.price; });
            if (it != offers.end() && affordable(*it)) return *it;
            return std::nullopt;
        }
        case BuyOrder::Priority:
            for (const auto& key : _p.priority)
                for (const auto& o : offers)
                    if (o.what == key && affordable(o)) return o;
            return std::nullopt;
        case BuyOrder::House: {
            auto house = std::find_if(offers.begin(), offers.end(), [](const Offer& o) { return o.what == "house"; });
            if (house != offers.end() && affordable(*house)) return *house;
            std::optional<Offer> best;
            for (const auto& o : offers) {
                if (o.what == "house" || !affordable(o)) continue;
                // While saving, only steps that are small beside the house.
                if (house != offers.end() && o.price > _p.savingStepShare * house->price) continue;
                if (!best || o.price < best->price) best = o;
            }
            return best;
        }
    }
    return std::nullopt;
}

// Opens one of the shop windows (closing another that is open); false if it did not open.
bool Player::OpenShop(Place button, Place window) {
    if (_openShop == window && IsOpen(window)) return true;
    CloseShop();
    Tap(button);
    Advance(0.3);
    DismissGuide();  // the mentor explains a shop the first time it opens
    if (!IsOpen(window)) return false;
    _openShop = window;
    return true;
}

void Player::CloseShop() {
    if (!_openShop) return;
    const Place window = *_openShop;
    _openShop.reset();
    if (!IsOpen(window)) return;
    Tap(window == Place::UpgradesPanel ? Place::UpgradesClose : window == Place::HouseWindow ? Place::HouseClose : Place::GamesClose);
    Advance(0.3);
}

bool Player::BuyPiece(const Piece& piece) {
    if (!OpenShop(Place::UpgradesButton, Place::UpgradesPanel)) return false;
    const int before = PieceUpgrades(piece);
    Tap(Place::PieceBuy, piece.name);
    return PieceUpgrades(piece) > before;
}

bool Player::BuyHouse() {
    if (!OpenShop(Place::HousesButton, Place::HouseWindow)) return false;
    const int index = DumpOfType("House").value("index", 0);
    for (int i = 0; i < 20; ++i) {
        const int selected = DumpOfType("House").value("selectedRoomIndex", 0);
        if (selected == index + 1) break;
        if (selected > index + 1) {
            // Browsed past it earlier: the window keeps the selection, so go back.
            Tap(Place::HousePrevious);
        } else {
            Tap(Place::HouseNext);
        }
    }
    Tap(Place::HousePurchase);
    return DumpOfType("House").value("index", 0) > index;
}

void Player::Shop() {
    for (int round = 0; round < 1000; ++round) {
        const auto offer = Choose();
        if (!offer) break;
        bool bought = false;
        if (offer->what == "house") bought = BuyHouse();
        else
            for (const auto& piece : _pieces)
                if (offer->what == piece.key) bought = BuyPiece(piece);
        if (!bought) {
            Note("the purchase of " + offer->what + " did not go through");
            break;
        }
    }
    BuyGames();
    CloseShop();
    CheckMilestones();
}

// Games cost experience, a currency of their own: the cheapest next level, one game at a time.
void Player::BuyGames() {
    if (!_p.games || !_has["games"]) return;
    if (Profile::CurrentUpgradingGame()) {
        if (_p.adverts && !_gameAdvertTaken) SpeedUpGame();
        return;
    }
    const auto& games = Assets::GameAssets::Get().Games;
    int best = -1;
    double bestPrice = 0;
    for (size_t i = 0; i < games.size(); ++i) {
        const Json card = DumpOf(Place::GameCard, "Game", std::to_string(i + 1));
        if (!card.contains("level")) continue;
        const int level = card["level"].get<int>();
        if (level >= 3 || card.value("upgrading", false)) continue;
        const Games::GameData& g = *games[i];
        const double price = (level == 0 ? g.Low : level == 1 ? g.Middle : g.High).Price;
        if (price <= Profile::Experience().Amount() && (best < 0 || price < bestPrice)) {
            best = static_cast<int>(i);
            bestPrice = price;
        }
    }
    if (best < 0) return;
    if (!OpenShop(Place::GamesButton, Place::GamesWindow)) return;
    const std::string n = std::to_string(best + 1);
    Tap(Place::GameCardButton, n);
    Advance(0.3);
    DismissGuide();
    if (!IsOpen(Place::GamePanel)) {
        Note("the game card opened no purchase panel");
        return;
    }
    Tap(Place::GamePurchase);
    if (!Profile::CurrentUpgradingGame()) Note("the purchase of game " + n + " did not go through");
    Tap(Place::GamePanelClose);
    Advance(0.3);
}

// The purchase panel's advert takes time off the running upgrade, once a session.
void Player::SpeedUpGame() {
    _gameAdvertTaken = true;
    const auto& games = Assets::GameAssets::Get().Games;
    for (size_t i = 0; i < games.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        if (!DumpOf(Place::GameCard, "Game", n).value("upgrading", false)) continue;
        if (!OpenShop(Place::GamesButton, Place::GamesWindow)) return;
        Tap(Place::GameCardButton, n);
        Advance(0.3);
        if (!IsOpen(Place::GamePanel)) return;
        if (Interactable(Place::GameAdvert)) WatchAdvertAfter(Place::GameAdvert);
        if (IsOpen(Place::GamePanel)) {
            Tap(Place::GamePanelClose);
            Advance(0.3);
        }
        return;
    }
}

std::string Player::Status() const {
    const Json h = DumpOfType("House");
    return "house " + std::to_string(h.value("index", 0) + 1) + ", " + Num(std::round(Profile::Money().Amount())) + " $";
}

void Player::Sample(const char* event, double viewers, double reward) {
    const double now = Hours();
    while (!_income.empty() && _income.front().first <= now - 24) _income.pop_front();
    double earned = 0;
    for (const auto& [t, amount] : _income) earned += amount;
    Simulation::Sample s;
    s.hours = now;
    s.day = static_cast<int>((Rt().Clock().Now() - _start.Date()).TotalSeconds() / 86400) + 1;
    s.event = event;
    s.money = Profile::Money().Amount();
    s.experience = Profile::Experience().Amount();
    s.energy = Profile::Energy().Amount();
    s.viewers = viewers;
    s.reward = reward;
    s.incomePerHour = earned / 24;
    s.streams = _streams;
    _report.samples.push_back(s);
}

void Player::Reached(const std::string& name, const std::string& kind) {
    if (!_reached.insert(name).second) return;
    Note("milestone " + name);
    _report.milestones.push_back({name, kind, Hours(), _streams, Rt().Clock().Now().ToIsoString()});
}

void Player::CheckMilestones() {
    int atMax = 0, pieces = 0;
    for (const auto& piece : _pieces) {
        const Json d = PieceDump(piece);
        if (!d.contains("upgrades")) continue;
        ++pieces;
        const int upgrades = d["upgrades"].get<int>();
        _state["periphery"][piece.key] = upgrades;
        if (upgrades > 0) Reached("First periphery step", "periphery");
        if (d.contains("maxUpgrades") && upgrades >= d["maxUpgrades"].get<int>()) {
            ++atMax;
            Reached(std::string(piece.name) + " at max", "max");
        }
    }
    if (pieces == 4 && atMax == 4) Reached("Every periphery piece at max", "max");
    const Json h = DumpOfType("House");
    if (h.contains("index")) {
        const int index = h["index"].get<int>();
        _state["house"] = index + 1;
        for (int i = 1; i <= index; ++i) Reached("House " + std::to_string(i + 1), "house");
        if (h.contains("houses") && index + 1 >= h["houses"].get<int>()) Reached("Last house", "last");
    }
    const auto& games = Assets::GameAssets::Get().Games;
    for (size_t i = 0; i < games.size(); ++i) {
        const Json card = DumpOf(Place::GameCard, "Game", std::to_string(i + 1));
        if (!card.contains("level")) continue;
        const int level = card["level"].get<int>();
        _state["games"][games[i]->Title] = level;
        for (int l = 1; l <= level; ++l) Reached(games[i]->Title + " " + LevelName(l), "game");
    }
}

}  // namespace Velmora::App::Simulation

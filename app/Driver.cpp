// The driver's built-in commands: clock, time, input, application state and inspection.
#include "app/Driver.h"

#include <algorithm>
#include "engine/Compat.h"  // <charconv>, floating-point from_chars
#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>
#include <string_view>

#include "app/KeyActions.h"
#include "engine/Engine.h"

namespace Velmora::App {
namespace {
// The driver's frames: whole frames of 1/60 s, the headless clock moved with them, idle ones leapt over.
constexpr Engine::FramePace kHeadlessPace = Engine::FramePace::Stepped(60);

// Runs of blanks count as one separator, so no word is ever empty and a blank line gives an empty
// list. Execute relies on this when it looks at the first character of the first word.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

void Expect(const Driver::Args& args, size_t count, const std::string& usage) {
    if (args.size() != count) throw DriverError("usage: " + usage);
}

// Cuts blanks and tabs at both ends only: " World/Main Camera " becomes "World/Main Camera", with
// the inner blank kept. Text of nothing but blanks gives an empty string.
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The phase's numeric value indexes kPhase, so the names must stay in the order of
// Engine::TouchPhase, and a new phase needs a name here.
nlohmann::json TouchesOf(const Engine::Input& input) {
    nlohmann::json list = nlohmann::json::array();
    for (const Engine::Touch& t : input.Touches()) {
        static constexpr const char* kPhase[] = {"began", "moved", "stationary", "ended"};
        list.push_back({{"id", t.fingerId}, {"position", {t.position.x, t.position.y}},
                        {"delta", {t.deltaPosition.x, t.deltaPosition.y}}, {"phase", kPhase[static_cast<int>(t.phase)]}});
    }
    return list;
}
}  // namespace

// The handlers registered here capture this, so the driver must stay at its address for as long as
// its commands can run.
Driver::Driver(Engine::Runtime& rt) : _rt(rt) {
    AddBuiltins();
    AddInputCommands();
}

// Assigning through the map's index is what lets a later Add with the same name replace the
// earlier command, usage and argument mode included.
void Driver::Add(const std::string& name, std::string usage, Handler handler, Arguments arguments) {
    _commands[name] = {std::move(usage), std::move(handler), arguments};
}

nlohmann::json Driver::TakenBy(int pointerId) const {
    const Engine::SceneObject* taker = _rt.LastPressTaker(pointerId);
    return taker ? nlohmann::json(taker->Path()) : nlohmann::json(nullptr);
}

// The whole text must be used up: "1.5s" stops at the s and is refused. from_chars also accepts
// "inf" and "nan", so the isfinite test keeps them out of the handlers' range checks, where a NaN
// would pass every comparison such as s < 0.
double Driver::Number(const std::string& text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        throw DriverError("not a number: " + text);
    return v;
}

// Signs other than a leading minus, fractions and trailing characters are refused, and a value too
// large for long long comes back as an error code rather than wrapped. Handlers narrow the result
// only after their own range check.
long long Driver::Integer(const std::string& text) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) throw DriverError("not a whole number: " + text);
    return v;
}

// Throws rather than returning null, so handlers can use the result at once; Execute turns the
// exception into a failed answer.
Engine::SceneObject& Driver::Object(const std::string& path) const {
    Engine::SceneObject* o = _rt.FindPath(path);
    if (!o) throw DriverError("no object at path: " + path);
    return *o;
}

// Describes one object only: children appear as names, not as nested dumps, so the answer does not
// grow with the depth of the tree. The rectangle is the one on the screen, which tap also uses to
// find its point.
nlohmann::json Driver::DumpObject(const Engine::SceneObject& o, const Engine::Runtime& rt) {
    nlohmann::json j;
    j["path"] = o.Path();
    j["active"] = o.ActiveSelf();
    j["activeInHierarchy"] = o.ActiveInHierarchy();
    j["scale"] = {o.transform.scale.x, o.transform.scale.y};
    const Engine::Rect r = rt.ScreenRect(o);
    j["rect"] = {r.x, r.y, r.w, r.h};
    nlohmann::json comps = nlohmann::json::array();
    for (const auto& c : o.Components()) {
        // A destroyed component can still be in the list, and it is left out of the dump.
        if (c->Destroyed()) continue;
        nlohmann::json cj;
        c->Dump(cj);
        // Last: what a component shows cannot hide what it is.
        cj["type"] = c->TypeName();
        comps.push_back(std::move(cj));
    }
    j["components"] = std::move(comps);
    nlohmann::json children = nlohmann::json::array();
    for (const auto& c : o.Children()) children.push_back(c->Name());
    j["children"] = std::move(children);
    return j;
}

void Driver::AddBuiltins() {
    Add("clock", "clock YYYY-MM-DDTHH:MM:SS", [this](const Args& a, nlohmann::json& out) {
        Expect(a, 1, "clock YYYY-MM-DDTHH:MM:SS");
        auto t = Engine::DateTime::ParseIso(a[0]);
        if (!t) throw DriverError("not a date-time: " + a[0]);
        // Only a ManualClock can be set. With any other clock the cast gives null and the command
        // fails without changing the time.
        auto* manual = dynamic_cast<Engine::ManualClock*>(&_rt.Clock());
        if (!manual) throw DriverError("the clock can only be set in headless runs");
        manual->Set(*t);
        out["now"] = t->ToIsoString();
    });
    Add("advance", "advance SECONDS", [this](const Args& a, nlohmann::json& out) {
        Expect(a, 1, "advance SECONDS");
        const double s = Number(a[0]);
        if (s < 0) throw DriverError("cannot advance by a negative time: " + a[0]);
        // A running game takes every frame (a day is 5 million of them); a paused one only moves the clock.
        constexpr double kMaxRunning = 86400, kMaxPaused = 10 * 366 * 86400.0;
        // The two limits differ because the cost does: running, 86400 s means up to 5184000
        // frames, while paused it is a single clock step. A value exactly at the limit is
        // accepted.
        if (!_rt.Paused() && s > kMaxRunning)
            throw DriverError("cannot advance by " + a[0] + " seconds: at most 86400 (a day) at a time while the game runs");
        if (_rt.Paused() && s > kMaxPaused)
            throw DriverError("cannot advance by " + a[0] + " seconds: at most 316224000 (ten years) at a time while paused");
        if (_rt.Paused()) _rt.Clock().Advance(s);  // the device's clock moves; no frame runs
        else _rt.Tick(s, kHeadlessPace);
        out["now"] = _rt.Clock().Now().ToIsoString();
        out["gameTime"] = _rt.GameTime();
        out["frame"] = _rt.FrameCount();
        // The game may ask to quit during these frames. The flag lets this answer still be
        // written, then stops Run before it reads another line.
        if (_rt.QuitRequested()) _finished = true;
    });
    Add("frames", "frames leap|step", [this](const Args& a, nlohmann::json& out) {
        Expect(a, 1, "frames leap|step");
        if (a[0] != "leap" && a[0] != "step") throw DriverError("frames takes leap or step, not " + a[0]);
        _rt.SetLeaping(a[0] == "leap");
        out["frames"] = a[0];
    });
    Add("back", "back", [this](const Args& a, nlohmann::json&) {
        Expect(a, 0, "back");
        // Checked before the press is queued, so a refused command leaves no back press waiting
        // for the first frame after resume.
        if (_rt.Paused()) throw DriverError("the application is paused");
        _rt.Input().PressBack();
        _rt.Tick(1.0 / 60, kHeadlessPace);
    });
    Add("pause", "pause", [this](const Args& a, nlohmann::json&) {
        Expect(a, 0, "pause");
        _rt.SetPaused(true);
    });
    Add("resume", "resume", [this](const Args& a, nlohmann::json&) {
        Expect(a, 0, "resume");
        _rt.SetPaused(false);
    });
    Add("quit", "quit", [this](const Args& a, nlohmann::json&) {
        Expect(a, 0, "quit");
        _rt.Quit();
        // No frame runs here, so the flag is set directly instead of being taken from
        // QuitRequested after a tick.
        _finished = true;
    });
    Add("dump", "dump PATH", [this](const Args& a, nlohmann::json& out) {
        Expect(a, 1, "dump PATH");
        out["object"] = DumpObject(Object(a[0]), _rt);
    }, Arguments::RestOfLine);
    Add("tree", "tree [PATH]", [this](const Args& a, nlohmann::json& out) {
        nlohmann::json paths = nlohmann::json::array();
        auto add = [&](Engine::SceneObject& o) { paths.push_back(o.Path()); };
        // Without a path the walk covers the runtime's objects; with one it starts at that object.
        // Both use the same visitor, so the paths have the same form.
        if (a.empty()) _rt.VisitObjects(add);
        else Object(a[0]).Visit(add);
        out["paths"] = std::move(paths);
    }, Arguments::RestOfLine);
    Add("seed", "seed N", [this](const Args& a, nlohmann::json& out) {
        Expect(a, 1, "seed N");
        const long long n = Integer(a[0]);
        // A negative seed wraps modulo 2^64: -1 seeds with 18446744073709551615, while the answer
        // still shows -1. The same N gives the same seed each time.
        _rt.Random().Seed(static_cast<uint64_t>(n));
        out["seed"] = n;
    });
    Add("log", "log [N]", [](const Args& a, nlohmann::json& out) {
        if (a.size() > 1) throw DriverError("usage: log [N]");
        const long long n = a.empty() ? 20 : Integer(a[0]);
        // Reading a[0] is valid here because the default of 20 is never negative, so a negative
        // count must have come from an argument.
        if (n < 0) throw DriverError("not a count: " + a[0]);
        auto lines = Engine::Log::Recent();
        // Index of the first line to show: with 50 lines and N = 20 it is 30. With fewer lines
        // than N it stays 0, which also avoids an unsigned subtraction below zero; N = 0 gives an
        // empty list.
        const size_t from = lines.size() > static_cast<size_t>(n) ? lines.size() - n : 0;
        out["lines"] = std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
    });
    Add("scene", "scene", [this](const Args& a, nlohmann::json& out) {
        Expect(a, 0, "scene");
        Engine::Scene* s = _rt.ActiveScene();
        // Without an active scene the command still succeeds, with an empty name and build index
        // -1.
        out["name"] = s ? s->Name() : "";
        out["buildIndex"] = s ? s->BuildIndex() : -1;
    });
    Add("set", "set KEY VALUE", [](const Args& a, nlohmann::json& out) {
        // The value is the rest of the line after the key (a helper's path may hold blanks).
        const std::string line = a.empty() ? std::string() : a[0];
        const auto blank = line.find_first_of(" \t");
        // Execute has already trimmed the line, so a blank found here has a value after it. "set
        // KEY" fails even with blanks behind the key, and a value cannot be set to empty.
        if (blank == std::string::npos) throw DriverError("usage: set KEY VALUE");
        const std::string key = line.substr(0, blank), value = Trim(std::string_view(line).substr(blank));
        // A setting that is refused arrives as std::invalid_argument and is passed on as
        // DriverError, the one exception type that handlers promise to throw.
        try {
            Engine::ServiceSettings::Set(key, value);
        } catch (const std::invalid_argument& e) {
            throw DriverError(e.what());
        }
        out["key"] = key;
        out["value"] = value;
    }, Arguments::RestOfLine);
    Add("help", "help", [this](const Args&, nlohmann::json& out) {
        nlohmann::json list = nlohmann::json::array();
        // Reads the map when called, so commands added after construction are listed too, in the
        // order of their names.
        for (const auto& [name, c] : _commands) list.push_back(c.usage);
        out["commands"] = std::move(list);
    });
}

nlohmann::json Driver::Execute(const std::string& line, int lineNumber) {
    auto words = Split(line);
    // A null answer tells Run to print nothing. Any first word that starts with '#' makes the line
    // a comment, with or without a blank after the sign.
    if (words.empty() || words[0][0] == '#') return nullptr;
    nlohmann::json answer;
    answer["line"] = lineNumber;
    answer["cmd"] = words[0];
    answer["ok"] = true;
    auto it = _commands.find(words[0]);
    try {
        // Thrown inside the try, so an unknown command gets the same kind of error answer as a
        // failing handler.
        if (it == _commands.end()) throw DriverError("unknown command: " + words[0]);
        Args args(words.begin() + 1, words.end());
        if (it->second.arguments == Arguments::RestOfLine) {
            // Only blanks can come before the command word, so the first match is the command
            // itself. For "tap World/Main Camera" the text after "tap" is trimmed to the single
            // argument "World/Main Camera".
            const std::string rest = Trim(std::string_view(line).substr(line.find(words[0]) + words[0].size()));
            args = rest.empty() ? Args{} : Args{rest};
        }
        it->second.handler(args, answer);
    } catch (const std::exception& e) {
        // Replaces the whole answer, so fields that a handler filled in before it threw do not
        // appear beside the error. The original line is added for whoever reads the output.
        answer = {{"line", lineNumber}, {"cmd", words[0]}, {"ok", false}, {"error", e.what()}, {"text", line}};
    }
    return answer;
}

// ---------------------------------------------------------------- input like a player's

void Driver::AddInputCommands() {
    // Input commands call this before they queue anything: while paused no frame would route the
    // input, and it would be left for a later one.
    auto needRunning = [this] {
        if (_rt.Paused()) throw DriverError("the application is paused");
    };
    Add("tap", "tap PATH", [this, needRunning](const Args& a, nlohmann::json& out) {
        Expect(a, 1, "tap PATH");
        const Engine::SceneObject& o = Object(a[0]);
        needRunning();
        // Where a player's finger on the object's centre would go: the hit test decides who
        // takes it (an open popup over it, nothing for a hidden object), as in the window.
        const Engine::Vec2 at = _rt.ScreenRect(o).Center();
        _rt.Input().Tap(at, kTapPointer);
        _rt.Tick(1.0 / 60, kHeadlessPace);  // one frame routes the tap
        out["path"] = a[0];
        out["at"] = {at.x, at.y};
        // May name another object than the path asked for, or be null. The command still succeeds,
        // so a script must compare this field to know that the tap landed.
        out["taken"] = TakenBy(kTapPointer);
        if (_rt.QuitRequested()) _finished = true;
    }, Arguments::RestOfLine);
    // Typing as the platform's text input delivers it, to the text field that has the focus
    // (tap one first): the rest of the line, blanks inside it kept.
    Add("type", "type TEXT", [this, needRunning](const Args& a, nlohmann::json& out) {
        if (a.empty()) throw DriverError("usage: type TEXT");
        needRunning();
        const Engine::SceneObject* focus = _rt.Input().TextFocus();
        if (!focus) throw DriverError("no text field has the focus: tap one first");
        // The path is taken before the frame runs, because the typed text may move the focus or
        // remove the field.
        out["field"] = focus->Path();
        _rt.Input().TypeText(a[0]);
        _rt.Tick(1.0 / 60, kHeadlessPace);  // one frame routes it
        if (_rt.QuitRequested()) _finished = true;
    }, Arguments::RestOfLine);
    Add("touch", "touch down|move|up ID X Y", [this, needRunning](const Args& a, nlohmann::json& out) {
        const std::string usage = "touch down|move|up ID X Y";
        Expect(a, 4, usage);
        const long long id = Integer(a[1]);
        // Starting at 1 keeps fingers apart from kTapPointer, which is 0, and the upper bound
        // makes the later cast to int lossless.
        if (id < 1 || id > 999) throw DriverError("not a finger id (1 to 999): " + a[1]);
        const Engine::Vec2 at{static_cast<float>(Number(a[2])), static_cast<float>(Number(a[3]))};
        needRunning();
        const auto& touches = _rt.Input().Touches();
        // A touch that ended in the last frame can still be in the list. It counts as lifted, so
        // the same finger may go down again straight away.
        const bool down = std::any_of(touches.begin(), touches.end(), [&](const Engine::Touch& t) {
            return t.fingerId == id && t.phase != Engine::TouchPhase::Ended;
        });
        const int finger = static_cast<int>(id);
        if (a[0] == "down") {
            if (down) throw DriverError("finger " + a[1] + " is down already");
            _rt.Input().PointerDown(at, finger);
        } else if (a[0] == "move" || a[0] == "up") {
            if (!down) throw DriverError("finger " + a[1] + " is not down");
            if (a[0] == "move") _rt.Input().PointerMove(at, finger);
            else _rt.Input().PointerUp(at, finger);
        } else {
            throw DriverError("usage: " + usage);
        }
        _rt.Tick(1.0 / 60, kHeadlessPace);
        // Only a press decides who takes the pointer, so move and up report no taker.
        if (a[0] == "down") out["taken"] = TakenBy(finger);
        out["touches"] = TouchesOf(_rt.Input());
        if (_rt.QuitRequested()) _finished = true;
    });
    // A key or a gamepad button as the window takes it (app/KeyActions.h), then one frame.
    const auto pressed = [this](bool queued, nlohmann::json& out) {
        // The caller's PressKey or PressPadButton has already run as an argument of this call, so
        // this frame handles what it queued.
        _rt.Tick(1.0 / 60, kHeadlessPace);
        out["queued"] = queued;
        // A tap went through the keys' pointer in that frame: what took it.
        const auto& touches = _rt.Input().Touches();
        // An ended touch of the keys' pointer shows that the press became a tap in this frame.
        // Without this test a key that only moves the focus would report the taker of an earlier
        // tap.
        const bool tapped = std::any_of(touches.begin(), touches.end(), [](const Engine::Touch& t) {
            return t.fingerId == Engine::Input::kKeyPointer && t.phase == Engine::TouchPhase::Ended;
        });
        out["taken"] = tapped ? TakenBy(Engine::Input::kKeyPointer) : nlohmann::json(nullptr);
        Engine::KeyboardFocus& focus = _rt.Router().Focus();
        const Engine::SceneObject* focused = focus.Focused();
        out["focus"] = focused ? nlohmann::json(focused->Path()) : nlohmann::json(nullptr);
        out["ring"] = focus.RingShown();
        if (_rt.QuitRequested()) _finished = true;
    };
    Add("key", "key NAME", [this, needRunning, pressed](const Args& a, nlohmann::json& out) {
        Expect(a, 1, "key NAME");
        const auto key = KeyNamed(a[0]);
        if (!key) throw DriverError("no key named " + a[0] + " (keys: " + std::string(KeyNames()) + ")");
        needRunning();
        out["key"] = a[0];
        pressed(PressKey(_rt, *key), out);
    });
    Add("button", "button NAME", [this, needRunning, pressed](const Args& a, nlohmann::json& out) {
        Expect(a, 1, "button NAME");
        const auto button = PadButtonNamed(a[0]);
        if (!button) throw DriverError("no gamepad button named " + a[0] + " (buttons: " + std::string(PadButtonNames()) + ")");
        needRunning();
        out["button"] = a[0];
        pressed(PressPadButton(_rt, *button), out);
    });
    Add("wait", "wait scene N [SECONDS]", [this, needRunning](const Args& a, nlohmann::json& out) {
        const std::string usage = "wait scene N [SECONDS]";
        if (a.size() < 2 || a.size() > 3 || a[0] != "scene") throw DriverError("usage: " + usage);
        const long long index = Integer(a[1]);
        const double limit = a.size() == 3 ? Number(a[2]) : 10;
        if (limit < 0) throw DriverError("cannot wait a negative time: " + a[2]);
        const auto active = [&] { return _rt.ActiveScene() && _rt.ActiveScene()->BuildIndex() == index; };
        // Frames at 60 a second, the device clock moving with them, as `advance` runs them.
        const auto frames = static_cast<long long>(std::ceil(limit * 60 - 1e-9));
        long long run = 0;
        // A paused game fails only when there is something to wait for; a scene that is already
        // active is reported even while paused.
        if (!active()) needRunning();
        // The scene is tested before each frame, so the loop stops on the first frame that makes
        // it active, and a quit ends the wait early.
        for (; !active() && run < frames && !_rt.QuitRequested(); ++run) _rt.Tick(1.0 / 60, kHeadlessPace);
        if (_rt.QuitRequested()) _finished = true;
        if (!active()) {
            const Engine::Scene* s = _rt.ActiveScene();
            throw DriverError("scene " + a[1] + " was not active after " + (a.size() == 3 ? a[2] : std::string("10")) +
                              " s; the active scene is " + (s ? std::to_string(s->BuildIndex()) + " " + s->Name() : "none"));
        }
        out["name"] = _rt.ActiveScene()->Name();
        out["buildIndex"] = index;
        // Counted in frames run, not in real time: 90 frames give 1.5, and a scene that was active
        // at once gives 0.
        out["waited"] = static_cast<double>(run) / 60;
        out["frame"] = _rt.FrameCount();
    });
}

int Driver::Run(std::istream& in, std::ostream& out) {
    int number = 0;
    // The flag is tested before the read, so nothing after a quitting command is taken from the
    // input.
    for (std::string line; !_finished && std::getline(in, line);) {
        // Blank lines and comments are counted too, so the number in an answer matches the line in
        // the script.
        ++number;
        // Scripts with Windows line ends leave a carriage return, which would otherwise be echoed
        // in the text of a failed line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const nlohmann::json answer = Execute(line, number);
        if (answer.is_null()) continue;
        // Indent -1 keeps each answer on one line. Invalid UTF-8, for example from a script's own
        // text, is replaced instead of making dump throw, and the flush lets a program that drives
        // the game read each answer before it sends the next command.
        out << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
        if (!answer["ok"].get<bool>()) return 1;
    }
    return 0;
}

}  // namespace Velmora::App

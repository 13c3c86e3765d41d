// Window placement kept across runs, the minimum size and the fullscreen switch.
#include "app/WindowHabits.h"

#include <SDL.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/DataReader.h"
#include "engine/Log.h"
#include "engine/UserDirs.h"

// Last: on X11 it brings Xlib's macros (Bool, None, ...), which other headers must not meet.
#include <SDL_syswm.h>

namespace Velmora::App {
namespace {
// Turns window.json into an opening placement and the live window back into window.json. Initial()
// parses the file and fits the result to the displays, or falls back to the default; Attach() must
// then hand over the window before the toggle, the events or Save() do anything. From there
// _windowed and _positioned hold the last plain rectangle. Fullscreen comes in two kinds, SDL's
// own and one done by hand and marked by _byHand, and both leave that rectangle alone so it can be
// restored and saved.
constexpr int kLargest = 1 << 15;  // no display is wider: anything past it is a damaged file

// Shared area in square pixels. Both sides are tested because two negative ones would multiply to
// a positive area; rectangles that only touch give a side of 0 and count as apart.
int Overlap(const PixelRect& a, const PixelRect& b) {
    const int w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// Whether something acts on the window's fullscreen requests. On X11 that is an EWMH window
// manager (one announced on the root window by _NET_SUPPORTING_WM_CHECK); without one, SDL's
// request changes nothing but the size it draws at. The X library is SDL's own, already loaded.
bool WindowManagerTakesFullscreen(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL fills the structure only when it carries the version the caller was built with, so this
    // comes before the query.
    SDL_VERSION(&info.version);
    // Here and below, whatever prevents the check answers true, which leaves the switch to SDL's
    // ordinary request.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    // Static, so the library is looked up once and the handle is kept for the life of the process.
    static void* const x11 = SDL_LoadObject("libX11.so.6");
    if (!x11) return true;
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using GetProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*, unsigned long*,
                                unsigned char**);
    using Free = int (*)(void*);
    const auto intern = reinterpret_cast<InternAtom>(SDL_LoadFunction(x11, "XInternAtom"));
    const auto get = reinterpret_cast<GetProperty>(SDL_LoadFunction(x11, "XGetWindowProperty"));
    const auto release = reinterpret_cast<Free>(SDL_LoadFunction(x11, "XFree"));
    if (!intern || !get || !release) return true;
    Display* display = info.info.x11.display;
    // True asks only for an existing atom, so a server where nobody has used the name answers 0
    // and the property need not be read.
    const Atom check = intern(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0) return false;  // never announced
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom kWindowType = 33;  // XA_WINDOW
    // Reads one item without deleting it, and only if it is of the window type; with another type
    // the count stays 0 and the manager counts as absent.
    const int rc = get(display, DefaultRootWindow(display), check, 0, 1, False, kWindowType, &type, &format, &count, &after, &data);
    const bool announced = rc == 0 && data && count == 1;
    if (data) release(data);
    return announced;
#else
    (void)window;
    return true;
#endif
}

// Usable bounds leave out panels and taskbars. A display that cannot be read is skipped, so the
// first entry is the first readable one, and the list can be empty.
std::vector<PixelRect> Displays() {
    std::vector<PixelRect> out;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(i, &r) == 0 && r.w > 0 && r.h > 0) out.push_back({r.x, r.y, r.w, r.h});
    }
    return out;
}
}  // namespace

std::optional<WindowPlacement> ParsePlacement(const std::string& text) {
    // Any flaw (a key given twice included) leaves the window where the system puts it.
    nlohmann::json j;
    try {
        j = Engine::DataDocument::Parse("window.json", text).Json();
    } catch (const Engine::DataError&) {
        return std::nullopt;
    }
    if (!j.is_object()) return std::nullopt;
    auto integer = [&](const char* key) -> std::optional<int> {
        const auto it = j.find(key);
        // Only JSON integers pass: 800.0, "800" and true are all refused.
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        const auto v = it->get<long long>();
        // Checked while still a long long, before the narrowing to int. The bound also keeps a
        // width times height within 2^30, which an int holds.
        if (v < -kLargest || v > kLargest) return std::nullopt;
        return static_cast<int>(v);
    };
    const auto w = integer("width"), h = integer("height");
    if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    WindowPlacement p;
    p.rect.w = *w;
    p.rect.h = *h;
    // A position is both numbers or neither: x without y refuses the whole file, while a file with
    // neither is valid and leaves positioned false.
    if (j.contains("x") || j.contains("y")) {
        const auto x = integer("x"), y = integer("y");
        if (!x || !y) return std::nullopt;
        p.positioned = true;
        p.rect.x = *x;
        p.rect.y = *y;
    }
    if (const auto it = j.find("fullscreen"); it != j.end()) {
        if (!it->is_boolean()) return std::nullopt;
        p.fullscreen = it->get<bool>();
    }
    return p;
}

std::string FormatPlacement(const WindowPlacement& p) {
    nlohmann::json j{{"width", p.rect.w}, {"height", p.rect.h}, {"fullscreen", p.fullscreen}};
    // Left out when there is no position, so that ParsePlacement reads the same state back instead
    // of a real position of 0, 0.
    if (p.positioned) j["x"] = p.rect.x, j["y"] = p.rect.y;
    return j.dump(2) + "\n";
}

WindowPlacement DefaultPlacement(const std::vector<PixelRect>& displays) {
    int h = 800;
    // 85% of the usable height, then 9:16 for the width: 1040 gives 884 by 497, and 2160 gives
    // 1836, cut to 1280 by 720. With no display known it is 800 by 450.
    if (!displays.empty()) h = std::clamp(displays.front().h * 85 / 100, kMinWindowHeight, 1280);
    WindowPlacement p;
    p.rect.w = std::max(kMinWindowWidth, h * 9 / 16);
    p.rect.h = h;
    return FitPlacement(p, displays);
}

WindowPlacement FitPlacement(WindowPlacement p, const std::vector<PixelRect>& displays) {
    // The display the window is mostly on, else the primary one.
    const PixelRect* home = displays.empty() ? nullptr : &displays.front();
    int best = 0;
    // The strict comparison keeps the earlier display on a tie, and the primary one when the
    // window overlaps none.
    if (p.positioned)
        for (const auto& d : displays)
            if (const int o = Overlap(p.rect, d); o > best) best = o, home = &d;
    // The upper limits are raised to the minimum size, so on a smaller display the minimum wins
    // and the clamp's bounds cannot cross.
    const int maxW = home ? std::max(home->w, kMinWindowWidth) : kLargest;
    const int maxH = home ? std::max(home->h, kMinWindowHeight) : kLargest;
    p.rect.w = std::clamp(p.rect.w, kMinWindowWidth, maxW);
    p.rect.h = std::clamp(p.rect.h, kMinWindowHeight, maxH);
    if (p.positioned && home) {
        // Enough of it must show to grab and move it: a quarter of the window, on one display.
        const int visible = Overlap(p.rect, *home);
        // Compared after the size is clamped. A 500 by 800 window at x 1800 on a display 1920 wide
        // shows 120 by 800: 96000 times 4 is under 400000, so its position is dropped.
        if (visible * 4 < p.rect.w * p.rect.h) p.positioned = false;
        else {
            p.rect.x = std::clamp(p.rect.x, home->x, home->x + home->w - p.rect.w);
            p.rect.y = std::clamp(p.rect.y, home->y, home->y + home->h - p.rect.h);
        }
    }
    if (!p.positioned) p.rect.x = p.rect.y = 0;
    return p;
}

WindowHabits::WindowHabits(std::string file) : _file(std::move(file)) {}

WindowPlacement WindowHabits::Initial() const {
    const auto displays = Displays();
    std::string text;
    const Engine::ReadResult read = Engine::ReadFileBounded(_file, text, kMaxPlacementFileBytes);
    if (read.Ok()) {
        if (auto p = ParsePlacement(text)) return FitPlacement(*p, displays);
        Engine::Log::Write("Window placement unreadable, using the default: " + _file);
    } else if (read.status != Engine::ReadStatus::Missing) {
        Engine::Log::Write("Window placement unreadable (it " + read.error + "), using the default: " + _file);
    }
    return DefaultPlacement(displays);
}

void WindowHabits::Attach(SDL_Window* window, const WindowPlacement& initial) {
    _window = window;
    // Kept from the start, so a window that opens fullscreen still has a plain rectangle to save
    // before any event arrives.
    _windowed = initial.rect;
    _positioned = initial.positioned;
    SDL_SetWindowMinimumSize(window, kMinWindowWidth, kMinWindowHeight);
}

// Only the position moves: a client area at 100, 100 with a left border of 4 and a top one of 30
// gives 96, 70. Negative borders count as 0.
PixelRect WindowHabits::FrameOrigin(PixelRect client, int borderLeft, int borderTop) {
    client.x -= std::max(0, borderLeft);
    client.y -= std::max(0, borderTop);
    return client;
}

// Needs an attached window; the callers check that. When the borders cannot be read, the position
// is the client area's own.
PixelRect WindowHabits::Current() const {
    PixelRect r;
    SDL_GetWindowPosition(_window, &r.x, &r.y);
    SDL_GetWindowSize(_window, &r.w, &r.h);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(_window, &top, &left, &bottom, &right) != 0) top = left = 0;
    return FrameOrigin(r, left, top);
}

// SDL's flag stays clear in the fullscreen done by hand, so both are asked. False before Attach().
bool WindowHabits::Fullscreen() const {
    return _window && (_byHand || (SDL_GetWindowFlags(_window) & SDL_WINDOW_FULLSCREEN) != 0);
}

void WindowHabits::ToggleFullscreen() {
    if (!_window) return;
    const bool to = !Fullscreen();
    if (_byHand) {
        // Back from the fullscreen done by hand: the border, the size and the place it had.
        _byHand = false;
        SDL_SetWindowBordered(_window, SDL_TRUE);
        SDL_SetWindowSize(_window, _windowed.w, _windowed.h);
        SDL_SetWindowPosition(_window, _windowed.x, _windowed.y);
        return;
    }
    if (to && !WindowManagerTakesFullscreen(_window)) {
        const int index = SDL_GetWindowDisplayIndex(_window);
        SDL_Rect d;
        if (index >= 0 && SDL_GetDisplayBounds(index, &d) == 0) {
            // A maximised or minimised window does not have its plain rectangle now, so the one
            // remembered earlier is kept for the way back.
            if (!(SDL_GetWindowFlags(_window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED))) {
                _windowed = Current();
                _positioned = true;
            }
            // Set before the window changes, so that HandleWindowEvent ignores the resulting move
            // and resize events and _windowed is not overwritten with the display's size.
            _byHand = true;
            SDL_SetWindowBordered(_window, SDL_FALSE);
            SDL_SetWindowPosition(_window, d.x, d.y);
            SDL_SetWindowSize(_window, d.w, d.h);
            SDL_RaiseWindow(_window);
            return;
        }
    }
    // Also reached when the display could not be read above. After a failure nothing needs
    // undoing, because Fullscreen() reads SDL's flag and not a copy.
    if (SDL_SetWindowFullscreen(_window, to ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        Engine::Log::Write(std::string("Cannot switch fullscreen: ") + SDL_GetError());
}

bool WindowHabits::HandleKey(const SDL_KeyboardEvent& key) {
    // Repeats are ignored, or holding F11 would switch back and forth.
    if (key.type != SDL_KEYDOWN || key.repeat) return false;
    const SDL_Scancode code = key.keysym.scancode;
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
    if (code == SDL_SCANCODE_F11 || (enter && (key.keysym.mod & KMOD_ALT))) {
        ToggleFullscreen();
        return true;
    }
    return false;
}

void WindowHabits::HandleWindowEvent(const SDL_WindowEvent& e) {
    if (!_window || (e.event != SDL_WINDOWEVENT_MOVED && e.event != SDL_WINDOWEVENT_SIZE_CHANGED)) return;
    const Uint32 flags = SDL_GetWindowFlags(_window);
    if (_byHand || (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED))) return;
    // Either event refreshes the whole rectangle from the window; the event's own numbers are not
    // used.
    _windowed = Current();
    _positioned = true;
}

bool WindowHabits::Save() const {
    if (!_window) return false;
    // Starts from the tracked rectangle, so a fullscreen window is saved with its windowed size
    // and the flag, not with the display's size.
    WindowPlacement p{_windowed, _positioned, Fullscreen()};
    // Read the window itself when it is in its plain state: not every move sends an event.
    if (!_byHand && !(SDL_GetWindowFlags(_window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED))) {
        p.rect = Current();
        p.positioned = true;
    }
    if (Engine::WriteFileAtomically(_file, FormatPlacement(p))) return true;
    Engine::Log::Write("Cannot save the window placement: " + _file);
    return false;
}

}  // namespace Velmora::App

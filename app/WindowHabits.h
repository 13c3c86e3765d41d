// The window's habits: where it opens (the last run's size, position and fullscreen state, kept
// in window.json in the player's config directory), its minimum size, and fullscreen on F11 or
// Alt+Enter.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_KeyboardEvent;
struct SDL_WindowEvent;

namespace Velmora::App {

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};

struct WindowPlacement {
    PixelRect rect;           // the windowed size and position (kept while fullscreen)
    bool positioned = false;  // false: centred on the first display
    bool fullscreen = false;
    bool operator==(const WindowPlacement&) const = default;
};

inline constexpr int kMinWindowWidth = 360;
inline constexpr int kMinWindowHeight = 360;
// window.json holds five values; a larger file (or one that is no regular file) is not read.
inline constexpr size_t kMaxPlacementFileBytes = 64 * 1024;

// window.json's text; nullopt when it is damaged or holds anything but plain numbers and a flag.
std::optional<WindowPlacement> ParsePlacement(const std::string& text);
std::string FormatPlacement(const WindowPlacement& placement);
// A placement that fits today's displays (usable bounds, the first is the primary): the size at
// least the minimum and at most the display, and the position dropped when too little of the
// window would be on any display (a monitor unplugged since).
WindowPlacement FitPlacement(WindowPlacement placement, const std::vector<PixelRect>& displays);
// The first run's window: portrait, most of the primary display high, centred.
WindowPlacement DefaultPlacement(const std::vector<PixelRect>& displays);

class WindowHabits {
public:
    explicit WindowHabits(std::string file);
    // The remembered placement fitted to the displays SDL sees, or the default one.
    WindowPlacement Initial() const;
    // Takes charge of the window (made from Initial()): minimum size and placement tracking.
    // Called once its renderer is made: making one may build the window again, and what was set
    // on the first one (the minimum size) would be lost.
    void Attach(SDL_Window* window, const WindowPlacement& initial);
    // F11 and Alt+Enter; true when the key was one of the window's own.
    bool HandleKey(const SDL_KeyboardEvent& key);
    void HandleWindowEvent(const SDL_WindowEvent& event);
    void ToggleFullscreen();
    bool Fullscreen() const;
    // Writes the placement atomically; false (and a log line) when it cannot.
    bool Save() const;

    // Where the window's frame would put the client area at `client`: the position to create the
    // window at so that it opens where it was (a window manager places the frame there).
    static PixelRect FrameOrigin(PixelRect client, int borderLeft, int borderTop);

private:
    // The window's rectangle now, its position that of its frame (see FrameOrigin).
    PixelRect Current() const;
    std::string _file;
    SDL_Window* _window = nullptr;
    PixelRect _windowed;  // the last size and position seen while neither fullscreen nor maximised
    bool _positioned = false;
    // Fullscreen done by hand, where no window manager acts on the request: the window without
    // its border, moved and sized over its display.
    bool _byHand = false;
};

}  // namespace Velmora::App

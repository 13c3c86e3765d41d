/*
 * Ties the game's window to its desktop entry and, on X11, ends the launcher's wait for it.
 * PrepareWindowIdentity and TakeStartupId work on the environment before the window exists; the
 * caller keeps the id and passes it to CompleteStartup once the window is up. That call marks the
 * window with the id, then broadcasts the text from StartupCompleteMessage to the root window.
 * Nothing is stored here between the calls.
 */
#include "app/DesktopIdentity.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/Log.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace Velmora::App {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// The message goes to the root window as client messages of 20 bytes each, the first of type
// _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO, the last holding the terminating nul.
void SendStartupMessage(Display* display, const std::string& message) {
    const Window root = DefaultRootWindow(display);
    // The sender names a window of its own in each event; an unmapped one serves.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window sender = XCreateWindow(display, root, -100, -100, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                        CWOverrideRedirect, &attributes);
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    const size_t total = message.size() + 1;  // with the nul
    // A message of 45 characters makes 46 bytes with the nul, sent as 20, 20 and 6. With 40
    // characters the third event carries the nul alone.
    for (size_t at = 0; at < total; at += 20) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = sender;
        event.xclient.message_type = at == 0 ? begin : more;
        event.xclient.format = 8;
        const size_t n = std::min<size_t>(20, total - at);
        std::memcpy(event.xclient.data.b, message.c_str() + at, n);
        XSendEvent(display, root, False, PropertyChangeMask, &event);
    }
    XDestroyWindow(display, sender);
    // Xlib buffers requests; without the flush the events could wait until something else empties
    // the buffer.
    XFlush(display);
}
#endif

}  // namespace

void PrepareWindowIdentity(const char* appId) {
    setenv("SDL_VIDEO_X11_WMCLASS", appId, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", appId, 0);
}

std::string TakeStartupId() {
    const char* id = std::getenv("DESKTOP_STARTUP_ID");
    // Copied before unsetenv, after which the pointer from getenv may no longer be valid.
    std::string taken = id ? id : "";
    unsetenv("DESKTOP_STARTUP_ID");
    return taken;
}

std::string StartupCompleteMessage(const std::string& id) {
    // A space only calls for the outer quotes, while a quote or backslash is also escaped: a b
    // gives ID="a b", and a"b gives ID="a\"b".
    bool quote = false;
    std::string value;
    for (const char c : id) {
        if (c == ' ' || c == '"' || c == '\\') quote = true;
        if (c == '"' || c == '\\') value += '\\';
        value += c;
    }
    return "remove: ID=" + (quote ? "\"" + value + "\"" : value);
}

void CompleteStartup(SDL_Window* window, const std::string& startupId) {
    // Done before the early return, so the token goes even when there is no startup id.
    unsetenv("XDG_ACTIVATION_TOKEN");
    if (startupId.empty() || !window) return;
    SDL_SysWMinfo info;
    // SDL reads the version in the struct to know its layout, so it must be set before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return;
#if defined(SDL_VIDEO_DRIVER_X11)
    // A build with X11 support can still run on another window system, where the x11 part of info
    // is not filled in.
    if (info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        const Atom property = XInternAtom(display, "_NET_STARTUP_ID", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        XChangeProperty(display, info.info.x11.window, property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(startupId.c_str()), static_cast<int>(startupId.size()));
        SendStartupMessage(display, StartupCompleteMessage(startupId));
        Engine::Log::Write("Startup " + startupId + " complete");
    }
#endif
}

}  // namespace Velmora::App

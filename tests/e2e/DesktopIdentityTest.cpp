// The game's window as a desktop sees it, in a real X server (Xvfb): its class is the desktop
// entry's StartupWMClass, and a launcher's startup id comes back on the window and as the
// "remove" message that ends the launch.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/DesktopIdentity.h"
#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Process.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
using namespace std::chrono_literals;

// Checks the launch identity first as a plain string function, then with the real executable on a
// private X server. The second test lets the server choose its display, connects to it and listens
// on the root window before the game starts, because a message sent earlier would be missed. It
// then joins the client messages into one text, looks through the root's children for the game's
// window by class, and reads the launch id from that window's property.
TEST(DesktopIdentity, TheStartupMessageQuotesWhatTheProtocolAsks) {
    struct Case {
        const char* id;
        const char* message;
    };
    // A plain id goes out bare, and a space brings quotes around it. In the last case each quote
    // and backslash of the id also gains a backslash inside those quotes.
    for (const Case& c : {Case{"launcher-12-host-velmora_TIME345", "remove: ID=launcher-12-host-velmora_TIME345"},
                          Case{"a b", "remove: ID=\"a b\""}, Case{"say \"hi\"\\", "remove: ID=\"say \\\"hi\\\"\\\\\""}})
        EXPECT_EQ(Velmora::App::StartupCompleteMessage(c.id), c.message) << c.id;
}

// The text property of a window, or nullopt.
std::optional<std::string> Property(Display* display, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so at most 4096 bytes are read and a longer value is cut. An
    // absent property can still return Success, hence the separate check of data.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success || !data)
        return std::nullopt;
    // The count is in items, which equals bytes only for properties of format 8, as text ones are.
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

TEST(DesktopIdentity, TheWindowCarriesTheEntrysClassAndEndsTheLaunchersStartup) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb (tools/install-deps.sh installs it)";
    // With -displayfd 1 the server picks a free display number and writes it to its standard
    // output, so parallel runs do not collide. ReadLine gets that number, and "7" becomes the
    // display ":7".
    VelmoraTest::Process server({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "800x1000x24", "-nolisten", "tcp"});
    const std::string display = ":" + server.ReadLine();
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr) << display;
    const Window root = DefaultRootWindow(x);
    // Startup messages are sent to the root window under this event mask. XSync makes sure the
    // server has the selection before the game is launched.
    XSelectInput(x, root, PropertyChangeMask);
    XSync(x, False);

    VelmoraTest::TempDir dir;
    VelmoraTest::MarkGuidesSeen(dir.Path());
    const std::string id = "velmora-test-launch_TIME42";
    // The class variables are blanked so that a value from the surrounding environment cannot
    // decide the window class, and the configuration directory moves into the temporary one.
    VelmoraTest::Process game({VELMORA_BINARY, "--data-dir", dir.Path()},
                              {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "DESKTOP_STARTUP_ID=" + id,
                               "SDL_VIDEO_X11_WMCLASS=", "SDL_VIDEO_WAYLAND_WMCLASS=", "XDG_CONFIG_HOME=" + dir.File("config"),
                               "VELMORA_NOTIFIER=" + dir.File("no-helper")});

    // Collects the launcher's messages until the "remove" one is whole.
    const Atom begin = XInternAtom(x, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(x, "_NET_STARTUP_INFO", False);
    // A client message of format 8 carries 20 bytes, so the text comes in pieces ended by a zero
    // byte. Here it is 37 characters plus the zero, which takes at least two events.
    std::string message;
    bool whole = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!whole && std::chrono::steady_clock::now() < deadline) {
        // Polls the socket only when Xlib has no event queued, since events already read would not
        // wake poll. The 200 ms limit lets the loop look at the deadline again.
        if (!XPending(x)) {
            pollfd fd{ConnectionNumber(x), POLLIN, 0};
            poll(&fd, 1, 200);
            continue;
        }
        XEvent event;
        XNextEvent(x, &event);
        if (event.type != ClientMessage || event.xclient.format != 8) continue;
        // A begin message drops any partial text, then its own bytes are added below like those of
        // a continuation.
        if (event.xclient.message_type == begin) message.clear();
        else if (event.xclient.message_type != more) continue;
        for (char c : event.xclient.data.b) {
            if (c == '\0') {
                whole = true;
                break;
            }
            message += c;
        }
    }
    EXPECT_TRUE(whole) << "no startup message in a minute; so far: " << message;
    EXPECT_EQ(message, "remove: ID=" + id);

    // The game's top-level window: the one that names the launch.
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are listed. That is enough because no window manager runs
    // on this server to put the game's window inside a frame.
    ASSERT_TRUE(XQueryTree(x, root, &rootReturn, &parent, &children, &count));
    std::optional<Window> window;
    std::string classes;
    for (unsigned int i = 0; i < count; ++i) {
        XClassHint hint{};
        // Windows without a class are passed over. The classes of the others are gathered for the
        // failure message, and both strings belong to the caller and must be freed.
        if (XGetClassHint(x, children[i], &hint)) {
            classes += std::string(hint.res_name) + "/" + hint.res_class + " ";
            if (std::string(hint.res_class) == VELMORA_APP_ID && std::string(hint.res_name) == VELMORA_APP_ID) window = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    if (children) XFree(children);
    ASSERT_TRUE(window.has_value()) << "window classes: " << classes;
    // Compares an optional with a string, so a missing property fails the check instead of
    // throwing.
    EXPECT_EQ(Property(x, *window, "_NET_STARTUP_ID"), id);

    game.Signal(SIGKILL);
    game.Finish();
    // The connection is closed while the server still runs, because Xlib's default handling of a
    // lost connection ends the whole process.
    XCloseDisplay(x);
    server.Signal(SIGTERM);
    server.Finish();
}

}  // namespace

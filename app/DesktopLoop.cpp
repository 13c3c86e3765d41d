// The desktop loop: the SDL window, its frame loop, input, pause on minimise and quit on close;
// the window's habits (placement, fullscreen, action keys, the screenshot confirmation) and the
// message box for a fatal error. Mouse, fingers, wheel and trackpad pinch reach the game through
// platform/sdl/PointerInput.
#include "app/DesktopLoop.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string_view>

#include "app/DesktopIdentity.h"
#include "app/FramePacing.h"
#include "app/KeyActions.h"
#include "app/WindowHabits.h"
#include "engine/Engine.h"
#include "engine/SceneFile.h"
#include "platform/sdl/AudioOutput.h"
#include "platform/sdl/PointerInput.h"
#include "platform/sdl/SceneRenderer.h"
#include "platform/sdl/Screenshot.h"
#include "platform/sdl/Toast.h"

#ifndef VELMORA_APP_ID
#define VELMORA_APP_ID "org.velmora.Velmora"
#endif

namespace Velmora::App {
namespace {

// The game's action keys (see KeyActions.h): Space, Left/A, Right/D and M, without Ctrl, Alt or
// the system key, so that shortcuts of the desktop pass by.
std::optional<KeyAction> ActionOfKey(const SDL_Keysym& key) {
    if (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return std::nullopt;
    // Positions for the verdicts (they sit left and right), the letter for mute.
    switch (key.scancode) {
        case SDL_SCANCODE_SPACE: return KeyAction::StartStream;
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_A: return KeyAction::Dislike;
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_D: return KeyAction::Like;
        default: break;
    }
    if (key.sym == SDLK_m) return KeyAction::ToggleMute;
    return std::nullopt;
}

// Some message boxes (SDL's own on X11) never wrap: lines of at most `width` bytes, broken at spaces.
std::string WrapForBox(const std::string& text, size_t width) {
    std::string out, line;
    auto flush = [&] {
        if (!out.empty()) out += '\n';
        out += line;
        line.clear();
    };
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find_first_of(" \n", at), text.size());
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) flush();
        line += (line.empty() ? "" : " ") + word;
        if (end < text.size() && text[end] == '\n') flush();
        at = end + 1;
    }
    if (!line.empty()) flush();
    return out;
}

double Seconds() { return static_cast<double>(SDL_GetTicks64()) / 1000.0; }

struct WindowLoop {
    Session& session;
    WindowHabits& habits;
    Platform::Sdl::Toast toast;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool paused = false;
    bool audioHeld = false;  // paused by the game itself (an advert in front), not by the window
    bool screenshotAsked = false;
    bool showAgain = true;        // the window's pixels were lost (exposed, resized): present the kept frame
    bool redrawAll = false;       // the renderer lost its textures' contents
    bool toastShown = false;
    Platform::Sdl::PointerInput pointers;

    Engine::Runtime& Rt() { return session.Rt(); }

    // Monotonic seconds.
    static double Now() {
        return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
    }

    void SetPaused(bool value, Platform::Sdl::AudioOutput& audio) {
        if (paused == value) return;
        paused = value;
        audio.SetPaused(value || audioHeld);
        Rt().SetPaused(value);
    }

    void Handle(const SDL_Event& e, Platform::Sdl::AudioOutput& audio) {
        Engine::Input& input = Rt().Input();
        switch (e.type) {
            case SDL_QUIT: Rt().Quit(); break;
            case SDL_WINDOWEVENT:
                habits.HandleWindowEvent(e.window);
                // Losing the focus keeps playing; only a hidden window is a pause.
                if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN) SetPaused(true, audio);
                else if (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                         e.window.event == SDL_WINDOWEVENT_MAXIMIZED)
                    SetPaused(false, audio);
                else if (e.window.event == SDL_WINDOWEVENT_CLOSE) Rt().Quit();
                showAgain = true;
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET: redrawAll = showAgain = true; break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEMOTION:
            case SDL_MOUSEWHEEL:
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP:
            case SDL_MULTIGESTURE: {
                int w = 0, h = 0;
                SDL_GetWindowSize(window, &w, &h);
                pointers.Handle(e, input, w, h, Now());
                break;
            }
            case SDL_KEYDOWN:
                if (e.key.repeat || HandleWindowKey(e.key)) break;
                if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE || e.key.keysym.scancode == SDL_SCANCODE_AC_BACK) input.PressBack();
                else if (e.key.keysym.scancode == SDL_SCANCODE_F12) screenshotAsked = true;
                else if (e.key.keysym.scancode == SDL_SCANCODE_F5) ReloadScene();
                break;
            default: break;
        }
    }

    // F5: the designer's reload of the scene from its files; a broken file keeps the old scene.
    void ReloadScene() {
        try {
            Engine::SceneFile::ClearCache();
            Rt().ReloadScene();
            Engine::Log::Write("Scene reloaded from its files");
        } catch (const std::exception& e) {
            Engine::Log::Write(std::string("Scene reload failed: ") + e.what());
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Velmora: scene not reloaded", e.what(), window);
        }
    }

    // The window's keys and the game's action keys; true when the key was taken.
    bool HandleWindowKey(const SDL_KeyboardEvent& key) {
        if (habits.HandleKey(key)) return true;
        if (const auto action = ActionOfKey(key.keysym)) {
            PressKeyAction(Rt(), *action);
            return true;
        }
        return false;
    }

    void SaveScreenshot() {
        const std::string dir = Engine::UserDirs::DataDir() + "/screenshots";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        // Two in the same second both keep their picture.
        std::string path = dir + "/velmora-" + stamp + ".png";
        for (int n = 2; std::filesystem::exists(path, ec) && n < 100; ++n)
            path = dir + "/velmora-" + stamp + "-" + std::to_string(n) + ".png";
        const std::string error = Platform::Sdl::SaveRendererPng(renderer, path);
        Engine::Log::Write(error.empty() ? "Screenshot saved: " + path : "Screenshot failed: " + error);
        if (error.empty()) toast.Show("Screenshot saved", path, Seconds());
        else toast.Show("Screenshot failed", error, Seconds());
    }

    int Run() {
        Platform::Sdl::AudioOutput audio;
        Platform::Sdl::SceneRenderer scene(renderer);
        FramePacing pacing;
        // Work posted from another thread wakes the sleeping loop.
        const Uint32 wakeEvent = SDL_RegisterEvents(1);
        if (wakeEvent != static_cast<Uint32>(-1))
            Rt().SetWakeUp([wakeEvent] {
                SDL_Event wake{};
                wake.type = wakeEvent;
                SDL_PushEvent(&wake);
            });
        // For measuring what drawing only what changes saves: every frame drawn whole, at 60 a second.
        const bool everyFrame = std::getenv("VELMORA_DRAW_EVERY_FRAME") != nullptr;
        // For measuring the start: quits once the first frame of the scene of this build index is on screen.
        const char* quitIn = std::getenv("VELMORA_QUIT_AT_FIRST_FRAME_OF");
        const int quitScene = quitIn ? std::atoi(quitIn) : -1;
        bool animating = true;
        while (!Rt().QuitRequested()) {
            SDL_Event e;
            if (paused) {
                // Nothing is drawn while hidden: sleep until the window comes back.
                if (SDL_WaitEvent(&e)) Handle(e, audio);
                pacing.lastFrame = FramePacing::Now();
                continue;
            }
            bool input = false;
            if (pacing.Wait(Rt(), animating || everyFrame, e)) Handle(e, audio), input = true;
            while (SDL_PollEvent(&e)) Handle(e, audio), input = true;
            if (Rt().QuitRequested() || paused) continue;
            pointers.Update(Rt().Input(), Now());

            pacing.Frame(Rt(), pacing.Begin());
            // The game's sounds hold while it is in the background behind a full-screen advert.
            if (Rt().Paused() != audioHeld) {
                audioHeld = Rt().Paused();
                audio.SetPaused(audioHeld);
            }
            audio.Update(Rt());
            if (Rt().QuitRequested()) break;
            if (redrawAll || everyFrame) scene.Invalidate();
            redrawAll = false;
            const bool changed = scene.Update(Rt());
            pacing.Drawn(Rt(), changed, input || everyFrame);
            const bool toastVisible = toast.Visible(Seconds());
            animating = toastVisible;
            // Presented only when a pixel changed (the toast is over the frame until it has gone).
            if (changed || showAgain || screenshotAsked || toastVisible || toastShown) {
                scene.Show();
                if (screenshotAsked) {
                    screenshotAsked = false;
                    SaveScreenshot();
                }
                // Over the frame and after the screenshot, which shows the game alone.
                toast.Draw(renderer, Seconds());
                SDL_RenderPresent(renderer);
                showAgain = false;
                if (quitIn && Rt().ActiveScene() && Rt().ActiveScene()->BuildIndex() == quitScene) Rt().Quit();
                toastShown = toast.Visible(Seconds());
                animating = animating || toastShown;
            }
        }
        Rt().SetWakeUp(nullptr);
        audio.StopAll();
        habits.Save();
        return 0;
    }
};
}  // namespace

int RunDesktopLoop(Session& session, const Options& options) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Desktops match the window to its desktop entry (icon, name) by this class.
    PrepareWindowIdentity(VELMORA_APP_ID);
    const std::string startupId = TakeStartupId();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        ReportFatalError(std::string("cannot open a window: ") + SDL_GetError(), options);
        return 1;
    }
    IMG_Init(IMG_INIT_PNG);

    WindowHabits habits(Engine::UserDirs::ConfigDir() + "/window.json");
    const WindowPlacement placement = habits.Initial();
    WindowLoop loop{session, habits};
    const int x = placement.positioned ? placement.rect.x : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const int y = placement.positioned ? placement.rect.y : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    loop.window = SDL_CreateWindow("Velmora", x, y, placement.rect.w, placement.rect.h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                       (placement.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!loop.window) {
        const std::string error = SDL_GetError();
        IMG_Quit();
        SDL_Quit();
        ReportFatalError("cannot open a window: " + error, options);
        return 1;
    }
    habits.Attach(loop.window, placement);
    loop.renderer = SDL_CreateRenderer(loop.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!loop.renderer) loop.renderer = SDL_CreateRenderer(loop.window, -1, SDL_RENDERER_SOFTWARE);
    // After the renderer, which may have made the window anew.
    CompleteStartup(loop.window, startupId);
    int code = 1;
    std::string error;
    if (loop.renderer) {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(loop.renderer, &info) == 0)
            Engine::Log::Write(std::string("Renderer: ") + info.name + ((info.flags & SDL_RENDERER_PRESENTVSYNC) ? ", vsync" : ""));
        code = loop.Run();
        SDL_DestroyRenderer(loop.renderer);
    } else {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
    }
    SDL_DestroyWindow(loop.window);
    IMG_Quit();
    SDL_Quit();
    if (!error.empty()) ReportFatalError(error, options);
    return code;
}

void ReportFatalError(const std::string& message, const Options& options) {
    std::cerr << "velmora: " << message << "\n";
    Engine::Log::Write("Fatal error: " + message);
    Engine::Log::Flush();
    if (options.headless) return;
    // Without a screen (SDL's dummy and offscreen drivers, as in tests) no one could close a box.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::string_view(driver) == "dummy" || std::string_view(driver) == "offscreen")) return;
    // The box works before and after SDL_Init; where no display is reachable it fails at once.
    const std::string text =
        WrapForBox(message, 72) + "\n\n" + WrapForBox("The log is " + Engine::UserDirs::DataDir() + "/velmora.log", 72);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Velmora: error", text.c_str(), nullptr) != 0)
        Engine::Log::Write(std::string("No message box: ") + SDL_GetError());
}

}  // namespace Velmora::App

// The desktop loop: the SDL window, its frame loop, input, pause on minimise and quit on close.
#include "app/DesktopLoop.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>

#include "engine/Engine.h"
#include "engine/SceneFile.h"
#include "platform/sdl/AudioOutput.h"
#include "platform/sdl/SceneRenderer.h"
#include "platform/sdl/Screenshot.h"

namespace Velmora::App {
namespace {
using Platform::Sdl::Letterbox;
constexpr double kFrameSeconds = 1.0 / 60;

struct WindowLoop {
    Session& session;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool paused = false;
    bool audioHeld = false;  // paused by the game itself (an advert in front), not by the window
    bool screenshotAsked = false;
    std::map<SDL_FingerID, int> fingers;  // SDL's finger ids to small pointer ids (the mouse is 0)

    Engine::Runtime& Rt() { return session.Rt(); }

    Letterbox Box() const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return Letterbox::Fit(static_cast<float>(w), static_cast<float>(h));
    }

    Engine::Vec2 FingerPosition(const SDL_TouchFingerEvent& f) const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return Box().ToCanvas(f.x * w, f.y * h);
    }

    int FingerId(SDL_FingerID id) {
        if (auto it = fingers.find(id); it != fingers.end()) return it->second;
        int next = 1;
        for (bool taken = true; taken; ++next) {
            taken = false;
            for (const auto& [k, v] : fingers) taken |= v == next;
            if (!taken) break;
        }
        return fingers[id] = next;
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
                // Losing the focus keeps playing; only a hidden window is a pause.
                if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN) SetPaused(true, audio);
                else if (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                         e.window.event == SDL_WINDOWEVENT_MAXIMIZED)
                    SetPaused(false, audio);
                else if (e.window.event == SDL_WINDOWEVENT_CLOSE) Rt().Quit();
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
                if (e.type == SDL_MOUSEBUTTONDOWN) input.PointerDown(Box().ToCanvas(e.button.x, e.button.y), 0);
                else input.PointerUp(Box().ToCanvas(e.button.x, e.button.y), 0);
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID && (e.motion.state & SDL_BUTTON_LMASK))
                    input.PointerMove(Box().ToCanvas(e.motion.x, e.motion.y), 0);
                break;
            case SDL_FINGERDOWN: input.PointerDown(FingerPosition(e.tfinger), FingerId(e.tfinger.fingerId)); break;
            case SDL_FINGERMOTION: input.PointerMove(FingerPosition(e.tfinger), FingerId(e.tfinger.fingerId)); break;
            case SDL_FINGERUP:
                input.PointerUp(FingerPosition(e.tfinger), FingerId(e.tfinger.fingerId));
                fingers.erase(e.tfinger.fingerId);
                break;
            case SDL_KEYDOWN:
                if (e.key.repeat) break;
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

    void SaveScreenshot() {
        const std::string dir = Engine::UserDirs::DataDir() + "/screenshots";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        const std::string path = dir + "/velmora-" + stamp + ".png";
        const std::string error = Platform::Sdl::SaveRendererPng(renderer, path);
        Engine::Log::Write(error.empty() ? "Screenshot saved: " + path : "Screenshot failed: " + error);
    }

    int Run() {
        Platform::Sdl::AudioOutput audio;
        Platform::Sdl::SceneRenderer scene(renderer);
        const double ticks = static_cast<double>(SDL_GetPerformanceFrequency());
        Uint64 last = SDL_GetPerformanceCounter();
        while (!Rt().QuitRequested()) {
            SDL_Event e;
            if (paused) {
                // Nothing is drawn while hidden: sleep until the window comes back.
                if (SDL_WaitEvent(&e)) Handle(e, audio);
                last = SDL_GetPerformanceCounter();
                continue;
            }
            while (SDL_PollEvent(&e)) Handle(e, audio);
            if (Rt().QuitRequested() || paused) continue;

            const Uint64 start = SDL_GetPerformanceCounter();
            Rt().Frame(static_cast<double>(start - last) / ticks);
            last = start;
            // The game's sounds hold while it is in the background behind a full-screen advert.
            if (Rt().Paused() != audioHeld) {
                audioHeld = Rt().Paused();
                audio.SetPaused(audioHeld);
            }
            audio.Update(Rt());
            if (Rt().QuitRequested()) break;
            scene.Draw(Rt());
            if (screenshotAsked) {
                screenshotAsked = false;
                SaveScreenshot();
            }
            SDL_RenderPresent(renderer);

            // Vsync may be missing or faster than 60 Hz: never run more than 60 frames a second.
            const double spent = static_cast<double>(SDL_GetPerformanceCounter() - start) / ticks;
            if (spent < kFrameSeconds) SDL_Delay(static_cast<Uint32>((kFrameSeconds - spent) * 1000));
        }
        audio.StopAll();
        return 0;
    }
};
}  // namespace

int RunDesktopLoop(Session& session, const Options&) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::cerr << "velmora: cannot open a window: " << SDL_GetError() << "\n";
        return 1;
    }
    IMG_Init(IMG_INIT_PNG);

    // A portrait window most of the screen high.
    int h = 800;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) h = std::clamp(usable.h * 85 / 100, 320, 1280);
    const int w = h * 9 / 16;
    WindowLoop loop{session};
    loop.window = SDL_CreateWindow("Velmora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!loop.window) {
        std::cerr << "velmora: cannot open a window: " << SDL_GetError() << "\n";
        IMG_Quit();
        SDL_Quit();
        return 1;
    }
    SDL_SetWindowMinimumSize(loop.window, 180, 320);
    loop.renderer = SDL_CreateRenderer(loop.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!loop.renderer) loop.renderer = SDL_CreateRenderer(loop.window, -1, SDL_RENDERER_SOFTWARE);
    int code = 1;
    if (loop.renderer) {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(loop.renderer, &info) == 0)
            Engine::Log::Write(std::string("Renderer: ") + info.name + ((info.flags & SDL_RENDERER_PRESENTVSYNC) ? ", vsync" : ""));
        code = loop.Run();
        SDL_DestroyRenderer(loop.renderer);
    } else {
        std::cerr << "velmora: cannot draw in the window: " << SDL_GetError() << "\n";
    }
    SDL_DestroyWindow(loop.window);
    IMG_Quit();
    SDL_Quit();
    return code;
}

}  // namespace Velmora::App

// The web loop: frames on requestAnimationFrame (emscripten_set_main_loop), run only when the
// desktop's pacing would run them (something moves, input came, a task is due, a thread posted an
// answer), so an idle page draws nothing. The canvas fills the viewport at the device's pixel
// ratio and the scenes letterbox themselves in it; a hidden page (visibilitychange) is the pause,
// its return the resume with the time away. Mouse, fingers and wheel come through SDL as on the
// desktop (platform/sdl/PointerInput).
#include "app/WebLoop.h"

#include <SDL.h>
#include <SDL_image.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "app/FramePacing.h"
#include "app/KeyActions.h"
#include "app/KeyboardKeys.h"
#include "engine/Engine.h"
#include "platform/sdl/AudioOutput.h"
#include "platform/sdl/PointerInput.h"
#include "platform/sdl/SceneRenderer.h"

// platform/web/velmora-library.js
extern "C" void velmora_first_frame(int scene);
extern "C" void velmora_closed();

namespace Velmora::App {
namespace {

struct WebLoop {
    Session& session;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<Platform::Sdl::SceneRenderer> scene;
    std::unique_ptr<Platform::Sdl::AudioOutput> audio;
    Platform::Sdl::PointerInput pointers;
    FramePacing pacing;
    bool paused = false;
    bool audioHeld = false;
    bool showAgain = true;
    bool redrawAll = false;
    std::atomic<bool> woken{false};  // another thread posted work
    int firstFrameOf = -1;           // the last scene whose first frame the page was told of

    Engine::Runtime& Rt() { return session.Rt(); }

    void SetPaused(bool value) {
        if (paused == value) return;
        paused = value;
        audio->SetPaused(value || audioHeld);
        Rt().SetPaused(value);
        // The frame after the return counts from now: the time away is the resume's, not a frame's.
        pacing.lastFrame = FramePacing::Now();
        showAgain = true;
    }

    // True for what counts as input (a frame runs at once).
    bool Handle(const SDL_Event& e) {
        Engine::Input& input = Rt().Input();
        switch (e.type) {
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_HIDDEN || e.window.event == SDL_WINDOWEVENT_MINIMIZED) SetPaused(true);
                else if (e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_RESTORED) SetPaused(false);
                showAgain = true;
                return true;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET: redrawAll = showAgain = true; return true;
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
                pointers.Handle(e, input, w, h, FramePacing::Now(), Rt().Canvas().size);
                return true;
            }
            case SDL_KEYDOWN:
                // The desktop's keys: the actions, the focus ring and back (app/KeyActions.h).
                if (const auto k = KeyOf(e.key.keysym); k && (!e.key.repeat || Repeats(*k))) PressKey(Rt(), *k);
                return true;
            default: return false;
        }
    }

    // The settings' notifications switch says what a page can do: remind while it is open.
    void NoteNotificationsLimit() {
        Engine::SceneObject* label = Rt().FindPath("Canvas/Settings/Panel/Notifications/Label");
        auto* text = label ? label->GetComponent<Engine::Text>() : nullptr;
        if (text && text->text == "Notifications") {
            text->text = "Notifications\n<size=18>while the game is open</size>";
            showAgain = true;
        }
    }

    // Whether the desktop's pacing would have a frame run now (it sleeps where this returns).
    bool Due(double now) {
        const double work = Rt().SecondsUntilWork();
        pacing.rested = false;
        // Half an animation frame early is on time: the next chance is a whole frame later.
        constexpr double kSlack = kFrameSeconds / 2;
        if (work <= 0) {
            const double step = std::min(pacing.interval, std::max(kFrameSeconds, Rt().SecondsUntilTask()));
            return now + kSlack >= pacing.lastFrame + step;
        }
        const double rest = std::max(kFrameSeconds, std::min(work, FramePacing::kLongestRest));
        if (now + kSlack < pacing.lastFrame + rest) return false;
        pacing.rested = now - pacing.lastFrame > kFrameSeconds * 1.5;
        return true;
    }

    void Frame() {
        bool input = woken.exchange(false);
        SDL_Event e;
        while (SDL_PollEvent(&e)) input = Handle(e) || input;
        if (Rt().QuitRequested()) {
            // The game's own quit (its quit question): what it handed over is finished, and the
            // page says so; a page cannot close its tab.
            emscripten_cancel_main_loop();
            session.Shutdown();
            velmora_closed();
            return;
        }
        if (paused) return;
        const double now = FramePacing::Now();
        if (!input && !Due(now)) return;
        pointers.Update(Rt().Input(), now);
        pacing.Frame(Rt(), pacing.Begin());
        if (Rt().Paused() != audioHeld) {
            audioHeld = Rt().Paused();
            audio->SetPaused(audioHeld);
        }
        audio->Update(Rt());
        if (redrawAll) scene->Invalidate();
        redrawAll = false;
        const bool changed = scene->Update(Rt());
        pacing.Drawn(Rt(), changed, input);
        if (changed || showAgain) {
            scene->Show();
            SDL_RenderPresent(renderer);
            showAgain = false;
            if (Rt().ActiveScene() && Rt().ActiveScene()->BuildIndex() != firstFrameOf) {
                firstFrameOf = Rt().ActiveScene()->BuildIndex();
                velmora_first_frame(firstFrameOf);
                NoteNotificationsLimit();
            }
        }
    }
};

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* data) {
    static_cast<WebLoop*>(data)->SetPaused(e->hidden != 0);
    return EM_FALSE;
}

}  // namespace

int RunWebLoop(Session& session) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // Keys go to the game only while the canvas has the focus: the page's own keys stay the browser's.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        Engine::Log::Write(std::string("Fatal error: cannot draw in the page: ") + SDL_GetError());
        return 1;
    }
    IMG_Init(IMG_INIT_PNG);
    auto* loop = new WebLoop{session};  // lives as long as the page
    double cssW = 0, cssH = 0;
    emscripten_get_element_css_size("#canvas", &cssW, &cssH);
    // Resizable: SDL keeps the canvas at the viewport's size; high DPI: its pixels are the device's.
    loop->window = SDL_CreateWindow("Velmora", 0, 0, std::max(1, static_cast<int>(cssW)), std::max(1, static_cast<int>(cssH)),
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (loop->window) loop->renderer = SDL_CreateRenderer(loop->window, -1, SDL_RENDERER_ACCELERATED);
    if (!loop->renderer) {
        Engine::Log::Write(std::string("Fatal error: cannot draw in the page: ") + SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(loop->renderer, &info) == 0) Engine::Log::Write(std::string("Renderer: ") + info.name);
    loop->scene = std::make_unique<Platform::Sdl::SceneRenderer>(loop->renderer);
    loop->audio = std::make_unique<Platform::Sdl::AudioOutput>();
    loop->Rt().SetWakeUp([loop] { loop->woken = true; });
    emscripten_set_visibilitychange_callback(loop, EM_FALSE, OnVisibility);
    // 0: on the browser's animation frames; false: main returns and the page runs the loop.
    emscripten_set_main_loop_arg([](void* l) { static_cast<WebLoop*>(l)->Frame(); }, loop, 0, false);
    return 0;
}

}  // namespace Velmora::App

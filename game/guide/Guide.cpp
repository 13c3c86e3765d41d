// The mentor's guides: the built-in texts, the once-per-installation rule, the typing and the taps.
#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/PlayerPrefs.h"
#include "engine/Runtime.h"
#include "game/audio/SoundPlayer.h"
#include "game/guide/GuideController.h"
#include "game/guide/GuideItem.h"
#include "game/guide/GuideView.h"
#include "game/guide/ScreenGuide.h"

namespace Velmora::Guide {
namespace {
// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 0x7F become where char is signed.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}
// The length in bytes of the UTF-8 character that starts at byte i (a broken byte counts alone).
size_t CharLength(const std::string& s, size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xE2 >> 4 is 0xE, so three bytes; a stray
    // continuation byte such as 0x82 matches no pattern and counts as one.
    const size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A character cut off at the end of the string is clamped to the bytes left, so the typing
    // loop's count cannot run past the message size.
    return std::min(n, s.size() - i);
}
}  // namespace

// "Welcome" gives the title "WELCOME" and the key "guide_welcome". Titles that differ only in
// ASCII case share a key, so dismissing one guide also counts for the other.
GuideItem::GuideItem(const std::string& title, std::vector<std::string> texts)
    : Texts(std::move(texts)), Title(Upper(title)), _key("guide_" + Lower(title)) {}

// The presence of the key is what counts, not the number stored under it.
bool GuideItem::IsCommited() const { return Engine::PlayerPrefs::HasKey(_key); }

void GuideItem::Commit() const { Engine::PlayerPrefs::SetInt(_key, 1); }

// --- the panel ---

void GuideView::PlayGuide(GuideItem guide) {
    Rt().SetTimeScale(0);
    _guide = std::move(guide);
    Object().SetActive(true);
    _messageIndex = 0;
    _titleText->text = _guide->Title;
    StartTask(WritingText());
}

Engine::Task GuideView::WritingText() {
    SetPlaying(true);
    // While a message is being typed _messageIndex names it; once it is complete the index names
    // the next. The reference stays good across the waits because Skip drops the guide only when
    // no typing is running.
    const std::string& message = _guide->Texts[static_cast<size_t>(_messageIndex)];
    _text->text.clear();
    PlaySound();
    // Each letter has its own moment from the start, so a slow frame delays one letter and not
    // every one after it: a message of n letters takes n x 0.075 s.
    const double start = Rt().RealTime();
    size_t shown = 0;
    int letters = 0;
    while (shown < message.size()) {
        const double due = start + (letters + 1) * LETTER_SECONDS;
        // The wait runs on real time because PlayGuide has set the time scale to 0; a wait in game
        // time would not end.
        co_await Engine::WaitForSecondsRealtime(due - Rt().RealTime());
        // Catches up after a slow frame: waking 0.30 s after the start with nothing shown, it adds
        // the letters due at 0.075, 0.15, 0.225 and 0.30 at once. The 1e-9 keeps rounding from
        // holding back a letter due right now.
        while (shown < message.size() && start + (letters + 1) * LETTER_SECONDS <= Rt().RealTime() + 1e-9) {
            const size_t n = CharLength(message, shown);
            _text->text.append(message, shown, n);
            shown += n;
            ++letters;
        }
    }
    StopSound();
    SetPlaying(false);
    ++_messageIndex;
}

// One tap does one of three things: completes the message being typed, starts the next, or
// dismisses the guide. With two texts, tapping during the typing takes four taps: complete, next,
// complete, close.
void GuideView::Skip() {
    if (!_guide) return;
    if (_isAnimationPlaying) {
        StopAnimation();
        return;
    }
    if (_messageIndex != static_cast<int>(_guide->Texts.size())) {
        StartTask(WritingText());
        return;
    }
    Object().SetActive(false);
    // The guide is recorded as seen here, at its dismissal, so one left half read can play again.
    // This must precede the reset, which destroys the guide.
    _guide->Commit();
    _guide.reset();
    // Game time has to run again for a waiting guide too: the controller's delay is counted in it.
    Rt().SetTimeScale(1);
}

void GuideView::StopAnimation() {
    // Ends WritingText before its closing steps, so the lines below do them instead: flag, index
    // and sound. Left running, it would append letters to the full text and advance the index a
    // second time.
    StopAllTasks();
    SetPlaying(false);
    _text->text = _guide->Texts[static_cast<size_t>(_messageIndex)];
    ++_messageIndex;
    StopSound();
}

void GuideView::SetPlaying(bool playing) {
    _isAnimationPlaying = playing;
    _girl->SetBool("isPlaying", playing);
}

void GuideView::PlaySound() { Audio::SoundPlayer::Instance().PlaySound(_sound); }
void GuideView::StopSound() { Audio::SoundPlayer::Instance().Stop(); }

void GuideView::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["guide"] = _guide ? nlohmann::json(_guide->Key()) : nlohmann::json();
    out["messageIndex"] = _messageIndex;
    out["isAnimationPlaying"] = _isAnimationPlaying;
}

// --- the controller ---

GuideController::GuideController()
    : _guides{
          GuideItem("Welcome", {"Hello there!\nMy name is Amanda and I'll be your mentor.",
                                "Stay with me and I'll show you how to make this guy the coolest streamer ever."}),
          GuideItem("Stream", {"When you streaming, viewers send bad and good messages, that you need to sort correctly.",
                               "If your choice is correctly, viewers amound will increase. if not it will dicrease.",
                               "More viewers more donations. Good luck!"}),
          GuideItem("Periphery", {"This is where you can increase the level of your periphery.",
                                  "Increasing the level has a positive effect on the performance of both the streamer and the stream."}),
          GuideItem("Houses", {"Change your house to get more reward for every single stream."}),
          GuideItem("Games", {"Here you can improve you game skills.",
                              "Every game gives you bonus, that improves, when you upgrade the game."}),
          GuideItem("Daily", {"Play game every day and get bonus. Timer shows the time until the next bonus."}),
      } {}

void GuideController::Awake() { _view->Object().SetActive(false); }

void GuideController::Start() { PlayGuideByIndex(0); }

void GuideController::PlayGuideByIndex(int index) {
    if (index < 0 || index >= GUIDES_COUNT)
        throw std::out_of_range("there is no built-in guide " + std::to_string(index));
    // Passes a copy, so the built-in guide stays intact for later requests.
    PlayGuide(_guides[static_cast<size_t>(index)]);
}

// A key moves from the waiting list to the view when its turn comes, so both places are checked.
bool GuideController::IsRequested(const std::string& key) const {
    if (std::find(_waiting.begin(), _waiting.end(), key) != _waiting.end()) return true;
    return _view->Guide() && _view->Guide()->Key() == key;
}

void GuideController::PlayGuide(GuideItem guide) {
    if (guide.IsCommited() || IsRequested(guide.Key())) return;
    // The key is stored before the guide is moved into the task, since the moved-from guide can't
    // be relied on to supply it.
    _waiting.push_back(guide.Key());
    StartTask(PlayGuideAfterDelay(std::move(guide)));
}

// Taking the guide by value keeps it in the coroutine's own frame across the waits.
Engine::Task GuideController::PlayGuideAfterDelay(GuideItem guide) {
    co_await Engine::WaitForSeconds(DELAY_SECONDS);
    // One guide at a time: the next waits for the game to run again after the first.
    while (_view->Guide()) co_await Engine::WaitForSeconds(DELAY_SECONDS);
    // The find must succeed, as erasing end() is undefined; PlayGuide added the key before
    // starting this task. Nothing suspends between here and the view taking the guide, so no
    // request can slip in between.
    _waiting.erase(std::find(_waiting.begin(), _waiting.end(), guide.Key()));
    _view->PlayGuide(std::move(guide));
}

void GuideController::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["waiting"] = _waiting;
}

// --- the scene control ---

void ScreenGuide::CheckFields() const {
    // Setting neither is accepted: Start then subscribes to nothing.
    if (_window && _stream) throw Engine::FieldError("a screen guide follows a window or a stream, not both");
    if (_index < 0 || _index >= GuideController::GUIDES_COUNT)
        throw Engine::FieldError("_index must name a built-in guide, 0 to 5, got " + std::to_string(_index));
}

void ScreenGuide::Start() {
    if (_window) _window->OnOpen.Subscribe(this, [this](Window&) { Play(); });
    if (_stream) _stream->OnStart.Subscribe(this, [this] { Play(); });
}

void ScreenGuide::OnDestroy() {
    // Either may have gone first when the scene is torn down.
    if (_window) _window->OnOpen.UnsubscribeAll(this);
    if (_stream) _stream->OnStart.UnsubscribeAll(this);
}

// Runs at each opening or stream start; repeats do no harm, because PlayGuide ignores a guide
// already dismissed, waiting or on screen.
void ScreenGuide::Play() { _controller->PlayGuideByIndex(_index); }

}  // namespace Velmora::Guide

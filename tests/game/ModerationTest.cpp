// The moderation panel and the chat: message lifetimes, verdicts, sounds and chat lines.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "game/Extensions.h"
#include "game/stream/StreamHelper.h"

namespace Velmora::Testing {
namespace {
using Stream::ControlChoice;
using Stream::Message;
using Stream::MessageType;

// Runs frames of exactly one message step until a line is written; returns the steps it took.
int StepsUntilNextLine(Engine::Runtime& rt, const Stream::Chat& chat) {
    // The count is compared for any change, so a cleared chat would end the wait too. The longest
    // lifetime is 50 steps, so -1 after 100 steps means that no message expired.
    const size_t before = chat.Messages().size();
    for (int steps = 1; steps <= 100; ++steps) {
        rt.Frame(0.1);
        if (chat.Messages().size() != before) return steps;
    }
    return -1;
}

void Judge(Stream::ControlPanel& panel, bool right) {
    // Like is right for a positive message and Dislike for a negative one. With a negative message
    // and right = true the comparison is false, so Dislike is called; with right = false it is
    // true, and Like gives the wrong verdict. There must be a current message, since the optional
    // is dereferenced unchecked.
    const bool positive = panel.CurrentMessage()->Type() == MessageType::Positive;
    if (positive == right) panel.Like();
    else panel.Dislike();
}

TEST_F(StreamTest, MessagesLiveFiftyStepsThenOnePercentLessDownToTwelve) {
    Build();
    Go();
    stream->StartStream();
    EXPECT_EQ(panel->MessageAliveSeconds(), 5.0f);
    EXPECT_EQ(StepsUntilNextLine(*rt, *chat), 50);
    // One percent less than 5 seconds is 4.95, or 49.5 steps of 0.1 seconds, and the message goes
    // after 49 of them.
    EXPECT_EQ(StepsUntilNextLine(*rt, *chat), 49);

    // Quick verdicts shrink the lifetime too; the 139th message of a stream is the first at the floor.
    stream->StartStream();
    // Judges 137 messages, which leaves the 138th showing. Its lifetime is 5 seconds times 0.99 to
    // the power 137, about 1.262 and still above the floor. One more reduction would give about
    // 1.249, so the 139th message is held at 1.25.
    for (int message = 1; message < 138; ++message) Judge(*panel, true);
    EXPECT_GT(panel->MessageAliveSeconds(), 1.25f);  // message 138
    Judge(*panel, true);
    EXPECT_EQ(panel->MessageAliveSeconds(), 1.25f);  // message 139
    for (int i = 0; i < 20; ++i) Judge(*panel, false);
    EXPECT_EQ(panel->MessageAliveSeconds(), 1.25f);
    // The floor of 1.25 seconds is 12.5 steps, and again the half step is not lived out.
    EXPECT_EQ(StepsUntilNextLine(*rt, *chat), 12);
    EXPECT_EQ(StepsUntilNextLine(*rt, *chat), 12);
}

TEST_F(StreamTest, TheTimeBarFallsFromFullByOneStepAtATime) {
    Build();
    Go();
    stream->StartStream();
    EXPECT_EQ(panel->_progressBar->Value(), 1.0f);
    rt->Frame(0.1);
    EXPECT_FLOAT_EQ(panel->_progressBar->Value(), 49.0f / 50);
    // Together with the frame above these make 49 of the 50 steps, which leaves one fiftieth of
    // the bar. The next frame is the fiftieth and ends the message.
    for (int i = 0; i < 48; ++i) rt->Frame(0.1);
    EXPECT_FLOAT_EQ(panel->_progressBar->Value(), 1.0f / 50);
    rt->Frame(0.1);  // expired: the next message comes with a full bar
    EXPECT_EQ(panel->_progressBar->Value(), 1.0f);
}

TEST_F(StreamTest, AnExpiredMessageIsWrittenWhiteWithoutMarkSoundOrViewerChange) {
    // With 5 a right verdict is worth five viewers, as the next test shows, so a count of 0 at the
    // end means that the expiry was not taken for a verdict.
    Build(5);
    Go();
    stream->StartStream();
    // Copied, because the panel already shows the next message by the time this one's line is in
    // the chat.
    const Message first = *panel->CurrentMessage();
    EXPECT_EQ(panel->_text->text, first.Text());
    ASSERT_EQ(StepsUntilNextLine(*rt, *chat), 50);
    EXPECT_EQ(stream->ViewersCount(), 0);
    EXPECT_TRUE(sounds->History().empty());
    EXPECT_EQ(chat->Messages().back(), "<b>" + first.Username() + ":</b> <color=#FFFFFF>" + first.Text() + "</color> \n");
}

TEST_F(StreamTest, AVerdictPlaysItsSoundChangesViewersWritesALineAndShowsTheNextMessage) {
    Build(5);
    Go();
    stream->StartStream();
    // Ten steps take the bar down to 0.8 first, so the full bar after the verdict shows that it
    // was refilled.
    rt->RunFor(1);
    Judge(*panel, true);
    EXPECT_EQ(stream->ViewersCount(), 5);
    ASSERT_EQ(sounds->History().size(), 1u);
    EXPECT_EQ(sounds->History().back(), "oneshot audio/verdict_right.wav");
    EXPECT_EQ(panel->_progressBar->Value(), 1.0f);
    EXPECT_FLOAT_EQ(panel->MessageAliveSeconds(), 4.95f);

    // The wrong verdict takes away the five viewers that the right one brought, hence 0 below.
    Judge(*panel, false);
    EXPECT_EQ(stream->ViewersCount(), 0);
    EXPECT_EQ(sounds->History().back(), "oneshot audio/verdict_wrong.wav");
    EXPECT_EQ(chat->Messages().size(), 2u);
    EXPECT_EQ(panel->_text->text, panel->CurrentMessage()->Text());
}

TEST_F(StreamTest, LikingANegativeMessageMarksItMinusInThePositiveColour) {
    Build(20);
    Go();
    stream->StartStream();
    while (panel->CurrentMessage()->Type() != MessageType::Negative) Judge(*panel, true);
    const double before = stream->ViewersCount();
    const Message m = *panel->CurrentMessage();
    panel->Like();
    const std::string pos = Extensions::ColorHex(chat->_positive), neg = Extensions::ColorHex(chat->_negative);
    EXPECT_EQ(chat->Messages().back(), "<b>" + m.Username() + ":</b> <color=#" + pos + ">\u25B2 " + m.Text() +
                                           "</color> <color=#" + neg + ">(-)</color> \n");
    // If the very first message was negative, no verdict came before it and the count is still 0,
    // from which a loss cannot be told. The check then asks only that no viewer was gained;
    // otherwise the count must have fallen.
    EXPECT_LT(stream->ViewersCount(), before == 0 ? 1 : before);
}

TEST_F(StreamTest, VerdictsBeforeTheFirstStreamDoNothing) {
    Build();
    Go();
    // No stream has started, so there is no current message, and both verdicts have to cope with
    // that.
    panel->Like();
    panel->Dislike();
    rt->RunFor(1);
    EXPECT_TRUE(chat->Messages().empty());
    EXPECT_FALSE(panel->CurrentMessage().has_value());
    EXPECT_TRUE(sounds->History().empty());
}

TEST_F(StreamTest, TheStopEndsTheMessagesAndTheNextStartClearsTheChat) {
    Build();
    Go();
    stream->StartStream();
    rt->RunFor(61);
    const size_t lines = chat->Messages().size();
    // No message lives longer than 5 seconds, so a stream of 60 seconds writes at least 60 / 5 =
    // 12 lines, even when every message expires.
    EXPECT_GE(lines, 12u);
    const Message last = *panel->CurrentMessage();
    rt->RunFor(10);
    EXPECT_EQ(chat->Messages().size(), lines);
    EXPECT_EQ(panel->CurrentMessage()->Text(), last.Text());
    // The unchanged chat alone could hide a step that still runs without writing. No task owned by
    // the panel may be left in the scheduler.
    EXPECT_EQ(rt->Scheduler().CountOwnedBy(panel), 0u);

    stream->StartStream();
    EXPECT_TRUE(chat->Messages().empty());
    EXPECT_EQ(panel->MessageAliveSeconds(), 5.0f);
}

TEST_F(StreamTest, ASecondStartDuringAStreamKeepsOneMessageTicking) {
    Build();
    Go();
    stream->StartStream();
    rt->RunFor(2);
    stream->StartStream();
    EXPECT_EQ(rt->Scheduler().CountOwnedBy(panel), 1u);
    // The first stream had used up 20 of its 50 steps. A full 50 shows that the countdown began
    // anew: the old one would end after 30, and two tasks ticking together would need only about
    // 25.
    EXPECT_EQ(StepsUntilNextLine(*rt, *chat), 50);
    EXPECT_EQ(chat->Messages().size(), 1u);
}

TEST_F(StreamTest, ADisabledPanelHearsNoStreamAndItsTaskStops) {
    Build();
    Go();
    stream->StartStream();
    panel->Object().SetActive(false);
    EXPECT_EQ(rt->Scheduler().CountOwnedBy(panel), 0u);
    // The panel is still inactive, so this start must not give it a task again.
    stream->StartStream();
    EXPECT_EQ(rt->Scheduler().CountOwnedBy(panel), 0u);
}

TEST_F(StreamTest, ASoundsSwitchOffSilencesTheVerdicts) {
    Build();
    Go();
    Settings::Sounds().SetIsChecked(false);
    stream->StartStream();
    Judge(*panel, true);
    EXPECT_TRUE(sounds->History().empty());
    // Only the sound is left out; the verdict still writes its line.
    EXPECT_EQ(chat->Messages().size(), 1u);
}

// The chat of the stream's screen, from its prefab, in the colours it is given.
TEST_F(StreamTest, ChatLinesCarryTheVerdictsColoursAndMarks) {
    Build();
    Go();
    Stream::Chat& chat = *this->chat;
    ASSERT_EQ(chat._text.Get(), chat.Object().GetComponent<Engine::Text>()) << "the prefab shows the chat in its own text";
    chat._positive = {0, 1, 0, 1};
    // The hex digits expected below follow from 255 times each channel: 0.5 gives 80, 0.2 gives 51
    // or 33 in hex, and 1 gives FF, together 8033FF.
    chat._negative = {0.5f, 0.2f, 1, 0.3f};  // 127.5 goes to the even 128; alpha is not written
    struct Case {
        MessageType type;
        ControlChoice choice;
        std::string line;
    };
    // Colour and arrow follow the button pressed and not the message's type. A positive message
    // judged right and a negative one judged wrong were both liked, so both get the up arrow in
    // the positive colour. The mark at the end tells whether the verdict was right. An ignored
    // message is white, with neither arrow nor mark.
    const Case cases[] = {
        {MessageType::Positive, ControlChoice::Correct, "<b>Bob:</b> <color=#00FF00>\u25B2 Hi</color> <color=#00FF00>(+)</color> \n"},
        {MessageType::Negative, ControlChoice::Correct, "<b>Bob:</b> <color=#8033FF>\u25BC Hi</color> <color=#00FF00>(+)</color> \n"},
        {MessageType::Positive, ControlChoice::Failed, "<b>Bob:</b> <color=#8033FF>\u25BC Hi</color> <color=#8033FF>(-)</color> \n"},
        {MessageType::Negative, ControlChoice::Failed, "<b>Bob:</b> <color=#00FF00>\u25B2 Hi</color> <color=#8033FF>(-)</color> \n"},
        {MessageType::Positive, ControlChoice::Ignore, "<b>Bob:</b> <color=#FFFFFF>Hi</color> \n"},
        {MessageType::Negative, ControlChoice::Ignore, "<b>Bob:</b> <color=#FFFFFF>Hi</color> \n"},
    };
    std::string all;
    for (const auto& c : cases) {
        chat.SendMessage(Message("Bob", "Hi", c.type), c.choice);
        EXPECT_EQ(chat.Messages().back(), c.line);
        all += c.line;
    }
    EXPECT_EQ(chat._text->text, all);
}

TEST_F(StreamTest, TheChatShowsTheNewestFortyLinesAndKeepsThemAll) {
    Build();
    Go();
    Stream::Chat& chat = *this->chat;
    std::string lines2to41;
    for (int i = 1; i <= 41; ++i) {
        chat.SendMessage(Message("U" + std::to_string(i), "t", MessageType::Positive), ControlChoice::Ignore);
        if (i >= 2) lines2to41 += chat.Messages().back();
    }
    EXPECT_EQ(chat.Messages().size(), 41u);
    EXPECT_EQ(chat._text->text, lines2to41);
    chat.Clear();
    EXPECT_TRUE(chat.Messages().empty());
    EXPECT_EQ(chat._text->text, "");
}

TEST_F(GameTest, GeneratedMessagesComeFromTheTablesAndAreReproducibleForASeed) {
    EXPECT_EQ(Stream::StreamHelper::Usernames().size(), 31u);
    EXPECT_EQ(Stream::StreamHelper::BadMessages().size(), 29u);
    EXPECT_EQ(Stream::StreamHelper::GoodMessages().size(), 30u);
    // The table holds the same text at two places, so its entries are not unique, and removing the
    // repeat would change the size checked above.
    EXPECT_EQ(Stream::StreamHelper::BadMessages()[0], Stream::StreamHelper::BadMessages()[11]);
    EXPECT_EQ(Stream::StreamHelper::BadMessages()[1], "You call this \"content\"?");
    EXPECT_EQ(Stream::StreamHelper::Usernames().back(), "NoobXD");
    EXPECT_EQ(Stream::StreamHelper::GoodMessages().back(), "We love this");

    auto contains = [](std::span<const std::string> table, const std::string& s) {
        return std::find(table.begin(), table.end(), s) != table.end();
    };
    rt->Random().Seed(99);
    std::vector<std::string> first;
    int positives = 0;
    for (int i = 0; i < 400; ++i) {
        const Message m = Stream::StreamHelper::GenerateMessage();
        // The comparison counts as 1 or 0, so this adds up the positive messages.
        positives += m.Type() == MessageType::Positive;
        EXPECT_TRUE(contains(Stream::StreamHelper::Usernames(), m.Username()));
        EXPECT_TRUE(contains(m.Type() == MessageType::Positive ? Stream::StreamHelper::GoodMessages()
                                                                : Stream::StreamHelper::BadMessages(),
                             m.Text()));
        first.push_back(m.Username() + m.Text());
    }
    // An even chance gives about 200 of 400 with a standard deviation of 10, so the bounds lie
    // five deviations away on either side. The fixed seed keeps the count the same from run to
    // run.
    EXPECT_GT(positives, 150);
    EXPECT_LT(positives, 250);
    // The same seed must bring back the same 400 messages in the same order. The loop below
    // asserts, so it stops at the first difference instead of reporting each one after it.
    rt->Random().Seed(99);
    for (int i = 0; i < 400; ++i) {
        const Message m = Stream::StreamHelper::GenerateMessage();
        ASSERT_EQ(m.Username() + m.Text(), first[i]);
    }
}

}  // namespace
}  // namespace Velmora::Testing

// The viewer names, the message texts and the message generator.
#include "game/stream/StreamHelper.h"

#include "engine/Runtime.h"

namespace Velmora::Stream {
namespace {
// Builds random viewer messages from constant tables. GenerateMessage draws a type, a name and
// then a text from the table for that type, each through GetRandomFromArray, which takes its index
// from the current runtime's random source. Nothing here remembers earlier draws, so a name or
// text may come twice in a row.
const std::array<std::string, 31> _usernames = {
    "Spark336",   "Daddy124",  "Genie123",      "Gibby338",    "Mugsy3636",   "Diamond_D",  "Admiral_Dog", "Gentle456",
    "Grim78",     "Angel1337", "Jade649",       "Sandy-07",    "DeadInside665", "Dodo007",  "Snake1337",   "Cuddles4",
    "Rouge:D",    "SketchXD",  "Charisma97",    "Trey",        "Thief_t",     "Genius65",   "Jumper",      "Little1884",
    "Sticks24",   "Landslide45", "Ripper",      "Shark",       "Smasher",     "DarkStalker", "NoobXD",
};

// Entry 11 repeats entry 0, so that text comes twice as often.
const std::array<std::string, 29> _badMessages = {
    "You are the worst streamer!",
    "You call this \"content\"?",
    "I have never seen worse players!",
    "Just turn off the stream!",
    "It hurts me to look at this!",
    "You are the most useless streamer",
    "Somebody tell him that he can't play",
    "How to watch it?",
    "You will never be good streamer",
    "Who is watching this?",
    "The worst stream...",
    "You are the worst streamer!",
    "Why does he have followers?",
    "Delete your channel",
    "I hate you!",
    "Why this in my recommendations?",
    "You've become even worse than you were",
    "You've become even worse at playing than before",
    "You won't be able to get followers",
    "Only the dumb likes to watch it",
    "Turn off the stream already, you are not interesting to anyone",
    "Who donates to this idiot?",
    "You are the most boring streamer",
    "What is wrong with you?",
    "Why you so bad?",
    "You don't know how to play",
    "Idk why people like this",
    "You are noob",
    "I hope you'll lose this game",
};

// The size is written by hand: a 31st text fails to compile until 30 is raised, while removing one
// without lowering it leaves an empty string at the end that can be drawn.
const std::array<std::string, 30> _goodMessages = {
    "You are a very cool streamer!",
    "You are a pro in this game!",
    "I'm sure you'll be famous soon",
    "I love this content!",
    "My idol. I'm here for you!",
    "Your channel is growing so fast!",
    "You are the real streamer we deserve!",
    "You deserve more followers!",
    "I love your setup!",
    "Take a follow!",
    "WOW! I love this!",
    "Best stream!",
    "Super stream!",
    "You are very talented!",
    "Nice stream!",
    "I like the design of your channel",
    "Finally a good streamer!",
    "I'm far from the level of your playing this game",
    "You have a nice voice",
    "You are the best streamer!",
    "I love you!!",
    "Please never stop streaming, we love you",
    "I want get kids from you!!!",
    "When I have money, I will definitely send you a donation",
    "You undeservedly have so few followers",
    "Perfect!",
    "Wow, that's cool!",
    "I hope your channel will grow up",
    "I love you UWU",
    "We love this",
};

const std::array<MessageType, 2> kMessageTypes = {MessageType::Positive, MessageType::Negative};
}  // namespace

// The span views the static table without copying it, so it stays valid after the call.
std::span<const std::string> StreamHelper::Usernames() { return _usernames; }
std::span<const std::string> StreamHelper::BadMessages() { return _badMessages; }
std::span<const std::string> StreamHelper::GoodMessages() { return _goodMessages; }

// Returns a reference into the caller's table, not a copy; the table must outlive its use and hold
// at least one element.
template <class T>
const T& StreamHelper::GetRandomFromArray(std::span<const T> array) {
    // Needs an upper bound that Range leaves out: for 31 names the last valid index is 30.
    return array[static_cast<size_t>(Engine::Runtime::Current().Random().Range(0, static_cast<int>(array.size())))];
}

Message StreamHelper::GenerateMessage() {
    // Drawn first, so the unequal table lengths (30 good, 29 bad) don't tilt the balance of types.
    // The template argument is spelled out because a std::array doesn't let T be deduced through
    // std::span.
    const MessageType type = GetRandomFromArray<MessageType>(kMessageTypes);
    const std::string& username = GetRandomFromArray<std::string>(_usernames);
    // The accessors give both branches one span type; the arrays themselves differ in size and so
    // in type.
    const std::string& text =
        GetRandomFromArray<std::string>(type == MessageType::Positive ? GoodMessages() : BadMessages());
    // Name before text: both are strings, so a swap would still compile.
    return Message(username, text, type);
}

}  // namespace Velmora::Stream

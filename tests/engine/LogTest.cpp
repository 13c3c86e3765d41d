// The log file: every line stamped with the local time, and rotation at the size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Log.h"

namespace {
namespace fs = std::filesystem;

std::vector<std::string> Lines(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Log::Reset();
        dir = fs::temp_directory_path() / ("velmora-log-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        path = dir / "velmora.log";
    }
    void TearDown() override {
        Engine::Log::Reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir, path;
};

TEST_F(LogFile, EveryLineInTheFileStartsWithTheLocalTimeAndKeepsItsText) {
    Engine::Log::OpenFile(path.string());
    Engine::Log::Write("COLLECT");
    Engine::Log::Write("Data successfully saved!");
    // The writer thread puts them in the file by itself, without a Flush.
    auto lines = Lines(path);
    for (int i = 0; i < 200 && lines.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        lines = Lines(path);
    }
    ASSERT_EQ(lines.size(), 2u);
    const std::regex stamped(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, stamped)) << lines[0];
    EXPECT_EQ(m[1], "COLLECT");
    ASSERT_TRUE(std::regex_match(lines[1], m, stamped)) << lines[1];
    EXPECT_EQ(m[1], "Data successfully saved!");
    // The history keeps the lines as written, for scripts that match them.
    EXPECT_TRUE(Engine::Log::Contains("COLLECT"));
    EXPECT_EQ(Engine::Log::Recent().back(), "Data successfully saved!");
}

TEST_F(LogFile, RotatesAtTheLimitKeepingTheNewestFilesAndEveryLineWhole) {
    const size_t limit = 400;
    Engine::Log::SetFileLimit(limit, 2);
    Engine::Log::OpenFile(path.string());
    const int count = 60;  // about 34 bytes a line: several rotations
    for (int i = 0; i < count; ++i) Engine::Log::Write("line " + std::to_string(i));
    Engine::Log::Flush();

    EXPECT_TRUE(fs::exists(path.string() + ".1"));
    EXPECT_TRUE(fs::exists(path.string() + ".2"));
    EXPECT_FALSE(fs::exists(path.string() + ".3"));
    // Oldest file first: the lines follow on without a gap and end with the newest.
    std::vector<std::string> texts;
    for (const std::string& name : {path.string() + ".2", path.string() + ".1", path.string()}) {
        EXPECT_LE(fs::file_size(name), limit) << name;
        for (const auto& l : Lines(name)) texts.push_back(l.substr(24));
    }
    ASSERT_FALSE(texts.empty());
    ASSERT_LT(texts.size(), static_cast<size_t>(count));  // the oldest file was dropped
    const int first = std::stoi(texts.front().substr(5));
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], "line " + std::to_string(first + static_cast<int>(i)));
    EXPECT_EQ(texts.back(), "line " + std::to_string(count - 1));
}

TEST_F(LogFile, AFileLeftOverTheLimitIsRotatedWhenOpenedAndAppendedToOtherwise) {
    std::ofstream(path) << std::string(500, 'x') << "\n";
    Engine::Log::SetFileLimit(400, 3);
    Engine::Log::OpenFile(path.string());
    Engine::Log::Write("fresh");
    Engine::Log::Flush();
    ASSERT_EQ(Lines(path).size(), 1u);
    EXPECT_EQ(Lines(path)[0].substr(24), "fresh");
    EXPECT_EQ(Lines(path.string() + ".1")[0], std::string(500, 'x'));

    // Under the limit, a new run goes on in the same file.
    Engine::Log::OpenFile(path.string());
    Engine::Log::Write("second run");
    Engine::Log::Flush();
    ASSERT_EQ(Lines(path).size(), 2u);
    EXPECT_EQ(Lines(path)[1].substr(24), "second run");
}

// Only a regular file is appended to: a link is neither followed nor replaced, and the run goes
// on without a log file, saying why. (A FIFO, which would hold the start, is tried through the
// program itself in tests/e2e/HostileFilesTest.cpp, where a hang cannot hold the suite.)
TEST_F(LogFile, ALinkOrADirectoryInPlaceOfTheFileIsNeverWrittenThrough) {
    const fs::path victim = dir / "victim.txt";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a link to another file", [&] { fs::create_symlink(victim, path); }, "is a symbolic link"},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", path); }, "is a symbolic link"},
        {"a dangling link", [&] { fs::create_symlink(dir / "nowhere", path); }, "is a symbolic link"},
        {"a directory", [&] { fs::create_directories(path); }, "is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::Log::Reset();
        fs::remove_all(path);
        std::ofstream(victim) << "the player's own file\n";
        c.make();
        const auto before = fs::symlink_status(path).type();
        Engine::Log::OpenFile(path.string());
        Engine::Log::Write("a line for the log");
        Engine::Log::Flush();
        EXPECT_EQ(Lines(victim), std::vector<std::string>{"the player's own file"});
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
        EXPECT_EQ(fs::symlink_status(path).type(), before);
        EXPECT_TRUE(Engine::Log::Contains("The log file " + path.string() + " " + c.reason + "; this run keeps no log file"));
        EXPECT_TRUE(Engine::Log::Contains("a line for the log"));  // the history still has every line
    }
}

// Rotation renames and removes the names themselves: files that the numbered names link to are
// left as they are, and the log goes on in a regular file of its own.
TEST_F(LogFile, RotationNeverWritesThroughLinksAtTheNumberedNames) {
    const fs::path victim1 = dir / "victim1.txt", victim3 = dir / "victim3.txt";
    std::ofstream(victim1) << "one\n";
    std::ofstream(victim3) << "three\n";
    fs::create_symlink(victim1, path.string() + ".1");
    fs::create_symlink(victim3, path.string() + ".3");
    Engine::Log::SetFileLimit(200, 3);
    Engine::Log::OpenFile(path.string());
    for (int i = 0; i < 40; ++i) Engine::Log::Write("line " + std::to_string(i));
    Engine::Log::Flush();
    EXPECT_EQ(Lines(victim1), std::vector<std::string>{"one"});
    EXPECT_EQ(Lines(victim3), std::vector<std::string>{"three"});
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    ASSERT_FALSE(Lines(path).empty());
    EXPECT_EQ(Lines(path).back().substr(24), "line 39");
}

}  // namespace

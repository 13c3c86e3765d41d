// The log file: every line stamped with the local time, and rotation at the size limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

}  // namespace

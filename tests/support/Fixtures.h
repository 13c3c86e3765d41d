// Shared test fixtures: a fresh runtime with a manual clock, user files in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Session.h"
#include "engine/Engine.h"

namespace VelmoraTest {

// A temporary directory removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        _path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    const std::string& Path() const { return _path; }
    std::string File(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// A runtime driving an empty scene; user files go to a temporary directory.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() {
        Engine::StaticResets::ResetAll();
        Engine::UserDirs::SetRoot(dir.Path());
        auto manual = std::make_unique<Engine::ManualClock>(Engine::DateTime(2026, 1, 15, 12, 0, 0));
        clock = manual.get();
        rt = std::make_unique<Engine::Runtime>(std::move(manual));
        Velmora::App::Lifecycle::UseComponentOrder(*rt);  // the game's component order, as a session has it
        scene = &rt->NewScene("Test");
    }
    ~EngineTest() override {
        rt.reset();
        Engine::StaticResets::ResetAll();
    }
    // Makes the scene live (Awake/OnEnable) after the test has built it.
    void Activate() { rt->Activate(*scene); }
    void Frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) rt->Frame(dt);
    }

    TempDir dir;
    Engine::ManualClock* clock = nullptr;
    std::unique_ptr<Engine::Runtime> rt;
    Engine::Scene* scene = nullptr;
};

}  // namespace VelmoraTest

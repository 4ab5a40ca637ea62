// A fixture for the tests that write, append to and follow a log: a folder of
// the test's own, removed afterwards, with the log "pass.log" in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testlog {

class LogFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("quorvat-" + std::string(info->test_suite_name()) + "-" +
               std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path = (dir / "pass.log").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    void append(const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::app) << text;
    }

    std::filesystem::path dir;
    std::string path;
};

}  // namespace testlog

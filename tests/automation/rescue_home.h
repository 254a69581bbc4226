#pragma once
// The tests of a program that may rescue flights never write into the home
// folder of whoever runs them: for the whole program XDG_DATA_HOME points at
// a folder of its own, removed at the end. Tests that look at rescued files
// name their rescue folders explicitly; this only catches the others.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kx::automation_test {

class RescueHome final : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kx-rescue-home-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    folder_ = tmpl;
    ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

 private:
  std::string folder_;
};

inline ::testing::Environment* const kRescueHome = ::testing::AddGlobalTestEnvironment(new RescueHome);

}  // namespace kx::automation_test

// Runs a test inside a fresh temporary working directory, so ./Vaultlens.ini lands there.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ScopedWorkDir {
 public:
  ScopedWorkDir() : old_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl_prefs_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  ~ScopedWorkDir() {
    std::filesystem::current_path(old_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }

  void WriteSettings(const std::string& text) const {
    std::ofstream(dir_ / "Vaultlens.ini") << text;
  }
  std::string ReadSettings() const {
    std::ifstream in(dir_ / "Vaultlens.ini");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool SettingsExist() const { return std::filesystem::exists(dir_ / "Vaultlens.ini"); }

 private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a test inside a fresh temporary working directory, with $XDG_CONFIG_HOME pointing into
// it, so the settings file (config/vaultlens/Vaultlens.ini) is the test's own.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

class ScopedWorkDir {
 public:
  ScopedWorkDir() : old_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl_prefs_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    std::filesystem::current_path(dir_);
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = config;
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  ~ScopedWorkDir() {
    if (oldConfig_) {
      setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::current_path(old_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path SettingsPath() const {
    return dir_ / "config" / "vaultlens" / "Vaultlens.ini";
  }

  void WriteSettings(const std::string& text) const {
    std::filesystem::create_directories(SettingsPath().parent_path());
    std::ofstream(SettingsPath()) << text;
  }
  std::string ReadSettings() const {
    std::ifstream in(SettingsPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool SettingsExist() const { return std::filesystem::exists(SettingsPath()); }

 private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
  std::optional<std::string> oldConfig_;
};

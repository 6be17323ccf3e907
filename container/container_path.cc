// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/container_path.h"

std::string WithoutTrailingSlashes(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  return end == std::string::npos ? (path.empty() ? path : "/") : path.substr(0, end + 1);
}

std::string AsFolderPath(const std::string& path) {
  const std::string stripped = WithoutTrailingSlashes(path);
  return stripped == "/" ? stripped : stripped + "/";
}

// SPDX-License-Identifier: GPL-3.0-or-later
// "/"-separated paths as text: the container's own paths, and host paths where only their
// slashes matter.
#pragma once
#include <string>

// "/a/b/" and "/a/b" give "/a/b"; "/" and "//" give "/"; "" stays "".
std::string WithoutTrailingSlashes(const std::string& path);

// The path as a folder to append names to: exactly one trailing "/" ("/a//" gives "/a/"; "/"
// and "" give "/").
std::string AsFolderPath(const std::string& path);

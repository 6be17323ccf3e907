// SPDX-License-Identifier: GPL-3.0-or-later
// Build step: writes the man page from its template, with the OPTIONS section made from the
// option table. Usage: vl_man_page TEMPLATE OUTPUT. The template's line "@OPTIONS@" is replaced.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/option_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: vl_man_page TEMPLATE OUTPUT\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream page;
  bool replaced = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "@OPTIONS@") {
      page << ManPageOptions();
      replaced = true;
    } else {
      page << line << '\n';
    }
  }
  if (!in.eof() || !replaced) {
    std::fprintf(stderr, "vl_man_page: %s: no readable template with an @OPTIONS@ line\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::trunc);
  out << page.str();
  out.close();
  if (!out) {
    std::fprintf(stderr, "vl_man_page: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Build step: writes what is made from the command and option tables.
//   vl_cli_docs man TEMPLATE OUTPUT   the man page; the template's line "@OPTIONS@" becomes the
//                                     OPTIONS section
//   vl_cli_docs bash OUTPUT           the bash completion script
//   vl_cli_docs zsh OUTPUT            the zsh completion function
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/completion.h"
#include "cli/option_table.h"

namespace {

bool Write(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  std::fprintf(stderr, "vl_cli_docs: cannot write %s\n", path);
  return false;
}

int ManPage(const char* templatePath, const char* output) {
  std::ifstream in(templatePath);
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
    std::fprintf(stderr, "vl_cli_docs: %s: no readable template with an @OPTIONS@ line\n",
                 templatePath);
    return 1;
  }
  return Write(output, page.str()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "man" && argc == 4) return ManPage(argv[2], argv[3]);
  if (mode == "bash" && argc == 3) return Write(argv[2], BashCompletion()) ? 0 : 1;
  if (mode == "zsh" && argc == 3) return Write(argv[2], ZshCompletion()) ? 0 : 1;
  std::fputs("usage: vl_cli_docs man TEMPLATE OUTPUT | bash OUTPUT | zsh OUTPUT\n", stderr);
  return 2;
}

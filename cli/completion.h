// SPDX-License-Identifier: GPL-3.0-or-later
// Shell completion for vaultlens-cli, made from the command and option tables: commands, each
// command's options, the fixed values of options that have them, files elsewhere.
#pragma once
#include <string>

// A bash completion script (for bash-completion's completions folder).
std::string BashCompletion();

// A zsh completion function (for a folder on $fpath, as the file _vaultlens-cli).
std::string ZshCompletion();

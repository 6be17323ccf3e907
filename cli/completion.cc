// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/completion.h"

#include <string>

#include "cli/command_table.h"
#include "cli/option_table.h"
#include "volume/header_kdf.h"

namespace {

// The words an option's value is completed from, separated by spaces; "" for files, "-" for
// nothing (a number).
std::string ValueWords(const OptionSpec& option) {
  // The value must not be null, since a std::string cannot be built from a null pointer; both
  // script builders skip options without a value before they call this.
  const std::string value = option.value;
  // A value spelled "a|b|c" becomes "a b c", the form that both compgen -W and compadd take as
  // separate words.
  if (value.find('|') != std::string::npos) {
    std::string words = value;
    for (char& c : words)
      if (c == '|') c = ' ';
    return words;
  }
  if (value == "N" || value == "N[KMG]") return "-";
  // The names come from the key derivation table, so a PRF added there is completed without a
  // change here.
  if (value == "NAME") {
    std::string words;
    for (const HeaderKdfInfo& kdf : kHeaderKdfs) words += std::string(words.empty() ? "" : " ") + kdf.name;
    return words;
  }
  // Any other spelling ends here and is completed as a file name, so a new kind of value that is
  // not a file needs a case above.
  return "";
}

// Names are joined by blanks and split again by the shell, so a command name must not contain one.
std::string CommandNames() {
  std::string names;
  for (const CommandSpec& command : CommandTable())
    names += std::string(names.empty() ? "" : " ") + command.name;
  return names;
}

// The options `command` takes, separated by spaces.
std::string CommandOptions(const CommandSpec& command) {
  // Starting with --help keeps the list from being empty and lets each further name simply add its
  // own leading blank.
  std::string names = "--help";
  for (const OptionSpec& option : OptionTable())
    if (CommandTakesOption(command, option)) names += std::string(" ") + option.name;
  return names;
}

// The bars make the result a shell case pattern that matches any option with a separate value. At
// least one such option must exist, or the generated branch would have no pattern.
std::string ValuedOptions() {
  std::string names;
  for (const OptionSpec& option : OptionTable())
    if (option.value != nullptr) names += std::string(names.empty() ? "" : "|") + option.name;
  return names;
}

}  // namespace

// The generated function first looks for the command, starting at word 1 because word 0 is the
// program, and jumps over the word after a valued option so that it is not taken for the command.
// It then tries in turn: the value of the preceding option, the command name, the command's
// options, and files. Each earlier step returns, so their order decides what is offered.
std::string BashCompletion() {
  std::string script =
      "# bash completion for vaultlens-cli, made from its command and option tables.\n"
      "_vaultlens_cli() {\n"
      "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "  local command=\"\" i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case \"${COMP_WORDS[i]}\" in\n"
      "      " + ValuedOptions() + ") ((i++)) ;;\n"
      "      -*) ;;\n"
      "      *) command=\"${COMP_WORDS[i]}\"; break ;;\n"
      "    esac\n"
      "  done\n"
      "  case \"$prev\" in\n";
  for (const OptionSpec& option : OptionTable()) {
    if (option.value == nullptr) continue;
    const std::string words = ValueWords(option);
    script += std::string("    ") + option.name + ") ";
    // The "-" test must come before the word list, or a dash would be offered as a completion. For
    // a number the reply is emptied and nothing is suggested.
    if (words == "-")
      script += "COMPREPLY=(); return ;;\n";
    else if (words.empty())
      script += "COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    else
      script += "COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\")); return ;;\n";
  }
  script +=
      "  esac\n"
      "  if [[ -z $command ]]; then\n"
      "    if [[ $cur == -* ]]; then\n"
      "      COMPREPLY=($(compgen -W \"--help --version\" -- \"$cur\"))\n"
      "    else\n"
      "      COMPREPLY=($(compgen -W \"" + CommandNames() + "\" -- \"$cur\"))\n"
      "    fi\n"
      "    return\n"
      "  fi\n"
      "  if [[ $cur == -* ]]; then\n"
      "    local options=\"\"\n"
      "    case \"$command\" in\n";
  // One case branch per command; a command word that matches none leaves `options` empty, so
  // nothing is offered.
  for (const CommandSpec& command : CommandTable())
    script += std::string("      ") + command.name + ") options=\"" + CommandOptions(command) +
              "\" ;;\n";
  script +=
      "    esac\n"
      "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "}\n"
      "complete -o filenames -F _vaultlens_cli vaultlens-cli\n";
  return script;
}

// Follows the same steps as the bash script, but adds matches directly with compadd and _files
// instead of filling a reply array. The search starts at 2 because zsh counts words from 1 and the
// first is the program.
std::string ZshCompletion() {
  std::string script =
      "#compdef vaultlens-cli\n"
      "# zsh completion for vaultlens-cli, made from its command and option tables.\n"
      "local command=\"\" i\n"
      "for ((i = 2; i < CURRENT; i++)); do\n"
      "  case \"${words[i]}\" in\n"
      "    " + ValuedOptions() + ") ((i++)) ;;\n"
      "    -*) ;;\n"
      "    *) command=\"${words[i]}\"; break ;;\n"
      "  esac\n"
      "done\n"
      "case \"${words[CURRENT-1]}\" in\n";
  for (const OptionSpec& option : OptionTable()) {
    if (option.value == nullptr) continue;
    const std::string words = ValueWords(option);
    script += std::string("  ") + option.name + ") ";
    // The non-zero status tells zsh that no match was added.
    if (words == "-")
      script += "return 1 ;;\n";
    else if (words.empty())
      script += "_files; return ;;\n";
    else
      script += "compadd -- " + words + "; return ;;\n";
  }
  script +=
      "esac\n"
      "if [[ -z $command ]]; then\n"
      "  if [[ ${words[CURRENT]} == -* ]]; then compadd -- --help --version; "
      "else compadd -- " + CommandNames() + "; fi\n"
      "  return\n"
      "fi\n"
      "if [[ ${words[CURRENT]} == -* ]]; then\n"
      "  case \"$command\" in\n";
  // The "--" ends compadd's own options; without it, --help and the names after it would be read
  // as flags to compadd rather than as matches.
  for (const CommandSpec& command : CommandTable())
    script += std::string("    ") + command.name + ") compadd -- " + CommandOptions(command) +
              " ;;\n";
  script +=
      "  esac\n"
      "  return\n"
      "fi\n"
      "_files\n";
  return script;
}

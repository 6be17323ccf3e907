// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of vaultlens-cli (registered in command_table.cc). Each returns an exit status
// (command_line.h).
#pragma once
#include "cli/command_line.h"

// Declares the command functions with the one signature that the `run` pointer of CommandSpec
// requires, so the table can hold them side by side. A new command needs a declaration here and a
// row in kCommands, which is what makes its name known.
int RunInfo(const CommandLine& line);
int RunList(const CommandLine& line);
int RunFind(const CommandLine& line);
int RunCat(const CommandLine& line);
int RunGet(const CommandLine& line);
int RunPut(const CommandLine& line);
int RunRemove(const CommandLine& line);
int RunMove(const CommandLine& line);
int RunMakeFolder(const CommandLine& line);
int RunDecrypt(const CommandLine& line);
int RunEncrypt(const CommandLine& line);
int RunMount(const CommandLine& line);
int RunUnmount(const CommandLine& line);
int RunCreate(const CommandLine& line);
int RunCheck(const CommandLine& line);
int RunChangePassword(const CommandLine& line);
int RunHeaderBackup(const CommandLine& line);
int RunHeaderRestore(const CommandLine& line);

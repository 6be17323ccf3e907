// SPDX-License-Identifier: GPL-3.0-or-later
// The FUSE operations of a mount: the open container's file system as a folder.
#pragma once
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <sys/types.h>

#include <map>
#include <string>

#include "mount/mounted_files.h"

struct Container;
class EngineLock;
class KernelNotices;
class FolderChanges;
class ReadAhead;
class WriteBehind;

// What the operations work on; fuse_new's private data.
struct MountSession {
  Container* container = nullptr;
  MountedFiles* files = nullptr;
  // Held by every operation (mount/folder_mount.h); null: nothing else uses the engine.
  EngineLock* lock = nullptr;
  // Makes writes after they are answered (mount/write_behind.h); null: writes are made
  // before. Needs `lock`.
  WriteBehind* writeBehind = nullptr;
  // Reads the next piece of a file read in order (mount/read_ahead.h); null: none is read
  // ahead. Needs `lock`.
  ReadAhead* readAhead = nullptr;
  // Notes every path the kernel is given an answer for (mount/kernel_notices.h); null: none
  // (the entry and attribute timeouts must then stay short).
  KernelNotices* notices = nullptr;
  // Told of every folder an operation changed (mount/folder_changes.h); null: nobody listens.
  FolderChanges* changes = nullptr;
  // The loop's receive buffer of the request being served and the bytes received into it.
  const char* request = nullptr;
  size_t requestSize = 0;
  // Files deleted while open, by the hidden name the FUSE library gave each (see Hide in
  // fuse_operations.cc); the names live here only, never on the volume. Used by operations,
  // under the lock.
  std::map<std::string, MountedNode*> hidden;
  bool readOnly = false;
  int openFiles = 0;  // handles the mount has open, for the front end's changes to check
  uid_t uid = 0;
  gid_t gid = 0;
};

// How long the kernel may answer look-ups and attributes from what it was told, in seconds.
// Changes made through the mount reach the kernel with their requests, and those the front end
// makes outside them are sent to it (mount/kernel_notices.h). Names found missing are not kept:
// a name the front end adds is seen at once.
constexpr double kKernelCacheSeconds = 60;
// How much longer than that a note of what the kernel was told is kept (the kernel counts from
// the reply, which leaves after the note).
constexpr double kKernelCacheMarginSeconds = 5;

// The operation table. Every operation runs on the single-threaded loop, holding the session's
// lock for its whole run; a write may leave its hold to the write-behind worker, which makes the
// write and then releases the lock, and a read to the read-ahead worker, likewise. A read that
// the read-ahead's pieces hold is answered from them without the lock.
const fuse_operations* MountOperations();

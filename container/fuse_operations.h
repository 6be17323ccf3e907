// The FUSE operations of a mount: the open container's file system as a folder.
#pragma once
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <sys/types.h>

#include "container/mounted_files.h"

struct Container;

// What the operations work on; fuse_new's private data.
struct MountSession {
  Container* container = nullptr;
  MountedFiles* files = nullptr;
  bool readOnly = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The operation table. Every operation runs on the single-threaded loop.
const fuse_operations* MountOperations();

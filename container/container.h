// One open container: the unlocked volume, its container file and the mounted FAT file system.
// The window and the command line reach a container only through this layer.
#pragma once
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct FatPartition;
class SectorDevice;

// Pages of the sector cache the file system is mounted with. bench/cache_pages_bench: importing
// 600 small files into one folder took 3.9 s with 8 pages, 1.2 s with 32, and more again with 64
// and above (every fetch scans the page slots).
constexpr uint32_t kContainerCachePages = 32;

// The record of the open container. At most one is open per process: the unlocked volume and the
// engine's current partition are process-wide. Destroying the record closes it.
struct Container {
  wxString errorText;                    // the last failure's complete, translated message
  int fileHandle = -1;                   // the container file, or -1
  FatPartition* partition = nullptr;     // the mounted file system, or null
  std::unique_ptr<SectorDevice> device;  // decrypting sector device over fileHandle

  Container();
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
};

// Opens the container at `path` with the zero-terminated UTF-8 password. 1 when open, -1 with
// errorText set and nothing left open (no file, no unlocked volume, no partition).
int OpenContainer(Container& container, const std::string& path, const char* password);

// Unmounts (flushing and syncing), releases the unlocked volume and closes the file. Safe on a
// record that never opened or was closed already; errorText is kept. false when pending
// changes could not be written back.
bool CloseContainer(Container& container);

// Size figures of the mounted file system; 0 without a partition.
double TotalMegabytes(const Container& container);
double UsedMegabytes(const Container& container);
double FreeMegabytes(const Container& container);
uint64_t FreeBytes(const Container& container);

// Unmounts and mounts again on the same file, so the free-cluster count is recounted. Returns the
// new partition, or null (also when there was none to begin with); the container then stays
// without a partition and every primitive fails with the engine's "Partition not open".
FatPartition* RemountContainer(Container& container);

// What the window's usage fields show after a change: the figures of a fresh mount, or nothing
// when the file system could not be mounted again.
struct UsageFigures {
  double usedMegabytes;
  double freeMegabytes;
};
std::optional<UsageFigures> RefreshUsageFigures(Container& container);

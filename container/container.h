// SPDX-License-Identifier: GPL-3.0-or-later
// One open container: the unlocked volume, its container file and the mounted FAT file system.
// The window and the command line reach a container only through this layer.
//
// Results: a function of this layer that can fail returns [[nodiscard]] bool, true on success;
// on false the record's errorText holds the complete, translated message. (Functions without a
// record say where their message goes; listings that tell "missing" from "failed" return
// FolderRead.) Functions that cannot fail return nothing.
#pragma once
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/engine_lock.h"
#include "fs/file_system.h"
#include "platform/secure_buffer.h"
#include "platform/unique_fd.h"
#include "volume/keyfile_pool.h"
#include "volume/volume_format.h"

class SectorDevice;
class CryptoContextHolder;
struct CryptoContext;
struct XtsVolumeKeys;

// Pages of the sector cache the FAT file system is mounted with. bench/cache_pages_bench: importing
// 600 small files into one folder took 3.9 s with 8 pages, 1.2 s with 32, and more again with 64
// and above (every fetch scans the page slots).
constexpr uint32_t kContainerCachePages = 32;

// The record of the open container. It owns the unlocked volume (the crypto context its device
// works with) and the file system mounted on it, so records share nothing: several may be open
// in one process. Destroying the record closes it.
//
// While it is open the record holds a lock on the container file: an exclusive one when open for
// changes, a shared one when open read-only. Another program (or another record) that wants a
// conflicting lock is turned away before it reads or writes anything.
struct Container {
  wxString errorText;                 // the last failure's complete, translated message
  std::string path;                   // the container file as given to OpenContainer
  UniqueFd file;                      // the container file, or none
  // The unlocked volume, or null; declared before the device, which works with it, so that it
  // outlives the device.
  std::unique_ptr<CryptoContextHolder> volumeKeys;  // an LRW-generation volume
  std::unique_ptr<XtsVolumeKeys> xtsKeys;            // an XTS-era volume (TrueCrypt 5 on, VeraCrypt)
  std::unique_ptr<SectorDevice> device;  // decrypting sector device over `file`
  // The file system mounted on the device, or null; declared after the device, which it uses.
  std::unique_ptr<FileSystem> fileSystem;
  // One writer at a time on the file system: every primitive of this layer holds it for its run,
  // and a folder mount's loop for each operation (container/engine_lock.h).
  std::shared_ptr<EngineLock> engineLock = std::make_shared<EngineLock>();
  // Every change is refused and nothing is ever written: asked for, or found necessary at open.
  bool readOnly = false;
  // What the front end should show after the open: why it made the container read-only by itself
  // (the file cannot be written, or the volume does not fit in it), that the keyfiles were
  // combined by the earlier rule, or which names left by an interrupted rename an open for
  // changes removed; empty otherwise.
  wxString notice;
  // The keyfiles were combined with the password by the rule of earlier versions of this program
  // (volume/keyfile_pool.h): the original programs cannot open the container. `notice` says so.
  bool earlierKeyfileRule = false;
  uint64_t failedReadsAtOpen = 0;  // failed sector reads of the open itself (see FailedReads)
  // After an open that found no header: the estimated seconds of one Argon2id trial when those
  // were left out for their cost (see OpenOptions::allowSlowArgon2), else 0.
  double skippedArgon2Seconds = 0;
  // Hidden-volume protection (container/hidden_protection.h) is active.
  bool hiddenProtected = false;
  // System encryption (a drive whose header lies in its first track): the partition open, of
  // how many the drive's table lists; systemDrive false for every other container.
  bool systemDrive = false;
  std::string partitionScheme;  // "MBR" or "GPT"
  int partitionCount = 0;
  int partitionNumber = 0;      // as the table numbers it (1 on)
  uint64_t partitionFirstSector = 0;
  uint64_t partitionSectors = 0;
  bool partitionEncrypted = false;  // inside the encrypted area (false: stored in the clear)

  Container();
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
};

// The largest PIM taken: VeraCrypt's iteration count for it (15000 + 1000 x PIM) still fits a
// signed 32-bit number.
constexpr int kMaxPim = 2147468;

// A partition of a system-encrypted drive, as the open offers it for choosing.
struct DrivePartitionChoice {
  int number = 0;  // as the table numbers it
  uint64_t firstSector = 0;
  uint64_t sectorCount = 0;
  bool encrypted = false;  // inside the encrypted area
  std::string name;        // a GPT entry's name, else empty
};
// "Partition 2 (sector 133120, 64.0 MiB, not encrypted) "Data"", for lists and messages.
wxString DescribePartitionChoice(const DrivePartitionChoice& choice);

struct OpenOptions {
  // Open the file for reading only, under a shared lock; every change is refused.
  bool readOnly = false;
  // Only this generation is tried; every one when unset (the LRW generation first, then
  // TrueCrypt 5-7 and VeraCrypt).
  std::optional<VolumeFormat> format;
  // Only this PRF ("sha512", "ripemd160", ... as volume/header_kdf.h names them) is tried on the
  // XTS-era headers; the LRW generation is then skipped unless `format` asks for it.
  std::string prf;
  int pim = 0;                        // VeraCrypt's PIM; 0 for the default cost
  std::vector<std::string> keyfiles;  // files, or folders meaning every file in them
  bool backupHeader = false;          // open with the backup headers at the end of the file
  // Called while the XTS-era headers are tried: derivations done of total.
  std::function<void(int done, int total)> progress;
  // Only the system-encryption header in the first track is tried. Without it that header is
  // tried when the file starts with a partition table and no other header opened.
  bool system = false;
  // The partition of a system-encrypted drive to open, as its table numbers it; 0 = the only
  // one, or the one `choosePartition` returns when there are several.
  int partition = 0;
  // Asked when the drive has several partitions and `partition` is 0: the number of the one to
  // open, or 0 to give up (the open then fails with "No partition was chosen.").
  std::function<int(const std::vector<DrivePartitionChoice>& choices)> choosePartition;
  // Argon2id trials estimated above a minute each (a high PIM) are made when `prf` names
  // Argon2id, or when this (called on the trials' thread with the estimate of one, once every
  // other trial found nothing) says yes. Without it they are left out and the error says so.
  std::function<bool(double seconds)> allowSlowArgon2;
};

// The password with the keyfiles of `options` applied by `rule`, in *combined. false with *error
// set when a keyfile cannot be read or is empty.
[[nodiscard]] bool CombinePassword(const char* password, const OpenOptions& options,
                                   SecureBuffer* combined, wxString* error,
                                   KeyfileRule rule = KeyfileRule::kStandard);

// What the notice of a container opened by the earlier keyfile rule says.
wxString EarlierKeyfileRuleText();

// Where the open volume's sector 0 lies in the file; 0 when none is open.
uint64_t VolumeDataOffset(const Container& container);
// Whether the open volume is a hidden one.
bool IsHiddenVolume(const Container& container);

// Opens the container at `path` with the zero-terminated UTF-8 password. true when open; false
// with errorText set and nothing left open (no file, no unlocked volume, no partition).
//
// An open for changes falls back to read-only, with `notice` set, when the file may only be read
// (permissions, a read-only file system) and when the volume's file system reaches past the room
// the container gives it (an incomplete copy, or a boot sector claiming more sectors than
// there are): its end, or for a standard volume the hidden-header area at the end of the file.
// Reads past the file's end fail; writes never go past the file system's last sector.
//
// With keyfiles and a non-empty password the headers are tried with the standard keyfile rule,
// and then, when none opened, with the rule of earlier versions of this program
// (earlierKeyfileRule and `notice` set when that one opened).
[[nodiscard]] bool OpenContainer(Container& container, const std::string& path,
                                 const char* password, const OpenOptions& options);
[[nodiscard]] bool OpenContainer(Container& container, const std::string& path,
                                 const char* password);

// true when the container may be changed; false, with errorText "The container is open
// read-only.", when it is read-only: every primitive and workflow that changes the container
// asks this first.
[[nodiscard]] bool CheckWritable(Container& container);

// Sector reads of the container that failed since it was opened (the reads of the open itself
// not counted). A listing or an export that ends with more of them than it began with did not
// see everything, even where the engine took a failed read for the end of a folder.
uint64_t FailedReads(const Container& container);

// Unmounts (flushing and syncing), releases the unlocked volume and closes the file. Safe on a
// record that never opened or was closed already; errorText is kept. true when everything
// reached the file; false when pending changes could not be written back (errorText is not
// touched: the caller says what was lost).
[[nodiscard]] bool CloseContainer(Container& container);

// Size figures of the mounted file system, from its live free count (a protected hidden
// volume's area not counted as free); 0 without one.
double TotalMegabytes(const Container& container);
double UsedMegabytes(const Container& container);
double FreeMegabytes(const Container& container);
uint64_t FreeBytes(const Container& container);

// What the window's usage fields show after a change; nothing without a file system.
struct UsageFigures {
  double usedMegabytes;
  double freeMegabytes;
};
std::optional<UsageFigures> RefreshUsageFigures(const Container& container);

// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/ext_file_system.h"

#include <errno.h>
extern "C" {
#include <et/com_err.h>
}
#include <ext2fs/ext2_fs.h>
#include <ext2fs/ext2fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "fs/ext_io_manager.h"
#include "fs/protected_range_device.h"

namespace {

// Superblock place and magic (the superblock starts 1024 bytes into the volume).
constexpr uint64_t kSuperblockOffset = 1024;
// Counted from the superblock's start, so the two bytes sit at 1024 + 56 = 1080 and 1081 of the
// volume.
constexpr size_t kMagicOffset = 56;  // within the superblock, little-endian 16 bits
constexpr uint16_t kExtMagic = 0xEF53;
// Counts bytes, not letters: a name of two-byte UTF-8 letters meets the limit after 127 of them.
constexpr size_t kLongestName = 255;  // bytes
// Fields past the old 128-byte inode, counted by i_extra_isize: the nanosecond words of the
// change, write and access times end at 16, the creation time at 24.
constexpr uint16_t kExtraWithTimes = 16;
// Compared with >= against i_extra_isize: an inode that says 16 has the three time words but no
// creation time, one that says 32 has both.
constexpr uint16_t kExtraWithCreation = 24;

// --- The I/O manager: libext2fs's device calls onto the ProtectedRangeDevice -------------------

struct Channel {
  // Borrowed, not owned: IoClose() leaves the device alone, so it has to live until the library
  // has closed the channel.
  ProtectedRangeDevice* device = nullptr;
};

// Valid just for channels built by IoOpen(), which puts a Channel into private_data; the cast has
// no check of its own.
ProtectedRangeDevice* DeviceOf(io_channel channel) {
  return static_cast<Channel*>(channel->private_data)->device;
}

// The device answers 0 or a negative errno. Turning the sign gives a small positive errcode_t,
// which ErrnoOf() later knows from the library's own codes: -5 becomes 5 and comes out as EIO.
errcode_t IoStatus(int rc) { return rc == 0 ? 0 : static_cast<errcode_t>(-rc); }

// Declared ahead because the manager table needs this function's address and its body needs the
// table's.
errcode_t IoOpen(const char* name, int flags, io_channel* result);

// A channel can be shared, so the parts go when the last reference is dropped. Name and channel
// came from the library's allocator and return to it; the Channel came from new and needs delete.
errcode_t IoClose(io_channel channel) {
  if (--channel->refcount > 0) return 0;
  delete static_cast<Channel*>(channel->private_data);
  ext2fs_free_mem(&channel->name);
  ext2fs_free_mem(&channel);
  return 0;
}

// From here on block numbers count in the new unit. Nothing is cached in the channel, so there is
// nothing to write out before the change.
errcode_t IoSetBlockSize(io_channel channel, int blockSize) {
  channel->block_size = blockSize;
  return 0;
}

// count > 0: blocks of the channel's size; count < 0: -count bytes.
size_t TransferBytes(io_channel channel, int count) {
  // Widened to 64 bits before the sign is turned, since the lowest int has no positive twin. With
  // 4096-byte blocks a count of 3 means 12288 bytes, while -1024 means 1024 bytes whatever the
  // block size.
  return count < 0 ? static_cast<size_t>(-static_cast<int64_t>(count))
                   : static_cast<size_t>(count) * channel->block_size;
}

// The byte offset is the block number times the channel's current block size, worked out in 64
// bits: block 10 at 4096 bytes starts at byte 40960.
errcode_t IoRead64(io_channel channel, unsigned long long block, int count, void* data) {
  return IoStatus(DeviceOf(channel)->ReadBytes(block * channel->block_size,
                                               TransferBytes(channel, count), data));
}

// The device may refuse a write that touches the protected range. The library sees an ordinary
// error code; ExtFileSystem::Status() learns the real cause from the device's tripped() flag.
errcode_t IoWrite64(io_channel channel, unsigned long long block, int count, const void* data) {
  return IoStatus(DeviceOf(channel)->WriteBytes(block * channel->block_size,
                                                TransferBytes(channel, count), data));
}

// The older entry points take an unsigned long block number; they share the 64-bit path so that
// there is one place where offsets are computed.
errcode_t IoRead(io_channel channel, unsigned long block, int count, void* data) {
  return IoRead64(channel, block, count, data);
}

errcode_t IoWrite(io_channel channel, unsigned long block, int count, const void* data) {
  return IoWrite64(channel, block, count, data);
}

// Reached through io_channel_flush(), which Commit() calls after the library has written its
// metadata.
errcode_t IoFlush(io_channel channel) { return IoStatus(DeviceOf(channel)->Sync()); }

// No option is known here, and DeviceName() puts none into the name.
errcode_t IoSetOption(io_channel, const char*, const char*) { return EXT2_ET_INVALID_ARGUMENT; }

// One table serves all mounts. It keeps nothing about a volume: the device, the block size and the
// reference count live in the channel that IoOpen() makes.
struct_io_manager g_deviceManager = {
    .magic = EXT2_ET_MAGIC_IO_MANAGER,
    .name = "Vaultlens sector device",
    .open = IoOpen,
    .close = IoClose,
    .set_blksize = IoSetBlockSize,
    .read_blk = IoRead,
    .write_blk = IoWrite,
    .flush = IoFlush,
    // None: the library then writes the superblock whole, in one transfer, instead of its
    // changed bytes piece by piece (a kill between those pieces would leave a torn superblock
    // whose checksum fails).
    .write_byte = nullptr,
    .set_option = IoSetOption,
    .get_stats = nullptr,
    .read_blk64 = IoRead64,
    .write_blk64 = IoWrite64,
    .discard = nullptr,
    .cache_readahead = nullptr,
    .zeroout = nullptr,
    .reserved = {},
};

// The library opens its channel by name: ours carries the device's address, written by
// DeviceName below and never taken from outside.
std::string DeviceName(ProtectedRangeDevice* device) {
  // Room for the 10 characters of the prefix, up to 16 hex digits of a 64-bit address and the
  // closing NUL, 27 in all.
  char name[40];
  std::snprintf(name, sizeof name, "vaultlens:%" PRIxPTR, reinterpret_cast<uintptr_t>(device));
  return name;
}

// Turns the name back into the device pointer, so the name must come from this process and the
// device must still be alive. The flags are not looked at: whether writes pass is decided by the
// device, through ForbidWrites() and Protect().
errcode_t IoOpen(const char* name, int, io_channel* result) {
  uintptr_t address = 0;
  if (name == nullptr || std::sscanf(name, "vaultlens:%" SCNxPTR, &address) != 1 || address == 0)
    return EXT2_ET_BAD_DEVICE_NAME;
  io_channel channel = nullptr;
  // Zeroed memory leaves the fields not set below, such as the library's error callbacks, null.
  if (errcode_t e = ext2fs_get_memzero(sizeof(*channel), &channel)) return e;
  if (errcode_t e = ext2fs_get_mem(std::strlen(name) + 1, &channel->name)) {
    ext2fs_free_mem(&channel);
    return e;
  }
  std::strcpy(channel->name, name);
  channel->magic = EXT2_ET_MAGIC_IO_CHANNEL;
  channel->manager = &g_deviceManager;
  // The library reads the superblock before it knows the real block size: block 1 of 1024 bytes is
  // byte 1024. It sets the volume's own size afterwards.
  channel->block_size = 1024;
  channel->refcount = 1;
  channel->private_data = new Channel{reinterpret_cast<ProtectedRangeDevice*>(address)};
  *result = channel;
  return 0;
}

// --- Results -----------------------------------------------------------------------------------

int ErrnoOf(errcode_t e) {
  // Library codes carry a table base far above this range, so numbers from 1 to 4095 can be passed
  // on as the errno that IoStatus() let through.
  if (e > 0 && e < 4096) return static_cast<int>(e);  // the device's own errno
  switch (e) {
    case EXT2_ET_FILE_NOT_FOUND: return ENOENT;
    // Four ways of running out of room, in a folder, in blocks, in inodes or for a folder block's
    // checksum, look alike to callers.
    case EXT2_ET_DIR_NO_SPACE:
    case EXT2_ET_BLOCK_ALLOC_FAIL:
    case EXT2_ET_INODE_ALLOC_FAIL:
    case EXT2_ET_DIR_NO_SPACE_FOR_CSUM: return ENOSPC;
    case EXT2_ET_RO_FILSYS: return EROFS;
    case EXT2_ET_FILE_TOO_BIG: return EFBIG;
    case EXT2_ET_NO_DIRECTORY: return ENOTDIR;
    case EXT2_ET_DIR_EXISTS: return EEXIST;
    case EXT2_ET_FILE_RO: return EACCES;
    // What has no closer match, damaged structures and bad checksums among it, is reported as an
    // input/output error.
    default: return EIO;
  }
}

FsStatus Fail(int code, const std::string& words) { return FsStatus(code, words); }

// Splits "/a/b/c" into its names; false for a path that is not absolute or holds an empty name
// ("//", trailing "/" is allowed), ".", or "..".
bool SplitPath(const std::string& path, std::vector<std::string>* names) {
  // "/" gives no names and stands for the root. "/a/b/" gives a and b, because after b the start
  // is already past the end; "/a//b" fails, because the second name is empty with text still to
  // come.
  names->clear();
  if (path.empty() || path[0] != '/') return false;
  size_t start = 1;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (name.empty() && end != path.size()) return false;
    if (name == "." || name == "..") return false;
    if (!name.empty()) names->push_back(std::move(name));
    start = end + 1;
  }
  return true;
}

// Joins the inode's 32-bit seconds with its extra word: the low two bits add multiples of 2^32
// seconds, the upper 30 hold nanoseconds. A null `extra` means that the inode has no such word,
// and the fraction is left at its default.
FsTime TimeOf(uint32_t seconds, const uint32_t* extra) {
  FsTime t;
  t.known = true;
  // Read as signed, so times before 1970 come out negative.
  t.seconds = static_cast<int32_t>(seconds);
  if (extra != nullptr) {
    // Stored seconds 0x80000000 read as -2147483648; with epoch bits of 1 the sum is 2147483648,
    // the first second past the signed 32-bit range.
    t.seconds += static_cast<int64_t>(*extra & 3) << 32;
    t.nanoseconds = *extra >> 2;
  }
  return t;
}

uint32_t ExtraOf(const FsTime& t) {
  // The inverse of TimeOf(). For 2147483648 the low half reads as -2147483648, the difference is
  // 2^32 and the epoch bits become 1; with 5 nanoseconds the word is 5 * 4 + 1 = 21. Nanoseconds
  // stay below 10^9, which fits the 30 bits left.
  return static_cast<uint32_t>(((t.seconds - static_cast<int32_t>(t.seconds)) >> 32) & 3) |
         (t.nanoseconds << 2);
}

// The directory entry's type byte for an inode's mode.
int FileTypeOf(uint16_t mode) {
  // Rename() uses this so that a moved symlink, device or socket keeps its type in the new
  // directory entry.
  if (LINUX_S_ISREG(mode)) return EXT2_FT_REG_FILE;
  if (LINUX_S_ISDIR(mode)) return EXT2_FT_DIR;
  if (LINUX_S_ISLNK(mode)) return EXT2_FT_SYMLINK;
  if (LINUX_S_ISCHR(mode)) return EXT2_FT_CHRDEV;
  if (LINUX_S_ISBLK(mode)) return EXT2_FT_BLKDEV;
  if (LINUX_S_ISFIFO(mode)) return EXT2_FT_FIFO;
  if (LINUX_S_ISSOCK(mode)) return EXT2_FT_SOCK;
  return EXT2_FT_UNKNOWN;
}

FsTime Now() {
  // Zeroed first, so a failing clock call gives the epoch rather than stack contents.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  FsTime t;
  t.seconds = ts.tv_sec;
  t.nanoseconds = static_cast<uint32_t>(ts.tv_nsec);
  t.known = true;
  return t;
}

class ExtFileSystem;

// An open regular file on a library handle. Size changes and writes go through the owner's
// Writable() check, and times are stored at Flush() or Close(), not with each write. The handle
// refers to the owner's ext2_filsys, so a file has to be closed before the file system is
// unmounted or destroyed.
class ExtFile : public FsFile {
 public:
  ExtFile(ExtFileSystem* owner, ext2_ino_t ino, ext2_file_t file, bool writable)
      : owner_(owner), ino_(ino), file_(file), writable_(writable) {}
  // The result of Close() is lost here; a caller that must know whether the last changes reached
  // the volume calls Close() itself.
  ~ExtFile() override { Close(); }

  FsStatus Read(uint64_t offset, void* buffer, size_t length, size_t* done) override;
  FsStatus Write(uint64_t offset, const void* buffer, size_t length) override;
  FsStatus SetSize(uint64_t size) override;
  uint64_t Size() const override;
  // The inode number, so two hard links to one file have the same id.
  NodeId Id() const override { return NodeId{ino_}; }
  FsStatus Flush() override;
  FsStatus Close() override;
  // There is no older content to go back to: writes and truncation act on the file itself, so what
  // was written stays.
  FsStatus Abandon() override { return Close(); }

 private:
  ExtFileSystem* owner_;
  ext2_ino_t ino_;
  // Null once closed; the methods test it before they use the handle.
  ext2_file_t file_;
  bool writable_;
  // Set before the library is asked to change the file, cleared once Flush() has stored the inode
  // with its new times. It makes Close() flush, and spares files that were merely read a new write
  // time.
  bool changed_ = false;
};

// Maps the seam's paths and node numbers to inodes: Walk() and Lookup() find them, ReadInode() and
// WriteInode() move them. Operations that change the volume ask Writable() first, and Commit()
// brings the library's cached superblock, descriptors and bitmaps to the device. Library errors go
// through Status(), which also notices a write refused by the protected range.
class ExtFileSystem : public FileSystem {
 public:
  // Takes over `fs`, which must be open with its bitmaps read and whose channel holds the address
  // of `device`. Moving the unique_ptr leaves the device itself where it is, so that address stays
  // right.
  ExtFileSystem(std::unique_ptr<ProtectedRangeDevice> device, ext2_filsys fs, bool readOnly,
                std::string readOnlyReason)
      : device_(std::move(device)), fs_(fs), readOnly_(readOnly),
        readOnlyReason_(std::move(readOnlyReason)) {
    // Named by features, extents first: a volume with both extents and a journal is "ext4", one
    // with a journal alone "ext3".
    traits_.kind = ext2fs_has_feature_extents(fs_->super) ? "ext4"
                   : ext2fs_has_feature_journal(fs_->super) ? "ext3"
                                                             : "ext2";
    // Worked out once, while fs_ is surely open; ExtFile checks its limits against the stored
    // value.
    traits_.largestFile = LargestFile();
    traits_.caseInsensitive = false;
    // Rename() removes an existing target before it links the new name, so for a moment the target
    // name leads nowhere.
    traits_.atomicReplace = false;
    traits_.rangeProtection = true;
  }
  // Closes the library handle while device_ still exists; members are destroyed after this body
  // has run.
  ~ExtFileSystem() override { Unmount(); }

  const FsTraits& Traits() const override { return traits_; }
  NodeId Root() const override { return NodeId{EXT2_ROOT_INO}; }
  FsStatus Stat(const std::string& path, NodeInfo* info) override;
  FsStatus List(const std::string& folderPath, std::vector<NodeInfo>* children) override;
  FsStatus ListNode(NodeId folder, std::vector<NodeInfo>* children) override;
  FsStatus Open(const std::string& path, uint32_t flags, std::unique_ptr<FsFile>* file) override;
  FsStatus OpenNode(NodeId node, uint32_t flags, std::unique_ptr<FsFile>* file) override;
  FsStatus MakeFolder(const std::string& path) override;
  FsStatus Remove(const std::string& path) override;
  FsStatus Rename(const std::string& from, const std::string& to, RenameMode mode) override;
  FsStatus SetWriteTime(const std::string& path, const FsTime& time) override;
  FsUsage Usage() const override;
  FsStatus Commit() override;
  FsStatus Unmount() override;
  std::vector<std::pair<std::string, std::string>> Describe() const override;
  FsStatus ProtectRange(uint64_t firstSector, uint64_t lastSector) override;

  const std::string& readOnlyReason() const { return readOnlyReason_; }

  // The library's failure as a seam result; EXDEV (and read-only from now on) when the device
  // refused a write into the protected range.
  FsStatus Status(errcode_t e, const std::string& what);
  FsStatus Writable();
  ext2_filsys fs() { return fs_; }
  FsStatus WriteInode(ext2_ino_t ino, ext2_inode_large* inode);
  // Stores the nanosecond words of the write and change times `time` (where the inode has them).
  FsStatus SetTimeExtras(ext2_ino_t ino, const FsTime& time);

 private:
  uint64_t LargestFile() const;
  FsStatus Mounted() const;
  // The folder's inode for `names` (all but the last when `parentOnly`).
  FsStatus Walk(const std::vector<std::string>& names, size_t count, ext2_ino_t* ino);
  FsStatus Lookup(ext2_ino_t dir, const std::string& name, ext2_ino_t* ino);
  FsStatus ReadInode(ext2_ino_t ino, ext2_inode_large* inode);
  FsStatus InfoOf(ext2_ino_t ino, const std::string& name, NodeInfo* info);
  FsStatus OpenIno(ext2_ino_t ino, uint32_t flags, std::unique_ptr<FsFile>* file);
  FsStatus CheckName(const std::string& name) const;
  // A new inode of the opening user with `mode`, `links` names and the times of now.
  FsStatus NewInode(uint16_t mode, uint16_t links, ext2_inode_large* inode);
  FsStatus CreateFile(ext2_ino_t dir, const std::string& name, ext2_ino_t* ino);
  FsStatus AddLink(ext2_ino_t dir, const std::string& name, ext2_ino_t ino, int fileType);
  FsStatus IsEmptyFolder(ext2_ino_t ino, bool* empty);
  // Drops one name of `ino` from `dir` and frees the inode when no name is left.
  FsStatus Unlink(ext2_ino_t dir, const std::string& name, ext2_ino_t ino);
  FsStatus ReleaseInode(ext2_ino_t ino, ext2_inode_large* inode, bool isFolder);
  FsStatus AdjustLinks(ext2_ino_t ino, int delta);
  FsStatus SetDotDot(ext2_ino_t folder, ext2_ino_t parent);
  FsStatus IsBelow(ext2_ino_t node, ext2_ino_t folder, bool* below);

  // Owned here, and must outlive fs_, whose channel holds its raw address.
  std::unique_ptr<ProtectedRangeDevice> device_;
  // Null after Unmount(), which is what Mounted() tests.
  ext2_filsys fs_;
  // Set by the mount or by Status() after a refused write; nothing sets it back to false.
  bool readOnly_;
  // Empty for a writable mount and for one that is read-only just because the caller asked for it.
  std::string readOnlyReason_;
  FsTraits traits_;
};

// --- ExtFile -----------------------------------------------------------------------------------

FsStatus ExtFile::Read(uint64_t offset, void* buffer, size_t length, size_t* done) {
  *done = 0;
  if (file_ == nullptr) return Fail(EIO, "file is closed");
  // Seeking past the end is no error; the first read then returns nothing and the loop ends with
  // *done at 0.
  if (errcode_t e = ext2fs_file_llseek(file_, offset, EXT2_SEEK_SET, nullptr))
    return owner_->Status(e, "seek");
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (*done < length) {
    // The library counts in unsigned int, so long requests go in pieces of at most 1 GiB: 2.5 GiB
    // takes three rounds.
    const unsigned int want =
        static_cast<unsigned int>(std::min<size_t>(length - *done, 1u << 30));
    unsigned int got = 0;
    if (errcode_t e = ext2fs_file_read(file_, out + *done, want, &got))
      return owner_->Status(e, "read");
    // End of file. A short read is a success, and the caller sees it from *done being below
    // length.
    if (got == 0) break;
    *done += got;
  }
  return FsStatus::Ok();
}

FsStatus ExtFile::Write(uint64_t offset, const void* buffer, size_t length) {
  if (file_ == nullptr) return Fail(EIO, "file is closed");
  if (!writable_) return Fail(EACCES, "file is open for reading only");
  if (FsStatus s = owner_->Writable(); !s.ok()) return s;
  // Written as a subtraction because offset + length could wrap. With a limit of 100, offset 90
  // leaves 10, so a length of 20 is refused.
  if (offset > owner_->Traits().largestFile || length > owner_->Traits().largestFile - offset)
    return Fail(EFBIG, "File too large");
  // An empty write changes nothing, so it must not mark the file changed and give it a new write
  // time.
  if (length == 0) return FsStatus::Ok();
  if (errcode_t e = ext2fs_file_llseek(file_, offset, EXT2_SEEK_SET, nullptr))
    return owner_->Status(e, "seek");
  // Set before the first piece, so that a write that fails halfway still gets its size and times
  // stored by Flush().
  changed_ = true;
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  size_t written = 0;
  while (written < length) {
    const unsigned int want =
        static_cast<unsigned int>(std::min<size_t>(length - written, 1u << 30));
    unsigned int put = 0;
    errcode_t e = ext2fs_file_write(file_, in + written, want, &put);
    written += put;
    if (e) return owner_->Status(e, "write");
    // No error but no progress either; without this test the loop would never end.
    if (put == 0) return Fail(ENOSPC, "No space left on device");
  }
  return FsStatus::Ok();
}

FsStatus ExtFile::SetSize(uint64_t size) {
  if (file_ == nullptr) return Fail(EIO, "file is closed");
  if (!writable_) return Fail(EACCES, "file is open for reading only");
  if (FsStatus s = owner_->Writable(); !s.ok()) return s;
  if (size > owner_->Traits().largestFile) return Fail(EFBIG, "File too large");
  // Set first for the same reason as in Write(): a resize that fails partway may already have
  // changed the inode.
  changed_ = true;
  // Shrinking frees the blocks past the new end; growing moves the size alone and the gap reads as
  // zeros.
  return owner_->Status(ext2fs_file_set_size2(file_, size), "set size");
}

uint64_t ExtFile::Size() const {
  __u64 size = 0;
  // A closed handle and a failed query both read as 0, so 0 does not prove that the file is empty.
  if (file_ == nullptr || ext2fs_file_get_lsize(file_, &size) != 0) return 0;
  return size;
}

FsStatus ExtFile::Flush() {
  if (file_ == nullptr) return Fail(EIO, "file is closed");
  if (!changed_) return FsStatus::Ok();
  // The library's copy of the inode is the old 128-byte part: the times go into it, and their
  // nanosecond words into the large inode on the table after it is written.
  ext2_inode* inode = ext2fs_file_get_inode(file_);
  // Taken once, so that the seconds written here and the nanoseconds written by SetTimeExtras()
  // belong to the same moment.
  const FsTime now = Now();
  inode->i_mtime = inode->i_ctime = static_cast<uint32_t>(now.seconds);
  // Comes before the inode is written: the handle's last buffered block may get its place on the
  // volume only now, which changes the block map in this same inode.
  if (errcode_t e = ext2fs_file_flush(file_)) return owner_->Status(e, "flush");
  if (errcode_t e = ext2fs_write_inode(owner_->fs(), ino_, inode))
    return owner_->Status(e, "write inode");
  // Reads the inode back from the table, so it must follow the write above; the other way round it
  // would work on old sizes and block maps.
  if (FsStatus s = owner_->SetTimeExtras(ino_, now); !s.ok()) return s;
  // A failure above leaves the flag set, and Close() then tries the flush once more.
  changed_ = false;
  return owner_->Commit();
}

FsStatus ExtFile::Close() {
  if (file_ == nullptr) return FsStatus::Ok();
  // The handle is closed even when the flush fails, so it cannot leak; the flush error is the one
  // reported, as it came first. A second Close() finds file_ null and succeeds.
  FsStatus flushed = changed_ ? Flush() : FsStatus::Ok();
  errcode_t e = ext2fs_file_close(file_);
  file_ = nullptr;
  if (!flushed.ok()) return flushed;
  return owner_->Status(e, "close");
}

// --- ExtFileSystem -----------------------------------------------------------------------------

uint64_t ExtFileSystem::LargestFile() const {
  // Extent files reach 2^32 blocks; block-mapped ones are bounded by the triple indirection
  // and, like every file, by the 2^32 sectors i_blocks counts without huge_file.
  const uint64_t block = fs_->blocksize;
  uint64_t largest;
  if (ext2fs_has_feature_extents(fs_->super)) {
    // With 4096-byte blocks this is 2^44 - 1 bytes, one below 16 TiB.
    largest = (uint64_t{1} << 32) * block - 1;
  } else {
    // Block pointers take 4 bytes. With 1024-byte blocks there are 256 to a block, so 12 + 256 +
    // 65536 + 16777216 = 16843020 blocks, or 17247252480 bytes.
    const uint64_t perBlock = block / 4;
    largest = (12 + perBlock + perBlock * perBlock + perBlock * perBlock * perBlock) * block;
  }
  // 2^32 sectors of 512 bytes are 2 TiB. This cuts the block-mapped limit of a volume with
  // 4096-byte blocks, which would otherwise pass 4 TiB.
  if (!ext2fs_has_feature_huge_file(fs_->super))
    largest = std::min<uint64_t>(largest, (uint64_t{1} << 32) * 512 - 1);
  // A revision 0 superblock has no feature flags to turn on, so files there must stay below 2 GiB.
  if (!ext2fs_has_feature_large_file(fs_->super) && fs_->super->s_rev_level == 0)
    largest = std::min<uint64_t>(largest, (uint64_t{1} << 31) - 1);
  return largest;
}

FsStatus ExtFileSystem::Mounted() const {
  return fs_ != nullptr ? FsStatus::Ok() : Fail(EIO, "file system is unmounted");
}

// `what` names the step for the message. The tripped flag is looked at before the code, because
// the refusal reaches this point as an ordinary device error.
FsStatus ExtFileSystem::Status(errcode_t e, const std::string& what) {
  if (e == 0) return FsStatus::Ok();
  if (device_->tripped()) {
    // Keeps Commit() and Unmount() from writing metadata that describes a change which was only
    // partly made.
    readOnly_ = true;
    return Fail(EXDEV, "a write into the protected hidden volume was refused; the volume is "
                       "read-only from now on");
  }
  return Fail(ErrnoOf(e), what + ": " + error_message(e));
}

FsStatus ExtFileSystem::Writable() {
  if (FsStatus s = Mounted(); !s.ok()) return s;
  // Tested before readOnly_, which Status() sets as well, so that the caller hears the real cause
  // and not the general message.
  if (device_->tripped())
    return Fail(EROFS, "read-only after a write into the protected hidden volume was refused");
  if (readOnly_)
    return Fail(EROFS, readOnlyReason_.empty() ? "Read-only file system" : readOnlyReason_);
  return FsStatus::Ok();
}

// Applied to names about to be created, not to names looked up, so odd names already on a volume
// can still be reached.
FsStatus ExtFileSystem::CheckName(const std::string& name) const {
  if (name.empty() || name == "." || name == "..") return Fail(EINVAL, "not a name for a file");
  if (name.size() > kLongestName) return Fail(EILSEQ, "name longer than 255 bytes");
  // The name goes to ext2fs_link() as a C string, which would end at the NUL: "a", NUL, "b" would
  // be linked as "a".
  if (name.find('\0') != std::string::npos) return Fail(EILSEQ, "name holds a NUL byte");
  return FsStatus::Ok();
}

FsStatus ExtFileSystem::ReadInode(ext2_ino_t ino, ext2_inode_large* inode) {
  // A volume with 128-byte inodes fills just the first part of the struct; the rest must read as
  // zero, i_extra_isize above all.
  std::memset(inode, 0, sizeof(*inode));
  return Status(ext2fs_read_inode_full(fs_, ino, reinterpret_cast<ext2_inode*>(inode),
                                       sizeof(*inode)),
                "read inode");
}

// The struct may be shorter than the volume's inode. The library keeps the bytes behind it, where
// attributes stored in the inode live.
FsStatus ExtFileSystem::WriteInode(ext2_ino_t ino, ext2_inode_large* inode) {
  return Status(ext2fs_write_inode_full(fs_, ino, reinterpret_cast<ext2_inode*>(inode),
                                        sizeof(*inode)),
                "write inode");
}

FsStatus ExtFileSystem::SetTimeExtras(ext2_ino_t ino, const FsTime& time) {
  // An old 128-byte inode has no room for these words. That counts as success: such a volume keeps
  // whole seconds.
  if (EXT2_INODE_SIZE(fs_->super) <= EXT2_GOOD_OLD_INODE_SIZE) return FsStatus::Ok();
  ext2_inode_large inode;
  if (FsStatus s = ReadInode(ino, &inode); !s.ok()) return s;
  if (inode.i_extra_isize < kExtraWithTimes) return FsStatus::Ok();
  inode.i_mtime_extra = inode.i_ctime_extra = ExtraOf(time);
  return WriteInode(ino, &inode);
}

FsStatus ExtFileSystem::Lookup(ext2_ino_t dir, const std::string& name, ext2_ino_t* ino) {
  errcode_t e = ext2fs_lookup(fs_, dir, name.data(), static_cast<int>(name.size()), nullptr, ino);
  // Kept as plain ENOENT, since Open(), MakeFolder() and Rename() take this code to mean that the
  // name is free.
  if (e == EXT2_ET_FILE_NOT_FOUND) return Fail(ENOENT, "File/Directory not found");
  return Status(e, "lookup");
}

FsStatus ExtFileSystem::Walk(const std::vector<std::string>& names, size_t count,
                             ext2_ino_t* ino) {
  // Starts at the root, so a count of 0 returns the root itself. What each name is looked up in is
  // checked to be a folder, but the final inode is not; callers that need a folder test it.
  // Symlinks are not followed, so one in the middle of a path gives ENOTDIR.
  ext2_ino_t at = EXT2_ROOT_INO;
  for (size_t i = 0; i < count; ++i) {
    ext2_inode_large inode;
    if (FsStatus s = ReadInode(at, &inode); !s.ok()) return s;
    if (!LINUX_S_ISDIR(inode.i_mode)) return Fail(ENOTDIR, "path is not a valid directory");
    // For "/a/b" walked in full, a missing a gives ENOTDIR and a missing b gives ENOENT. When a
    // caller walks just to the parent, any missing name gives ENOTDIR, because a last name is
    // still to come.
    FsStatus s = Lookup(at, names[i], &at);
    // A missing folder on the way is a path that leads nowhere, as the other file systems say.
    if (s.code() == ENOENT && i + 1 < names.size())
      return Fail(ENOTDIR, "path is not a valid directory");
    if (!s.ok()) return s;
  }
  *ino = at;
  return FsStatus::Ok();
}

FsStatus ExtFileSystem::InfoOf(ext2_ino_t ino, const std::string& name, NodeInfo* info) {
  ext2_inode_large inode;
  if (FsStatus s = ReadInode(ino, &inode); !s.ok()) return s;
  *info = NodeInfo{};
  info->name = name;
  info->id = NodeId{ino};
  info->isFolder = LINUX_S_ISDIR(inode.i_mode);
  // A folder's inode does hold a size, that of its entry blocks, but callers get 0.
  info->size = info->isFolder ? 0 : EXT2_I_SIZE(&inode);
  // Permission bits with set-user, set-group and sticky; the file type bits are dropped.
  info->mode = inode.i_mode & 07777;
  const bool large = EXT2_INODE_SIZE(fs_->super) > EXT2_GOOD_OLD_INODE_SIZE;
  // i_extra_isize means something just in inodes larger than 128 bytes, hence both tests.
  const bool nanos = large && inode.i_extra_isize >= kExtraWithTimes;
  info->writeTime = TimeOf(inode.i_mtime, nanos ? &inode.i_mtime_extra : nullptr);
  info->accessTime = TimeOf(inode.i_atime, nanos ? &inode.i_atime_extra : nullptr);
  if (large && inode.i_extra_isize >= kExtraWithCreation)
    info->createTime = TimeOf(inode.i_crtime, &inode.i_crtime_extra);
  return FsStatus::Ok();
}

FsStatus ExtFileSystem::Stat(const std::string& path, NodeInfo* info) {
  if (FsStatus s = Mounted(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return Fail(EINVAL, "malformed path");
  ext2_ino_t ino;
  if (FsStatus s = Walk(names, names.size(), &ino); !s.ok()) return s;
  // The root has no name of its own and is reported with an empty one.
  return InfoOf(ino, names.empty() ? std::string() : names.back(), info);
}

FsStatus ExtFileSystem::List(const std::string& folderPath, std::vector<NodeInfo>* children) {
  children->clear();
  if (FsStatus s = Mounted(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(folderPath, &names)) return Fail(EINVAL, "malformed path");
  ext2_ino_t ino;
  if (FsStatus s = Walk(names, names.size(), &ino); !s.ok()) return s;
  // Resolves the path and leaves the check for a folder to ListNode().
  return ListNode(NodeId{ino}, children);
}

// Names and inode numbers are gathered first and their inodes read afterwards, outside the
// library's walk over the folder blocks.
struct ListState {
  std::vector<std::pair<std::string, ext2_ino_t>> entries;
};

int CollectEntry(ext2_ino_t, int, ext2_dir_entry* dirent, int, int, char*, void* priv) {
  auto* state = static_cast<ListState*>(priv);
  const int length = ext2fs_dirent_name_len(dirent);
  // Names on the volume carry a length and no closing NUL, so the length has to be given.
  std::string name(dirent->name, static_cast<size_t>(length));
  if (name != "." && name != "..") state->entries.emplace_back(std::move(name), dirent->inode);
  return 0;
}

FsStatus ExtFileSystem::ListNode(NodeId folder, std::vector<NodeInfo>* children) {
  children->clear();
  if (FsStatus s = Mounted(); !s.ok()) return s;
  const ext2_ino_t ino = static_cast<ext2_ino_t>(folder.value);
  ext2_inode_large inode;
  if (FsStatus s = ReadInode(ino, &inode); !s.ok()) return s;
  if (!LINUX_S_ISDIR(inode.i_mode)) return Fail(ENOTDIR, "path is not a valid directory");
  ListState state;
  // The error is held back: entries met before it are still described and handed over, and then
  // the listing fails with EIO. Callers therefore may find children filled along with an error.
  errcode_t e = ext2fs_dir_iterate2(fs_, ino, 0, nullptr, CollectEntry, &state);
  for (const auto& [name, child] : state.entries) {
    NodeInfo info;
    // One unreadable child ends the listing, with the children before it left in the list.
    if (FsStatus s = InfoOf(child, name, &info); !s.ok()) return Fail(EIO, s.words());
    children->push_back(std::move(info));
  }
  if (e) return Fail(EIO, std::string("folder listing cut short: ") + error_message(e));
  return FsStatus::Ok();
}

FsStatus ExtFileSystem::OpenIno(ext2_ino_t ino, uint32_t flags, std::unique_ptr<FsFile>* file) {
  ext2_inode_large inode;
  if (FsStatus s = ReadInode(ino, &inode); !s.ok()) return s;
  // Folders are listed, not opened. Symlinks, devices, pipes and sockets are turned away by the
  // next test, as their inodes hold no file data to read.
  if (LINUX_S_ISDIR(inode.i_mode)) return Fail(EISDIR, "Is a directory");
  if (!LINUX_S_ISREG(inode.i_mode)) return Fail(ENOTSUP, "not a regular file");
  const bool writing = (flags & kFsOpenWrite) != 0;
  if (writing) {
    if (FsStatus s = Writable(); !s.ok()) return s;
  }
  ext2_file_t handle = nullptr;
  if (errcode_t e = ext2fs_file_open2(fs_, ino, reinterpret_cast<ext2_inode*>(&inode),
                                      writing ? EXT2_FILE_WRITE : 0, &handle))
    return Status(e, "open");
  // Wrapped before the truncation below, so that an early return closes the library handle through
  // the destructor.
  auto opened = std::make_unique<ExtFile>(this, ino, handle, writing);
  // Replace works like truncate: the old content is gone at once, not when the new one is
  // complete. A file that is already empty is left alone and keeps its times.
  if (writing && (flags & (kFsOpenTruncate | kFsOpenReplace)) != 0 && opened->Size() != 0) {
    if (FsStatus s = opened->SetSize(0); !s.ok()) return s;
  }
  *file = std::move(opened);
  return FsStatus::Ok();
}

FsStatus ExtFileSystem::AddLink(ext2_ino_t dir, const std::string& name, ext2_ino_t ino,
                                int fileType) {
  // The library's link call does not grow a full folder; it reports DIR_NO_SPACE. The folder then
  // gets one more block and the link is tried a second time, with any further failure going to the
  // caller.
  errcode_t e = ext2fs_link(fs_, dir, name.c_str(), ino, fileType);
  if (e == EXT2_ET_DIR_NO_SPACE) {
    if (errcode_t grown = ext2fs_expand_dir(fs_, dir)) return Status(grown, "grow folder");
    e = ext2fs_link(fs_, dir, name.c_str(), ino, fileType);
  }
  return Status(e, "link");
}

FsStatus ExtFileSystem::NewInode(uint16_t mode, uint16_t links, ext2_inode_large* inode) {
  std::memset(inode, 0, sizeof *inode);
  inode->i_mode = mode;
  inode->i_links_count = links;
  // The inode keeps user and group ids in two halves: uid 100000 is stored as 34464 in the low
  // half and 1 in the high one.
  inode->i_uid = static_cast<uint16_t>(getuid());
  ext2fs_set_i_uid_high(*inode, getuid() >> 16);
  inode->i_gid = static_cast<uint16_t>(getgid());
  ext2fs_set_i_gid_high(*inode, getgid() >> 16);
  const FsTime now = Now();
  inode->i_atime = inode->i_ctime = inode->i_mtime = static_cast<uint32_t>(now.seconds);
  if (EXT2_INODE_SIZE(fs_->super) > EXT2_GOOD_OLD_INODE_SIZE) {
    // The smaller of what the struct knows and what the volume's inodes have room for. On 256-byte
    // inodes the struct decides and gives 32, enough for the creation time.
    inode->i_extra_isize = std::min<uint16_t>(
        sizeof(ext2_inode_large) - EXT2_GOOD_OLD_INODE_SIZE,
        EXT2_INODE_SIZE(fs_->super) - EXT2_GOOD_OLD_INODE_SIZE);
    inode->i_atime_extra = inode->i_ctime_extra = inode->i_mtime_extra = ExtraOf(now);
    inode->i_crtime = inode->i_mtime;
    inode->i_crtime_extra = inode->i_mtime_extra;
  }
  return FsStatus::Ok();
}

// The caller has found the name to be free and the volume writable. On success *ino is in use and
// linked once from `dir`.
FsStatus ExtFileSystem::CreateFile(ext2_ino_t dir, const std::string& name, ext2_ino_t* ino) {
  if (FsStatus s = CheckName(name); !s.ok()) return s;
  const mode_t mode = LINUX_S_IFREG | 0644;
  // Picks a free inode near the folder but does not reserve it; ext2fs_inode_alloc_stats2() below
  // does that.
  if (errcode_t e = ext2fs_new_inode(fs_, dir, mode, nullptr, ino)) return Status(e, "new inode");
  ext2_inode_large inode;
  if (FsStatus s = NewInode(mode, 1, &inode); !s.ok()) return s;
  if (ext2fs_has_feature_extents(fs_->super)) {
    // An empty extent header in the inode's block map, as the library lays it.
    ext2_extent_handle_t extents = nullptr;
    if (errcode_t e = ext2fs_extent_open2(fs_, *ino, reinterpret_cast<ext2_inode*>(&inode),
                                          &extents))
      return Status(e, "extent header");
    ext2fs_extent_free(extents);
  }
  // The inode and its bitmap reach the volume before the name that leads to it: a kill between
  // leaves an unattached inode (lost space for e2fsck), never a name for a free inode.
  if (errcode_t e = ext2fs_write_new_inode(fs_, *ino, reinterpret_cast<ext2_inode*>(&inode)))
    return Status(e, "write inode");
  // Changes the bitmap and the free counts in memory; the Commit() after it is what puts them on
  // the volume.
  ext2fs_inode_alloc_stats2(fs_, *ino, +1, 0);
  if (FsStatus s = Commit(); !s.ok()) return s;
  return AddLink(dir, name, *ino, EXT2_FT_REG_FILE);
}

FsStatus ExtFileSystem::Open(const std::string& path, uint32_t flags,
                             std::unique_ptr<FsFile>* file) {
  file->reset();
  if (FsStatus s = Mounted(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return Fail(EINVAL, "malformed path");
  if (names.empty()) return Fail(EISDIR, "Is a directory");
  ext2_ino_t dir;
  if (FsStatus s = Walk(names, names.size() - 1, &dir); !s.ok()) return s;
  // Walk() does not check its last inode, so a parent that is a plain file is caught here.
  ext2_inode_large dirInode;
  if (FsStatus s = ReadInode(dir, &dirInode); !s.ok()) return s;
  if (!LINUX_S_ISDIR(dirInode.i_mode)) return Fail(ENOTDIR, "path is not a valid directory");
  ext2_ino_t ino;
  FsStatus found = Lookup(dir, names.back(), &ino);
  if (found.ok()) {
    if ((flags & kFsOpenCreate) && (flags & kFsOpenExclusive)) return Fail(EEXIST, "file or directory already exists");
    return OpenIno(ino, flags, file);
  }
  // Failures other than a missing name are passed on, so a damaged folder never leads to a new
  // file.
  if (found.code() != ENOENT || !(flags & kFsOpenCreate)) return found;
  // Asked just when a file must be made: on a read-only mount, opening an existing file for
  // reading works even with the create flag.
  if (FsStatus s = Writable(); !s.ok()) return s;
  if (FsStatus s = CreateFile(dir, names.back(), &ino); !s.ok()) return s;
  // A file made by this call can be written even when the flags did not ask for it.
  return OpenIno(ino, flags | kFsOpenWrite, file);
}

FsStatus ExtFileSystem::OpenNode(NodeId node, uint32_t flags, std::unique_ptr<FsFile>* file) {
  file->reset();
  if (FsStatus s = Mounted(); !s.ok()) return s;
  // Inode numbers run from 1 to s_inodes_count. The test also has to come before the cast below,
  // which would fold a larger 64-bit value onto some other inode.
  if (node.value == 0 || node.value > fs_->super->s_inodes_count)
    return Fail(ENOENT, "no such node");
  return OpenIno(static_cast<ext2_ino_t>(node.value), flags, file);
}

FsStatus ExtFileSystem::MakeFolder(const std::string& path) {
  if (FsStatus s = Writable(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return Fail(EINVAL, "malformed path");
  if (names.empty()) return Fail(EINVAL, "the root folder exists");
  if (FsStatus s = CheckName(names.back()); !s.ok()) return s;
  ext2_ino_t dir, existing;
  if (FsStatus s = Walk(names, names.size() - 1, &dir); !s.ok()) return s;
  ext2_inode_large dirInode;
  if (FsStatus s = ReadInode(dir, &dirInode); !s.ok()) return s;
  if (!LINUX_S_ISDIR(dirInode.i_mode)) return Fail(ENOTDIR, "path is not a valid directory");
  FsStatus found = Lookup(dir, names.back(), &existing);
  if (found.ok()) return Fail(EEXIST, "file or directory already exists");
  if (found.code() != ENOENT) return found;
  // Made here rather than by the library's mkdir, which links the name before the new inode
  // and block are marked in use on the volume: the folder's block and inode, then the bitmaps,
  // then its name, then the parent's link count. A kill on the way leaves lost space or a count
  // to correct, never a name for a free inode.
  const mode_t mode = LINUX_S_IFDIR | 0755;
  ext2_ino_t ino;
  // Finds a free inode without marking it. Until the alloc_stats calls below, an early return
  // leaves the bitmaps as they were.
  if (errcode_t e = ext2fs_new_inode(fs_, dir, mode, nullptr, &ino)) return Status(e, "new inode");
  ext2_inode_large inode;
  // A new folder starts with two links: its name in the parent and its own "." entry.
  if (FsStatus s = NewInode(mode, 2, &inode); !s.ok()) return s;
  blk64_t block = 0;
  const blk64_t goal = ext2fs_find_inode_goal(fs_, ino, reinterpret_cast<ext2_inode*>(&inode), 0);
  // Finds a free block, near the inode's group if possible, and likewise does not mark it yet.
  if (errcode_t e = ext2fs_new_block2(fs_, goal, nullptr, &block)) return Status(e, "new block");
  char* contents = nullptr;
  // Lays out a block that already holds "." for the new inode and ".." for the parent.
  if (errcode_t e = ext2fs_new_dir_block(fs_, ino, dir, &contents)) return Status(e, "folder block");
  errcode_t written = ext2fs_write_dir_block4(fs_, block, contents, 0, ino);
  // Freed before the result is tested, so the error path does not leak it.
  ext2fs_free_mem(&contents);
  if (written) return Status(written, "write folder block");
  inode.i_size = fs_->blocksize;
  // i_blocks counts 512-byte sectors, so one block of 4096 bytes adds 8; the library does the
  // conversion.
  if (errcode_t e = ext2fs_iblk_set(fs_, reinterpret_cast<ext2_inode*>(&inode), 1))
    return Status(e, "block count");
  if (ext2fs_has_feature_extents(fs_->super)) {
    ext2_extent_handle_t extents = nullptr;
    if (errcode_t e = ext2fs_extent_open2(fs_, ino, reinterpret_cast<ext2_inode*>(&inode),
                                          &extents))
      return Status(e, "extent header");
    // Maps the folder's first logical block, 0, to the block just written. Without extents the
    // first direct pointer does the same.
    errcode_t mapped = ext2fs_extent_set_bmap(extents, 0, block, 0);
    ext2fs_extent_free(extents);
    if (mapped) return Status(mapped, "map folder block");
  } else {
    inode.i_block[0] = static_cast<uint32_t>(block);
  }
  if (errcode_t e = ext2fs_write_new_inode(fs_, ino, reinterpret_cast<ext2_inode*>(&inode)))
    return Status(e, "write inode");
  ext2fs_block_alloc_stats2(fs_, block, +1);
  // The last argument counts the inode as a folder in its group's totals.
  ext2fs_inode_alloc_stats2(fs_, ino, +1, 1);
  if (FsStatus s = Commit(); !s.ok()) return s;
  if (FsStatus s = AddLink(dir, names.back(), ino, EXT2_FT_DIR); !s.ok()) return s;
  // The new folder's ".." is one more link to the parent.
  if (FsStatus s = AdjustLinks(dir, +1); !s.ok()) return s;
  return Commit();
}

int CountEntry(ext2_ino_t, int, ext2_dir_entry* dirent, int, int, char*, void* priv) {
  const int length = ext2fs_dirent_name_len(dirent);
  const bool dot = (length == 1 && dirent->name[0] == '.') ||
                   (length == 2 && dirent->name[0] == '.' && dirent->name[1] == '.');
  if (dot) return 0;
  *static_cast<bool*>(priv) = false;
  // One real entry settles the question, so the walk stops here.
  return DIRENT_ABORT;
}

// The callback can turn the answer to false but never to true. After an error the value may still
// say true, so callers test the status first.
FsStatus ExtFileSystem::IsEmptyFolder(ext2_ino_t ino, bool* empty) {
  *empty = true;
  return Status(ext2fs_dir_iterate2(fs_, ino, 0, nullptr, CountEntry, empty), "read folder");
}

// A delta of 0 stamps the folder's times and leaves its count alone. With -1 a count of 3 becomes
// 2, while a count of 1 stays 1.
FsStatus ExtFileSystem::AdjustLinks(ext2_ino_t ino, int delta) {
  ext2_inode_large inode;
  if (FsStatus s = ReadInode(ino, &inode); !s.ok()) return s;
  // Folders with more than 65000 subfolders keep the count at 1 ("not counted").
  if (inode.i_links_count > 1 || delta > 0)
    inode.i_links_count = static_cast<uint16_t>(inode.i_links_count + delta);
  inode.i_ctime = inode.i_mtime = static_cast<uint32_t>(Now().seconds);
  return WriteInode(ino, &inode);
}

FsStatus ExtFileSystem::ReleaseInode(ext2_ino_t ino, ext2_inode_large* inode, bool isFolder) {
  // Short symlinks keep their target, and device nodes their numbers, where the block map would
  // be; freeing those as blocks would hit unrelated parts of the volume.
  if (ext2fs_inode_has_valid_blocks2(fs_, reinterpret_cast<ext2_inode*>(inode))) {
    if (errcode_t e = ext2fs_punch(fs_, ino, reinterpret_cast<ext2_inode*>(inode), nullptr, 0,
                                   ~0ULL))
      return Status(e, "free blocks");
  }
  // Attribute blocks can be shared between inodes and carry a count of their users. The block is
  // freed just when this inode was the last.
  const blk64_t attributes = ext2fs_file_acl_block(fs_, reinterpret_cast<ext2_inode*>(inode));
  if (attributes != 0) {
    __u32 count = 0;
    if (errcode_t e = ext2fs_adjust_ea_refcount3(fs_, attributes, nullptr, -1, &count, ino))
      return Status(e, "extended attributes");
    if (count == 0) ext2fs_block_alloc_stats2(fs_, attributes, -1);
    ext2fs_file_acl_block_set(fs_, reinterpret_cast<ext2_inode*>(inode), 0);
  }
  inode->i_links_count = 0;
  // A deletion time with a link count of 0 is how ext marks a deleted inode.
  inode->i_dtime = static_cast<uint32_t>(Now().seconds);
  if (FsStatus s = WriteInode(ino, inode); !s.ok()) return s;
  // The inode is written as deleted before its number is given back for reuse.
  ext2fs_inode_alloc_stats2(fs_, ino, -1, isFolder ? 1 : 0);
  return FsStatus::Ok();
}

FsStatus ExtFileSystem::Unlink(ext2_ino_t dir, const std::string& name, ext2_ino_t ino) {
  ext2_inode_large inode;
  // Read while the name still leads here; the type and link count decide below what happens to the
  // inode.
  if (FsStatus s = ReadInode(ino, &inode); !s.ok()) return s;
  const bool isFolder = LINUX_S_ISDIR(inode.i_mode);
  if (errcode_t e = ext2fs_unlink(fs_, dir, name.c_str(), ino, 0)) return Status(e, "unlink");
  if (isFolder) {
    // The folder's ".." was a link to the parent and goes with it. Callers must have checked that
    // the folder is empty, as nothing here frees its children.
    if (FsStatus s = AdjustLinks(dir, -1); !s.ok()) return s;
    return ReleaseInode(ino, &inode, true);
  }
  // Removing a file does not change the parent's link count, just its times.
  if (FsStatus s = AdjustLinks(dir, 0); !s.ok()) return s;
  // Other hard links remain: the content stays and the count drops by one.
  if (inode.i_links_count > 1) {
    inode.i_links_count--;
    inode.i_ctime = static_cast<uint32_t>(Now().seconds);
    return WriteInode(ino, &inode);
  }
  return ReleaseInode(ino, &inode, false);
}

FsStatus ExtFileSystem::Remove(const std::string& path) {
  if (FsStatus s = Writable(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return Fail(EINVAL, "malformed path");
  if (names.empty()) return Fail(EINVAL, "the root folder cannot be removed");
  ext2_ino_t dir, ino;
  if (FsStatus s = Walk(names, names.size() - 1, &dir); !s.ok()) return s;
  // Walks the whole path again, so that a missing last name gives ENOENT while a missing parent
  // has already given ENOTDIR.
  if (FsStatus s = Walk(names, names.size(), &ino); !s.ok()) return s;
  ext2_inode_large inode;
  if (FsStatus s = ReadInode(ino, &inode); !s.ok()) return s;
  if (LINUX_S_ISDIR(inode.i_mode)) {
    bool empty = false;
    if (FsStatus s = IsEmptyFolder(ino, &empty); !s.ok()) return s;
    if (!empty) return Fail(ENOTEMPTY, "The directory is not empty");
  }
  if (FsStatus s = Unlink(dir, names.back(), ino); !s.ok()) return s;
  return Commit();
}

// Carries the new parent into the callback and brings back whether a ".." entry was met.
struct DotDotState {
  ext2_ino_t parent;
  bool done = false;
};

int ChangeDotDot(ext2_ino_t, int entry, ext2_dir_entry* dirent, int, int, char*, void* priv) {
  auto* state = static_cast<DotDotState*>(priv);
  if (entry != DIRENT_DOT_DOT_FILE) return 0;
  dirent->inode = state->parent;
  state->done = true;
  // CHANGED makes the library write the folder block back; ABORT ends the walk, as there is one
  // such entry.
  return DIRENT_CHANGED | DIRENT_ABORT;
}

FsStatus ExtFileSystem::SetDotDot(ext2_ino_t folder, ext2_ino_t parent) {
  DotDotState state{parent};
  // Unused entries are visited too, so ".." is found even when its inode number is 0.
  if (errcode_t e = ext2fs_dir_iterate2(fs_, folder, DIRENT_FLAG_INCLUDE_EMPTY, nullptr,
                                        ChangeDotDot, &state))
    return Status(e, "update parent entry");
  return state.done ? FsStatus::Ok() : Fail(EIO, "folder has no parent entry");
}

// Climbs from `folder` to the root through the ".." entries. `node` itself counts as below: moving
// /a to /a/b/x starts at /a/b, climbs to /a, finds the moved folder and is refused.
FsStatus ExtFileSystem::IsBelow(ext2_ino_t node, ext2_ino_t folder, bool* below) {
  *below = false;
  ext2_ino_t at = folder;
  // No chain of parents can be longer than the number of inodes, so a damaged tree whose ".."
  // entries form a ring ends in an error, not an endless loop.
  for (uint32_t steps = 0; steps < fs_->super->s_inodes_count; ++steps) {
    if (at == node) {
      *below = true;
      return FsStatus::Ok();
    }
    if (at == EXT2_ROOT_INO) return FsStatus::Ok();
    if (FsStatus s = Lookup(at, "..", &at); !s.ok()) return s;
  }
  return Fail(EIO, "folder tree has a loop");
}

FsStatus ExtFileSystem::Rename(const std::string& from, const std::string& to, RenameMode mode) {
  if (FsStatus s = Writable(); !s.ok()) return s;
  std::vector<std::string> fromNames, toNames;
  if (!SplitPath(from, &fromNames) || !SplitPath(to, &toNames))
    return Fail(EINVAL, "malformed path");
  if (fromNames.empty() || toNames.empty()) return Fail(EINVAL, "the root folder cannot move");
  if (FsStatus s = CheckName(toNames.back()); !s.ok()) return s;
  ext2_ino_t fromDir, ino, toDir;
  if (FsStatus s = Walk(fromNames, fromNames.size() - 1, &fromDir); !s.ok()) return s;
  if (FsStatus s = Lookup(fromDir, fromNames.back(), &ino); !s.ok()) return s;
  if (FsStatus s = Walk(toNames, toNames.size() - 1, &toDir); !s.ok()) return s;
  ext2_inode_large inode, toDirInode;
  if (FsStatus s = ReadInode(toDir, &toDirInode); !s.ok()) return s;
  if (!LINUX_S_ISDIR(toDirInode.i_mode)) return Fail(ENOTDIR, "path is not a valid directory");
  if (FsStatus s = ReadInode(ino, &inode); !s.ok()) return s;
  const bool isFolder = LINUX_S_ISDIR(inode.i_mode);
  if (isFolder) {
    bool below = false;
    // Moving a folder under itself would cut the whole branch off from the root.
    if (FsStatus s = IsBelow(ino, toDir, &below); !s.ok()) return s;
    if (below) return Fail(EINVAL, "a folder cannot move into itself");
  }
  ext2_ino_t existing;
  FsStatus found = Lookup(toDir, toNames.back(), &existing);
  if (found.ok()) {
    // Both names already lead to the same inode, by the same path or by a hard link. Going on
    // would unlink the target and then link an inode that may just have been freed.
    if (existing == ino) return FsStatus::Ok();
    if (mode == RenameMode::kKeep) return Fail(EEXIST, "file or directory already exists");
    ext2_inode_large target;
    if (FsStatus s = ReadInode(existing, &target); !s.ok()) return s;
    const bool targetFolder = LINUX_S_ISDIR(target.i_mode);
    if (targetFolder && !isFolder) return Fail(EISDIR, "Is a directory");
    if (!targetFolder && isFolder) return Fail(ENOTDIR, "path is not a valid directory");
    if (targetFolder) {
      bool empty = false;
      if (FsStatus s = IsEmptyFolder(existing, &empty); !s.ok()) return s;
      if (!empty) return Fail(ENOTEMPTY, "The directory is not empty");
    }
    // Done after the type and emptiness checks, so a refused rename leaves the target in place.
    if (FsStatus s = Unlink(toDir, toNames.back(), existing); !s.ok()) return s;
  } else if (found.code() != ENOENT) {
    return found;
  }
  // The new name first, then the old one goes: a kill between leaves two names (e2fsck counts
  // the links again), never none.
  const int fileType = isFolder ? EXT2_FT_DIR : FileTypeOf(inode.i_mode);
  if (FsStatus s = AddLink(toDir, toNames.back(), ino, fileType); !s.ok()) return s;
  if (errcode_t e = ext2fs_unlink(fs_, fromDir, fromNames.back().c_str(), ino, 0))
    return Status(e, "unlink");
  // When a folder changes parents, say from /a/d to /b/d, its ".." must point to b, a loses a link
  // and b gains one. A move within one folder, or of a file, changes no counts.
  if (isFolder && fromDir != toDir) {
    if (FsStatus s = SetDotDot(ino, toDir); !s.ok()) return s;
    if (FsStatus s = AdjustLinks(fromDir, -1); !s.ok()) return s;
    if (FsStatus s = AdjustLinks(toDir, +1); !s.ok()) return s;
  } else {
    if (FsStatus s = AdjustLinks(fromDir, 0); !s.ok()) return s;
    if (fromDir != toDir) {
      if (FsStatus s = AdjustLinks(toDir, 0); !s.ok()) return s;
    }
  }
  if (FsStatus s = ReadInode(ino, &inode); !s.ok()) return s;
  // The link count is not touched, since one name came and one went; just the change time is new.
  inode.i_ctime = static_cast<uint32_t>(Now().seconds);
  if (FsStatus s = WriteInode(ino, &inode); !s.ok()) return s;
  return Commit();
}

FsStatus ExtFileSystem::SetWriteTime(const std::string& path, const FsTime& time) {
  if (FsStatus s = Writable(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return Fail(EINVAL, "malformed path");
  ext2_ino_t ino;
  if (FsStatus s = Walk(names, names.size(), &ino); !s.ok()) return s;
  ext2_inode_large inode;
  if (FsStatus s = ReadInode(ino, &inode); !s.ok()) return s;
  // True when the inode has the extra words, which widen the range by two epoch bits as well as
  // adding nanoseconds.
  const bool nanos = EXT2_INODE_SIZE(fs_->super) > EXT2_GOOD_OLD_INODE_SIZE &&
                     inode.i_extra_isize >= kExtraWithTimes;
  // Without the extra words the inode holds 1901..2038 only.
  if (!nanos && (time.seconds < std::numeric_limits<int32_t>::min() ||
                 time.seconds > std::numeric_limits<int32_t>::max()))
    return Fail(EINVAL, "time outside what this file system keeps");
  // Keeps the low 32 bits; the part above them goes into the extra word, when there is one.
  inode.i_mtime = static_cast<uint32_t>(time.seconds);
  if (nanos) inode.i_mtime_extra = ExtraOf(time);
  inode.i_ctime = static_cast<uint32_t>(Now().seconds);
  if (FsStatus s = WriteInode(ino, &inode); !s.ok()) return s;
  return Commit();
}

FsUsage ExtFileSystem::Usage() const {
  FsUsage usage;
  if (fs_ == nullptr) return usage;
  usage.unitBytes = fs_->blocksize;
  usage.totalBytes = ext2fs_blocks_count(fs_->super) * fs_->blocksize;
  const uint64_t free = ext2fs_free_blocks_count(fs_->super);
  // Taken off the free space below. With 100 blocks free and 120 reserved the result is 0, as the
  // unsigned difference would wrap to a huge number.
  const uint64_t reserved = ext2fs_r_blocks_count(fs_->super);
  // The reserved blocks are root's; this program never writes as root.
  usage.freeBytes = (free > reserved ? free - reserved : 0) * fs_->blocksize;
  usage.volumeSectors = usage.totalBytes / kSectorSize;
  // The device can hold fewer sectors than the file system claims, so the smaller count is given.
  usage.imageSectors = std::min(usage.volumeSectors, device_->sectors());
  return usage;
}

FsStatus ExtFileSystem::Commit() {
  if (FsStatus s = Mounted(); !s.ok()) return s;
  // Nothing to write counts as success, which lets Close() and Unmount() call this on a read-only
  // mount.
  if (readOnly_ || device_->tripped()) return FsStatus::Ok();
  // Writes the library's cached superblock, group descriptors and bitmaps through the channel; the
  // sync must follow, or it would miss them.
  if (errcode_t e = ext2fs_flush(fs_)) return Status(e, "flush");
  return Status(io_channel_flush(fs_->io), "sync");
}

FsStatus ExtFileSystem::Unmount() {
  if (fs_ == nullptr) return FsStatus::Ok();
  if (!readOnly_ && !device_->tripped()) {
    // The clean mark that MountExt() took away comes back here, and just here. Marking the
    // superblock dirty makes the flush in Commit() write it.
    fs_->super->s_state |= EXT2_VALID_FS;
    ext2fs_mark_super_dirty(fs_);
  }
  FsStatus committed = Commit();
  // After a refused write (or a failed commit) nothing more is written: the library would write
  // the superblock and the group descriptors again on close.
  if (!committed.ok() || readOnly_ || device_->tripped()) fs_->flags &= ~EXT2_FLAG_DIRTY;
  // A second barrier besides the cleared dirty flag: should closing still try to write, the device
  // turns it down.
  if (!committed.ok() || device_->tripped()) device_->ForbidWrites();
  // Frees the library's state even when it returns an error, so fs_ is null afterwards and a
  // second Unmount() does nothing.
  errcode_t e = ext2fs_close_free(&fs_);
  fs_ = nullptr;
  if (!committed.ok()) return committed;
  // After a refused write an error from closing is expected, since writes are forbidden, and is
  // not reported again.
  if (e && !device_->tripped()) return Fail(ErrnoOf(e), std::string("close: ") + error_message(e));
  return FsStatus::Ok();
}

std::vector<std::pair<std::string, std::string>> ExtFileSystem::Describe() const {
  std::vector<std::pair<std::string, std::string>> lines;
  if (fs_ == nullptr) return lines;
  lines.emplace_back("Block size", std::to_string(fs_->blocksize) + " bytes");
  lines.emplace_back("Blocks", std::to_string(ext2fs_blocks_count(fs_->super)));
  lines.emplace_back("Free blocks", std::to_string(ext2fs_free_blocks_count(fs_->super)));
  lines.emplace_back("Inodes", std::to_string(fs_->super->s_inodes_count));
  lines.emplace_back("Free inodes", std::to_string(fs_->super->s_free_inodes_count));
  // A label that uses its full length has no closing NUL on the volume; the extra zero byte
  // supplies one.
  char label[EXT2_LABEL_LEN + 1] = {};
  std::memcpy(label, fs_->super->s_volume_name, EXT2_LABEL_LEN);
  if (label[0] != '\0') lines.emplace_back("Label", label);
  if (!readOnlyReason_.empty()) lines.emplace_back("Read-only", readOnlyReason_);
  return lines;
}

FsStatus ExtFileSystem::ProtectRange(uint64_t firstSector, uint64_t lastSector) {
  if (FsStatus s = Mounted(); !s.ok()) return s;
  // Both ends belong to the range, so equal numbers protect one sector.
  if (firstSector > lastSector) return Fail(EINVAL, "empty range");
  device_->Protect(firstSector, lastSector);
  return FsStatus::Ok();
}

}  // namespace

bool ProbeExt(SectorDevice& device) {
  // Two sectors, read from byte 1024 on, hold the whole superblock.
  uint8_t sectors[2 * kSectorSize];
  if (device.Read(kSuperblockOffset / kSectorSize, 2, sectors) != 0) return false;
  // Built byte by byte, so the machine's own byte order does not matter: the volume holds 53 and
  // then EF.
  const uint16_t magic = static_cast<uint16_t>(sectors[kMagicOffset] |
                                               (sectors[kMagicOffset + 1] << 8));
  return magic == kExtMagic;
}

FsStatus MountExt(SectorDevice& device, const FsMountOptions& options,
                  std::unique_ptr<FileSystem>* fileSystem) {
  fileSystem->reset();
  auto bounded = std::make_unique<ProtectedRangeDevice>(&device, options.deviceSectors);
  // Nothing is written while the volume is looked at: a refusal below is turned into a
  // read-only open, and a read-write one starts only once it is known to be allowed.
  bounded->ForbidWrites();
  // Holds the address of this very device object, so the name is good just as long as `bounded` is
  // not replaced.
  const std::string name = DeviceName(bounded.get());
  ext2_filsys fs = nullptr;
  std::string reason;
  // Opened without the RW flag for the first look. The 64BITS flag lets the library take volumes
  // whose block numbers need more than 32 bits.
  errcode_t e = ext2fs_open2(name.c_str(), nullptr, EXT2_FLAG_64BITS, 0, 0, &g_deviceManager, &fs);
  bool damaged = false;
  if (e == 0) {
    // Bitmaps whose checksums do not match (a kill between the writes of a bitmap and of its
    // group's descriptor) are read all the same, for reading only.
    e = ext2fs_read_bitmaps(fs);
    if (e) {
      // Without the dirty flag, closing has no reason to write to a device that forbids it.
      fs->flags &= ~EXT2_FLAG_DIRTY;
      ext2fs_close_free(&fs);
    }
  }
  if (e == EXT2_ET_SB_CSUM_INVALID || e == EXT2_ET_BLOCK_BITMAP_CSUM_INVALID ||
      e == EXT2_ET_INODE_BITMAP_CSUM_INVALID) {
    damaged = true;
    // Second try with checksum errors ignored, so that files can still be copied off. The result
    // is mounted read-only without asking for more reasons.
    e = ext2fs_open2(name.c_str(), nullptr, EXT2_FLAG_64BITS | EXT2_FLAG_IGNORE_CSUM_ERRORS, 0, 0,
                     &g_deviceManager, &fs);
    if (e == 0 && (e = ext2fs_read_bitmaps(fs)) != 0) ext2fs_close_free(&fs);
  }
  if (e) return Fail(EIO, std::string("not a usable ext file system: ") + error_message(e));
  if (damaged) {
    *fileSystem = std::make_unique<ExtFileSystem>(
        std::move(bounded), fs, true,
        "the volume's checksums do not match (run e2fsck on it): read-only");
    return FsStatus::Ok();
  }
  // Why the volume cannot take changes is worked out even for a read-only mount, so that
  // `info` can say it.
  bool readOnly = options.readOnly;
  {
    // Changes that sit in the journal have not reached their places yet, so writing now would mix
    // with a later recovery.
    if (ext2fs_has_feature_journal_needs_recovery(fs->super)) {
      reason = "the journal needs recovery, which this program cannot do: read-only (run "
               "e2fsck on the volume to recover it)";
    } else if (fs->super->s_feature_incompat & ~EXT2_LIB_FEATURE_INCOMPAT_SUPP ||
               fs->super->s_feature_ro_compat & ~EXT2_LIB_FEATURE_RO_COMPAT_SUPP) {
      reason = "the volume uses features this program cannot write: read-only";
    } else if (!(fs->super->s_state & EXT2_VALID_FS) || (fs->super->s_state & EXT2_ERROR_FS)) {
      reason = "the volume was not closed cleanly or has errors recorded (run e2fsck on it): "
               "read-only";
    }
    readOnly = readOnly || !reason.empty();
  }
  if (!readOnly) {
    // The handle goes before the device: its channel holds the address of the old `bounded`, which
    // the next line destroys.
    ext2fs_close_free(&fs);
    bounded = std::make_unique<ProtectedRangeDevice>(&device, options.deviceSectors);
    // The new device has another address, so the name has to be made again.
    const std::string writable = DeviceName(bounded.get());
    e = ext2fs_open2(writable.c_str(), nullptr, EXT2_FLAG_64BITS | EXT2_FLAG_RW, 0, 0,
                     &g_deviceManager, &fs);
    if (e) return Fail(EIO, std::string("not a usable ext file system: ") + error_message(e));
  }
  if (!readOnly) {
    // Read again because this is a new handle; allocating and freeing work on these bitmaps.
    if (errcode_t loaded = ext2fs_read_bitmaps(fs)) {
      fs->flags &= ~EXT2_FLAG_DIRTY;
      ext2fs_close_free(&fs);
      return Fail(EIO, std::string("cannot read the allocation bitmaps: ") + error_message(loaded));
    }
  }
  if (!readOnly) {
    // Not clean while we write, as the kernel marks it: after a kill the next mount opens it
    // read-only until e2fsck has looked (a write then could hand out blocks a file still holds).
    fs->super->s_state &= ~EXT2_VALID_FS;
    ext2fs_mark_super_dirty(fs);
    // Written at once, so the mark is on the volume before the first change. If that fails, the
    // handle is closed without another try at writing.
    if (errcode_t marked = ext2fs_flush(fs)) {
      fs->flags &= ~EXT2_FLAG_DIRTY;
      ext2fs_close_free(&fs);
      return Fail(ErrnoOf(marked), std::string("cannot write the superblock: ") +
                                       error_message(marked));
    }
  }
  *fileSystem = std::make_unique<ExtFileSystem>(std::move(bounded), fs, readOnly, reason);
  return FsStatus::Ok();
}

// The cast is unchecked: the argument must be a file system made by MountExt().
std::string ExtReadOnlyReason(const FileSystem& fileSystem) {
  return static_cast<const ExtFileSystem&>(fileSystem).readOnlyReason();
}

// To be used together with ExtDeviceName(): this manager accepts just the names which that
// function makes.
io_manager ExtDeviceManager() { return &g_deviceManager; }

// The device must stay alive, at the same address, until the channel opened under this name is
// closed.
std::string ExtDeviceName(ProtectedRangeDevice* device) { return DeviceName(device); }

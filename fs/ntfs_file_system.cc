// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/ntfs_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

// libntfs-3g's headers, in the order they build on each other (after the standard ones: they
// define min and max as macros, dropped below).
extern "C" {
#include <ntfs-3g/types.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/device.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/logging.h>
#include <ntfs-3g/ntfstime.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/volume.h>
}
#undef min
#undef max

#include "fs/protected_range_device.h"

namespace {

// Reads and writes NTFS volumes through libntfs-3g, whose device calls a table of functions
// carries to a ProtectedRangeDevice that can refuse writes. A mount yields one object holding that
// device, the channel to it and the library's volume. Path calls split the path, walk down from
// the root folder inode by inode, and act on the last one. Open files keep a plain pointer to that
// object for errors and syncing, so they must be closed before it is unmounted. Once a write into
// the protected range is refused, the file system turns read-only.
constexpr size_t kSignatureOffset = 3;  // OEM name in the boot sector
// Blanks fill the name to the eight bytes that ProbeNtfs compares; the terminating null takes no
// part.
constexpr char kSignature[] = "NTFS    ";
constexpr size_t kSectorCountOffset = 0x28;  // the volume's sectors, 64 bits little-endian
// The largest file NTFS addresses (2^64 - 1 bytes in principle; 16 TiB - 64 KiB on Windows,
// which this program keeps to so that Windows can open every file made here).
constexpr uint64_t kLargestFile = (uint64_t{16} << 40) - 65536;

// --- The device-operations table: libntfs-3g's device calls onto the ProtectedRangeDevice ------

struct Channel {
  // Not owned: MakeParts points it at the device made beside it, which has to stay alive as long
  // as the library uses this channel.
  ProtectedRangeDevice* device = nullptr;
  // Byte offset for the calls that carry none (DevRead, DevWrite, DevSeek); DevPread and DevPwrite
  // leave it alone.
  int64_t position = 0;
};

// The cast holds because MountDevice passes a Channel as the private data of the device it
// allocates.
Channel* ChannelOf(ntfs_device* dev) { return static_cast<Channel*>(dev->d_private); }

// The size of the whole device under the volume, not the size the boot sector gives; SEEK_END and
// the clipping of reads and writes go by it.
int64_t DeviceBytes(ntfs_device* dev) {
  return static_cast<int64_t>(ChannelOf(dev)->device->sectors() * kSectorSize);
}

// The library's convention: -1 with errno set.
int Failed(int rc) {
  // The device's results are negated errno values: -EINVAL comes in, errno becomes EINVAL and the
  // library gets -1.
  errno = -rc;
  return -1;
}

int DevOpen(ntfs_device* dev, int flags) {
  // One open at a time: the flag set below stays until DevClose clears it.
  if (NDevOpen(dev)) {
    errno = EBUSY;
    return -1;
  }
  // The mark makes DevPwrite answer EROFS before it reaches the device, on top of any refusal by
  // the device itself.
  if ((flags & O_ACCMODE) == O_RDONLY) NDevSetReadOnly(dev);
  NDevSetOpen(dev);
  return 0;
}

// Only the open mark goes; the channel and the device belong to whoever mounted the volume and
// outlast this call.
int DevClose(ntfs_device* dev) {
  NDevClearOpen(dev);
  return 0;
}

// Moves the shared position as lseek does: past the end is allowed (a read there gives 0 bytes),
// before the start is not. With the position at 1024, SEEK_CUR and -512 gives 512, while -2048
// fails with EINVAL and leaves the position at 1024.
s64 DevSeek(ntfs_device* dev, s64 offset, int whence) {
  Channel* channel = ChannelOf(dev);
  // An unknown whence falls through to the device size here, but the check below refuses it before
  // the base is used to move.
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? channel->position : DeviceBytes(dev);
  if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || base + offset < 0) {
    errno = EINVAL;
    return -1;
  }
  channel->position = base + offset;
  return channel->position;
}

// Bytes left on the device from `offset`, at most `count`.
s64 Clip(ntfs_device* dev, s64 count, s64 offset) {
  // On a device of 1048576 bytes, 4096 bytes asked for at offset 1048064 are cut to 512; at offset
  // 1048576 or beyond nothing is left and the result is 0.
  const int64_t size = DeviceBytes(dev);
  if (offset >= size || count <= 0) return 0;
  return std::min<s64>(count, size - offset);
}

// A read across the end is shortened and one past the end returns 0, as pread does on a file; only
// a negative offset or a device error gives -1.
s64 DevPread(ntfs_device* dev, void* buffer, s64 count, s64 offset) {
  if (offset < 0) return Failed(-EINVAL);
  const s64 length = Clip(dev, count, offset);
  if (length == 0) return 0;
  if (int rc = ChannelOf(dev)->device->ReadBytes(offset, length, buffer); rc != 0)
    return Failed(rc);
  return length;
}

s64 DevPwrite(ntfs_device* dev, const void* buffer, s64 count, s64 offset) {
  if (offset < 0) return Failed(-EINVAL);
  if (NDevReadOnly(dev)) return Failed(-EROFS);
  const s64 length = Clip(dev, count, offset);
  // A write that starts past the end must not return 0, which would look like no progress without
  // a reason, so it fails with ENOSPC; a request for no bytes is a success. One that crosses the
  // end is shortened.
  if (length == 0) return count > 0 ? Failed(-ENOSPC) : 0;
  if (int rc = ChannelOf(dev)->device->WriteBytes(offset, length, buffer); rc != 0)
    return Failed(rc);
  // Marked only after the device took the bytes; DevSync clears the mark again.
  NDevSetDirty(dev);
  return length;
}

// The position moves by what was really read, so a short read goes on at the right place and a
// failed one can be repeated.
s64 DevRead(ntfs_device* dev, void* buffer, s64 count) {
  s64 done = DevPread(dev, buffer, count, ChannelOf(dev)->position);
  if (done > 0) ChannelOf(dev)->position += done;
  return done;
}

// Goes through DevPwrite, so the read-only and end-of-device rules hold here too; the position
// moves only by the bytes written.
s64 DevWrite(ntfs_device* dev, const void* buffer, s64 count) {
  s64 done = DevPwrite(dev, buffer, count, ChannelOf(dev)->position);
  if (done > 0) ChannelOf(dev)->position += done;
  return done;
}

int DevSync(ntfs_device* dev) {
  // The dirty mark survives a failed sync, so the data does not pass for synced.
  if (int rc = ChannelOf(dev)->device->Sync(); rc != 0) return Failed(rc);
  NDevClearDirty(dev);
  return 0;
}

// Presents the device to the library as a regular file of the device's size, whatever really lies
// beneath it.
int DevStat(ntfs_device* dev, struct stat* buf) {
  std::memset(buf, 0, sizeof(*buf));
  buf->st_mode = S_IFREG | 0600;
  buf->st_size = DeviceBytes(dev);
  buf->st_blksize = kSectorSize;
  return 0;
}

// Answers the size questions the library may put to a Linux block device. The units differ:
// BLKGETSIZE64 gives bytes, BLKGETSIZE a number of sectors, BLKSSZGET the bytes in one sector.
int DevIoctl(ntfs_device* dev, unsigned long request, void* argp) {
  switch (request) {
    case BLKGETSIZE64:
      *static_cast<uint64_t*>(argp) = static_cast<uint64_t>(DeviceBytes(dev));
      return 0;
    case BLKGETSIZE:
      *static_cast<unsigned long*>(argp) = ChannelOf(dev)->device->sectors();
      return 0;
    case BLKSSZGET:
      *static_cast<int*>(argp) = kSectorSize;
      return 0;
    default:
      // The usual errno for an ioctl a device does not know, so that the caller can tell it from a
      // device failure.
      errno = ENOTTY;
      return -1;
  }
}

// One table serves all mounts; what differs between them is reached through the device's private
// Channel.
ntfs_device_operations g_deviceOperations = {
    .open = DevOpen,
    .close = DevClose,
    .seek = DevSeek,
    .read = DevRead,
    .write = DevWrite,
    .pread = DevPread,
    .pwrite = DevPwrite,
    .sync = DevSync,
    .stat = DevStat,
    .ioctl = DevIoctl,
};

// --- Names, paths, results ---------------------------------------------------------------------

FsStatus Fail(int code, const std::string& words) { return FsStatus(code, words); }

// The library's failure (errno) as a seam result.
FsStatus ErrnoStatus(int error, const std::string& what) {
  // A library call may fail without setting errno; EIO stands in so that a failure does not carry
  // code 0.
  if (error == 0) error = EIO;
  return Fail(error, what + ": " + std::strerror(error));
}

// Cuts an absolute path into names: "/a/b" gives {a, b}, "/" gives an empty list, which callers
// take as the root, and "/a/" gives {a}. Relative paths, doubled slashes as in "/a//b", and "." or
// ".." are refused, so a walk only ever goes downwards. On false the list may hold the names found
// so far.
bool SplitPath(const std::string& path, std::vector<std::string>* names) {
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

// A name in the volume's UTF-16, freed with it.
class WideName {
 public:
  explicit WideName(const std::string& name) {
    // The library allocates the buffer because units_ starts as null, and returns a negative
    // length for text it cannot convert; ok() must be asked before units() is used.
    length_ = ntfs_mbstoucs(name.c_str(), &units_);
  }
  ~WideName() { ntfs_ucsfree(units_); }
  WideName(const WideName&) = delete;
  WideName& operator=(const WideName&) = delete;
  bool ok() const { return length_ >= 0 && units_ != nullptr; }
  ntfschar* units() const { return units_; }
  // Counted in UTF-16 units, not in bytes or characters: a character outside the basic plane takes
  // two.
  int length() const { return length_; }

 private:
  ntfschar* units_ = nullptr;
  int length_ = -1;
};

FsTime TimeOf(ntfs_time time) {
  const timespec ts = ntfs2timespec(time);
  FsTime t;
  t.seconds = ts.tv_sec;
  t.nanoseconds = static_cast<uint32_t>(ts.tv_nsec);
  // An NTFS time of 0 is the start of 1601, taken here to mean that no time was recorded.
  t.known = time != 0;
  return t;
}

// The bits pass through unshifted, which works only while the kFsAttr values equal the NTFS
// attribute bits; all others, such as compressed or encrypted, are dropped.
uint32_t AttributesOf(FILE_ATTR_FLAGS flags) {
  const uint32_t bits = le32_to_cpu(flags);
  return bits & (kFsAttrReadOnly | kFsAttrHidden | kFsAttrSystem | kFsAttrArchive);
}

// Closes `ni`; false (errno set) when its changes could not be written. The library keeps an
// inode it could not write for a later try; there is none here (the failure is reported), so
// its changes are dropped and it is closed all the same.
bool CloseInode(ntfs_inode* ni) {
  if (ntfs_inode_close(ni) == 0) return true;
  // Saved at once, since the second close below may overwrite the errno the caller is to report.
  const int error = errno;
  // With all three marks cleared the second close finds nothing to write, so it can release the
  // inode.
  NInoClearDirty(ni);
  NInoFileNameClearDirty(ni);
  NInoAttrListClearDirty(ni);
  ntfs_inode_close(ni);
  errno = error;
  return false;
}

// An open inode, closed with its owner.
struct InodeCloser {
  // Drops the result of the close. Code that must know whether the changes were written releases
  // the inode and calls CloseInode itself, as SetWriteTime and NtfsFile::Close do.
  void operator()(ntfs_inode* ni) const {
    if (ni != nullptr) CloseInode(ni);
  }
};
using Inode = std::unique_ptr<ntfs_inode, InodeCloser>;

class NtfsFileSystem;

// One open file: its inode and the unnamed data attribute opened on it. Reads and writes go
// straight to the attribute; the record, the times and the device sync follow in Flush or Close.
class NtfsFile : public FsFile {
 public:
  NtfsFile(NtfsFileSystem* owner, Inode inode, ntfs_attr* data, bool writable)
      : owner_(owner), inode_(std::move(inode)), data_(data), writable_(writable) {}
  // A failure to write the last changes is lost here, so a writer who needs to know calls Close
  // first.
  ~NtfsFile() override { Close(); }

  FsStatus Read(uint64_t offset, void* buffer, size_t length, size_t* done) override;
  FsStatus Write(uint64_t offset, const void* buffer, size_t length) override;
  FsStatus SetSize(uint64_t size) override;
  uint64_t Size() const override { return data_ != nullptr ? data_->data_size : 0; }
  NodeId Id() const override { return NodeId{id_}; }
  FsStatus Flush() override;
  FsStatus Close() override;
  // Nothing is staged aside, so there is nothing to take back: bytes already written stay in the
  // file, and changes are flushed as in Close.
  FsStatus Abandon() override { return Close(); }

  void SetId(uint64_t id) { id_ = id; }

 private:
  // Not owned; used for errors, the write check and syncing, so the file system has to outlive the
  // file.
  NtfsFileSystem* owner_;
  Inode inode_;
  // Belongs to inode_ and is closed before it. Null means the file is closed, which the calls here
  // test first.
  ntfs_attr* data_;
  bool writable_;
  // Set before the first byte is written and cleared only when Flush has written the record, so
  // that a write that failed half way is still flushed on Close.
  bool changed_ = false;
  uint64_t id_ = 0;
};

class NtfsFileSystem : public FileSystem {
 public:
  // Takes over the parts of a mount that already succeeded. The library keeps raw pointers to the
  // Channel, and the Channel to the device; both live on the heap, so moving their owners in here
  // leaves those addresses valid.
  NtfsFileSystem(std::unique_ptr<ProtectedRangeDevice> device, std::unique_ptr<Channel> channel,
                 ntfs_volume* volume, bool readOnly, std::string readOnlyReason)
      : device_(std::move(device)), channel_(std::move(channel)), volume_(volume),
        readOnly_(readOnly),
        readOnlyReason_(std::move(readOnlyReason)) {
    traits_.kind = "NTFS";
    uint8_t boot[kSectorSize];
    if (device_->Read(0, 1, boot) == 0) {
      uint64_t count = 0;
      // Builds the little-endian count from its highest byte down: bytes 00 08 00 00 00 00 00 00
      // give 0x800, or 2048 sectors, and imageSectors_ becomes 2049 with the boot sector's copy.
      // If the read fails it stays 0.
      for (int i = 7; i >= 0; --i) count = (count << 8) | boot[kSectorCountOffset + i];
      imageSectors_ = count + 1;
    }
    traits_.largestFile = kLargestFile;
    traits_.caseInsensitive = true;
    // Rename deletes an existing target before it links the new name, so a stop between the two
    // leaves the target name missing for a while.
    traits_.atomicReplace = false;
    traits_.rangeProtection = true;
  }
  // Runs while device_ and channel_ still exist, as the library writes through them while it
  // unmounts. An error is lost here; callers who need it call Unmount themselves.
  ~NtfsFileSystem() override { Unmount(); }

  const FsTraits& Traits() const override { return traits_; }
  // ListNode accepts this node, while OpenNode refuses it along with the volume's own files.
  NodeId Root() const override { return NodeId{FILE_root}; }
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
  // The library's failure (errno) as a seam result; EXDEV (and read-only from now on) when the
  // device refused a write into the protected range.
  FsStatus Status(int error, const std::string& what);
  FsStatus Writable();

 private:
  FsStatus Mounted() const;
  FsStatus OpenInode(uint64_t mref, Inode* inode);
  // The inode `count` names down from the root.
  FsStatus Walk(const std::vector<std::string>& names, size_t count, Inode* inode);
  FsStatus Lookup(ntfs_inode* dir, const std::string& name, uint64_t* mref);
  FsStatus InfoOf(ntfs_inode* ni, const std::string& name, NodeInfo* info);
  FsStatus OpenData(Inode inode, uint32_t flags, std::unique_ptr<FsFile>* file);
  FsStatus CheckName(const WideName& name, const std::string& utf8) const;
  FsStatus Create(ntfs_inode* dir, const std::string& name, mode_t type, Inode* made);
  FsStatus IsBelow(uint64_t node, ntfs_inode* folder, bool* below);

  std::unique_ptr<ProtectedRangeDevice> device_;
  std::unique_ptr<Channel> channel_;  // the library's device reaches device_ through it
  uint64_t imageSectors_ = 0;
  // Owned until Unmount, which sets it to null; Mounted() tests exactly that.
  ntfs_volume* volume_;
  // Goes from false to true when a write into the protected range is refused, and is not set back.
  bool readOnly_;
  std::string readOnlyReason_;
  FsTraits traits_;
};

// --- NtfsFile ----------------------------------------------------------------------------------

FsStatus NtfsFile::Read(uint64_t offset, void* buffer, size_t length, size_t* done) {
  *done = 0;
  if (data_ == nullptr) return Fail(EIO, "file is closed");
  const uint64_t size = static_cast<uint64_t>(data_->data_size);
  // Reading at or past the end succeeds with *done at 0. A read over the end is cut: 100 bytes at
  // offset 950 of a file of 1000 become 50.
  if (offset >= size) return FsStatus::Ok();
  length = static_cast<size_t>(std::min<uint64_t>(length, size - offset));
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (*done < length) {
    s64 got = ntfs_attr_pread(data_, static_cast<s64>(offset + *done),
                              static_cast<s64>(length - *done), out + *done);
    if (got < 0) return owner_->Status(errno, "read");
    // The library gave no more bytes than the size promised; the loop ends and *done tells the
    // caller how many arrived.
    if (got == 0) break;
    *done += static_cast<size_t>(got);
  }
  return FsStatus::Ok();
}

FsStatus NtfsFile::Write(uint64_t offset, const void* buffer, size_t length) {
  if (data_ == nullptr) return Fail(EIO, "file is closed");
  if (!writable_) return Fail(EACCES, "file is open for reading only");
  if (FsStatus s = owner_->Writable(); !s.ok()) return s;
  // Subtracting instead of adding offset and length keeps the test right for values whose sum
  // would wrap round 64 bits.
  if (offset > kLargestFile || length > kLargestFile - offset)
    return Fail(EFBIG, "File too large");
  changed_ = true;
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  size_t written = 0;
  // The library may take only part of the bytes, so the rest is offered again. On an error the
  // earlier parts stay written, and how many is not reported.
  while (written < length) {
    s64 put = ntfs_attr_pwrite(data_, static_cast<s64>(offset + written),
                               static_cast<s64>(length - written), in + written);
    if (put < 0) return owner_->Status(errno, "write");
    // No progress without an error would otherwise repeat this loop for ever.
    if (put == 0) return Fail(ENOSPC, "No space left on device");
    written += static_cast<size_t>(put);
  }
  return FsStatus::Ok();
}

// Shrinks or extends the data attribute at once; the times and the record follow with the next
// Flush or Close.
FsStatus NtfsFile::SetSize(uint64_t size) {
  if (data_ == nullptr) return Fail(EIO, "file is closed");
  if (!writable_) return Fail(EACCES, "file is open for reading only");
  if (FsStatus s = owner_->Writable(); !s.ok()) return s;
  if (size > kLargestFile) return Fail(EFBIG, "File too large");
  changed_ = true;
  if (ntfs_attr_truncate(data_, static_cast<s64>(size)) != 0)
    return owner_->Status(errno, "set size");
  return FsStatus::Ok();
}

FsStatus NtfsFile::Flush() {
  if (data_ == nullptr) return Fail(EIO, "file is closed");
  if (!changed_) return FsStatus::Ok();
  // A compressed file's last compression block is written out only here.
  if (ntfs_attr_pclose(data_) != 0) return owner_->Status(errno, "write");
  // Sets the write and record-change times to now. A time given through SetWriteTime lasts only if
  // it is set after the last flush of changed data.
  ntfs_inode_update_times(inode_.get(), static_cast<ntfs_time_update_flags>(NTFS_UPDATE_MCTIME));
  if (ntfs_inode_sync(inode_.get()) != 0) return owner_->Status(errno, "write the file record");
  changed_ = false;
  return owner_->Commit();
}

FsStatus NtfsFile::Close() {
  if (data_ == nullptr) return FsStatus::Ok();
  // Flush needs data_, so it runs before the attribute is closed. From there on everything is
  // released even if it failed, and the first error is the one returned.
  FsStatus flushed = changed_ ? Flush() : FsStatus::Ok();
  ntfs_attr_close(data_);
  data_ = nullptr;
  // CloseInode stands first in the condition so that the inode is closed after a failed flush too.
  if (!CloseInode(inode_.release()) && flushed.ok()) return owner_->Status(errno, "close");
  return flushed;
}

// --- NtfsFileSystem ----------------------------------------------------------------------------

FsStatus NtfsFileSystem::Mounted() const {
  return volume_ != nullptr ? FsStatus::Ok() : Fail(EIO, "file system is unmounted");
}

// Must be given the errno of the failed call itself. The device's own mark is asked as well,
// because the library may turn its refusal into another error on the way up.
FsStatus NtfsFileSystem::Status(int error, const std::string& what) {
  if (device_->tripped() || error == EXDEV) {
    readOnly_ = true;
    return Fail(EXDEV, "a write into the protected hidden volume was refused; the volume is "
                       "read-only from now on");
  }
  return ErrnoStatus(error, what);
}

// The gate that changing calls pass before they touch anything; it covers being unmounted, a
// refused write and a read-only mount, in that order.
FsStatus NtfsFileSystem::Writable() {
  if (FsStatus s = Mounted(); !s.ok()) return s;
  if (device_->tripped())
    return Fail(EROFS, "read-only after a write into the protected hidden volume was refused");
  if (readOnly_)
    return Fail(EROFS, readOnlyReason_.empty() ? "Read-only file system" : readOnlyReason_);
  return FsStatus::Ok();
}

// Applied only to names about to be made. Existing names that Windows forbids can still be looked
// up, opened, removed and renamed to something better.
FsStatus NtfsFileSystem::CheckName(const WideName& name, const std::string& utf8) const {
  if (!name.ok()) return Fail(EILSEQ, "name is not valid UTF-8");
  if (name.length() == 0 || utf8 == "." || utf8 == "..")
    return Fail(EINVAL, "not a name for a file");
  // This limit also keeps the casts of the length to u8 in Create and Rename from cutting it.
  if (name.length() > NTFS_MAX_NAME_LEN)
    return Fail(EILSEQ, "name longer than 255 UTF-16 units");
  // Names Windows cannot open (reserved device names, <>:"|?*\, a trailing dot or space).
  if (ntfs_forbidden_names(volume_, name.units(), name.length(), TRUE))
    return Fail(EILSEQ, "a name Windows does not allow");
  return FsStatus::Ok();
}

FsStatus NtfsFileSystem::OpenInode(uint64_t mref, Inode* inode) {
  // The new inode is opened before reset closes the one held before, and on failure *inode keeps
  // what it had.
  ntfs_inode* ni = ntfs_inode_open(volume_, mref);
  if (ni == nullptr) return Status(errno == ENOENT ? ENOENT : errno, "open record");
  inode->reset(ni);
  return FsStatus::Ok();
}

// What MatchIgnoringCase looks for, and the first record reference that matched; all bits set
// means none yet.
struct CaseSearch {
  const ntfschar* name;
  int length;
  const ntfs_volume* volume;
  u64 found = static_cast<u64>(-1);
};

int MatchIgnoringCase(void* dirent, const ntfschar* name, const int nameLength, const int nameType,
                      const s64, const MFT_REF mref, const unsigned) {
  auto* search = static_cast<CaseSearch*>(dirent);
  // Short DOS names are passed over, and once a match is found the rest are ignored. Returning 0
  // keeps the scan going, so it runs to the end of the folder either way.
  if (nameType == FILE_NAME_DOS || search->found != static_cast<u64>(-1)) return 0;
  if (ntfs_names_are_equal(name, nameLength, search->name, search->length, IGNORE_CASE,
                           search->volume->upcase, search->volume->upcase_len))
    search->found = mref;
  return 0;
}

// Finds a name in an open folder and gives its record reference, first through the folder's index,
// then, if that finds nothing, by comparing each entry without case. The second way reads the
// whole folder, so a name that does not exist costs a full scan.
FsStatus NtfsFileSystem::Lookup(ntfs_inode* dir, const std::string& name, uint64_t* mref) {
  if (!(dir->mrec->flags & MFT_RECORD_IS_DIRECTORY)) return Fail(ENOTDIR, "path is not a valid directory");
  WideName wide(name);
  if (!wide.ok()) return Fail(EINVAL, "name is not valid UTF-8");
  // Cleared so that an old errno cannot be taken for the reason of a failed lookup; 0 and ENOENT
  // both count as not found below.
  errno = 0;
  u64 found = ntfs_inode_lookup_by_name(dir, wide.units(), wide.length());
  if (found == static_cast<u64>(-1) && (errno == ENOENT || errno == 0)) {
    // The library matches names of the Win32 space without case, and those of the POSIX space
    // (which its own driver makes) exactly; Windows users expect neither to depend on case.
    CaseSearch search{wide.units(), wide.length(), volume_};
    s64 position = 0;
    if (ntfs_readdir(dir, &position, &search, MatchIgnoringCase) != 0)
      return Status(errno, "read folder");
    found = search.found;
    // The scan leaves errno in no known state; this makes an unsuccessful search come out as a
    // missing name.
    errno = ENOENT;
  }
  if (found == static_cast<u64>(-1)) {
    if (errno == ENOENT || errno == 0) return Fail(ENOENT, "File/Directory not found");
    return Status(errno, "lookup");
  }
  // The volume's own files ($MFT, $Bitmap, ...) are not the user's to see.
  if (MREF(found) < FILE_first_user && MREF(found) != FILE_root)
    return Fail(ENOENT, "File/Directory not found");
  *mref = found;
  return FsStatus::Ok();
}

// Callers that need the parent pass names.size() - 1 as the count and look up the last name
// themselves. The inode returned may be a file, since only folders that are searched are checked.
FsStatus NtfsFileSystem::Walk(const std::vector<std::string>& names, size_t count,
                              Inode* inode) {
  Inode at;
  if (FsStatus s = OpenInode(FILE_root, &at); !s.ok()) return s;
  for (size_t i = 0; i < count; ++i) {
    uint64_t mref;
    FsStatus s = Lookup(at.get(), names[i], &mref);
    // A missing folder on the way is a path that leads nowhere, as the other file systems say.
    if (s.code() == ENOENT && i + 1 < names.size())
      return Fail(ENOTDIR, "path is not a valid directory");
    if (!s.ok()) return s;
    // Replaces the folder held in `at` with its child, closing the folder, so that the walk holds
    // at most two inodes at a time.
    if (FsStatus opened = OpenInode(mref, &at); !opened.ok()) return opened;
  }
  *inode = std::move(at);
  return FsStatus::Ok();
}

FsStatus NtfsFileSystem::InfoOf(ntfs_inode* ni, const std::string& name, NodeInfo* info) {
  *info = NodeInfo{};
  info->name = name;
  // The bare record number without the sequence number that a folder entry's reference carries.
  info->id = NodeId{ni->mft_no};
  info->isFolder = (ni->mrec->flags & MFT_RECORD_IS_DIRECTORY) != 0;
  if (!info->isFolder) {
    // The unnamed stream is the file's content; named streams do not count towards the size.
    // Folders skip this and keep the default size.
    ntfs_attr* data = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0);
    if (data == nullptr) return Status(errno, "open data");
    info->size = static_cast<uint64_t>(data->data_size);
    ntfs_attr_close(data);
  }
  info->writeTime = TimeOf(ni->last_data_change_time);
  info->createTime = TimeOf(ni->creation_time);
  info->accessTime = TimeOf(ni->last_access_time);
  info->attributes = AttributesOf(ni->flags);
  return FsStatus::Ok();
}

FsStatus NtfsFileSystem::Stat(const std::string& path, NodeInfo* info) {
  if (FsStatus s = Mounted(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return Fail(EINVAL, "malformed path");
  Inode ni;
  if (FsStatus s = Walk(names, names.size(), &ni); !s.ok()) return s;
  // The name is the caller's spelling, which may differ in case from the one stored in the folder;
  // the root has an empty name.
  return InfoOf(ni.get(), names.empty() ? std::string() : names.back(), info);
}

FsStatus NtfsFileSystem::List(const std::string& folderPath, std::vector<NodeInfo>* children) {
  children->clear();
  if (FsStatus s = Mounted(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(folderPath, &names)) return Fail(EINVAL, "malformed path");
  Inode ni;
  if (FsStatus s = Walk(names, names.size(), &ni); !s.ok()) return s;
  // Whether the node is a folder at all is checked in ListNode, which opens it again by number.
  return ListNode(NodeId{ni->mft_no}, children);
}

struct ListState {
  std::vector<std::pair<std::string, uint64_t>> entries;
};

int CollectEntry(void* dirent, const ntfschar* name, const int nameLength, const int nameType,
                 const s64, const MFT_REF mref, const unsigned) {
  auto* state = static_cast<ListState*>(dirent);
  // A file with a long name and a short one is listed once, under the long one.
  if (nameType == FILE_NAME_DOS) return 0;
  if (MREF(mref) < FILE_first_user) return 0;  // the volume's own files
  // Null asks the library to allocate the text, which is then released with free(). An entry whose
  // name cannot be converted is left out of the list.
  char* utf8 = nullptr;
  if (ntfs_ucstombs(name, nameLength, &utf8, 0) < 0 || utf8 == nullptr) return 0;
  std::string entry(utf8);
  free(utf8);
  // The folder's links to itself and its parent; those leading to the root are already dropped by
  // the record number test above.
  if (entry != "." && entry != "..") state->entries.emplace_back(std::move(entry), mref);
  return 0;
}

// Gathers names and references in one pass over the folder, then opens each child for its details.
// If either step fails the result is EIO, but the children completed until then stay in the list.
FsStatus NtfsFileSystem::ListNode(NodeId folder, std::vector<NodeInfo>* children) {
  children->clear();
  if (FsStatus s = Mounted(); !s.ok()) return s;
  Inode dir;
  if (FsStatus s = OpenInode(folder.value, &dir); !s.ok()) return s;
  if (!(dir->mrec->flags & MFT_RECORD_IS_DIRECTORY)) return Fail(ENOTDIR, "path is not a valid directory");
  ListState state;
  s64 position = 0;
  const bool read = ntfs_readdir(dir.get(), &position, &state, CollectEntry) == 0;
  // Kept now, since opening the children below changes errno; the error is reported only after the
  // entries that were read have been returned.
  const int readError = errno;
  for (const auto& [name, mref] : state.entries) {
    Inode child;
    NodeInfo info;
    FsStatus s = OpenInode(mref, &child);
    if (s.ok()) s = InfoOf(child.get(), name, &info);
    if (!s.ok()) return Fail(EIO, "folder listing cut short: " + s.words());
    children->push_back(std::move(info));
  }
  if (!read) return Fail(EIO, std::string("folder listing cut short: ") + std::strerror(readError));
  return FsStatus::Ok();
}

FsStatus NtfsFileSystem::OpenData(Inode inode, uint32_t flags, std::unique_ptr<FsFile>* file) {
  if (inode->mrec->flags & MFT_RECORD_IS_DIRECTORY) return Fail(EISDIR, "Is a directory");
  const bool writing = (flags & kFsOpenWrite) != 0;
  // Checked before the attribute is opened, so a refused write open leaves the file untouched.
  // Reading needs none of these checks.
  if (writing) {
    if (FsStatus s = Writable(); !s.ok()) return s;
    if (inode->flags & FILE_ATTR_READONLY) return Fail(EACCES, "the file is marked read-only");
    // Encrypted (EFS) files are Windows's to open.
    if (inode->flags & FILE_ATTR_ENCRYPTED) return Fail(ENOTSUP, "an encrypted (EFS) file");
  }
  ntfs_attr* data = ntfs_attr_open(inode.get(), AT_DATA, AT_UNNAMED, 0);
  if (data == nullptr) return Status(errno, "open data");
  // Taken before the inode moves into the file object, after which `inode` is null.
  const uint64_t id = inode->mft_no;
  auto opened = std::make_unique<NtfsFile>(this, std::move(inode), data, writing);
  opened->SetId(id);
  // Replace is the same as truncate here, as no second copy is staged. An already empty file is
  // skipped, so that it is not marked as changed; on failure the destructor closes the file.
  if (writing && (flags & (kFsOpenTruncate | kFsOpenReplace)) != 0 && opened->Size() != 0) {
    if (FsStatus s = opened->SetSize(0); !s.ok()) return s;
  }
  *file = std::move(opened);
  return FsStatus::Ok();
}

// Makes an empty file or folder with the given type in an open folder. The caller must have passed
// Writable() and found the name to be free.
FsStatus NtfsFileSystem::Create(ntfs_inode* dir, const std::string& name, mode_t type,
                                Inode* made) {
  WideName wide(name);
  if (FsStatus s = CheckName(wide, name); !s.ok()) return s;
  ntfs_inode* ni = ntfs_create(dir, const_cpu_to_le32(0), wide.units(),
                               static_cast<u8>(wide.length()), type);
  if (ni == nullptr) return Status(errno, "create");
  made->reset(ni);
  return FsStatus::Ok();
}

// Opens an existing file or, with the create flag, makes a missing one. Only the last name may be
// missing: Walk turns a missing folder on the way into ENOTDIR.
FsStatus NtfsFileSystem::Open(const std::string& path, uint32_t flags,
                              std::unique_ptr<FsFile>* file) {
  file->reset();
  if (FsStatus s = Mounted(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return Fail(EINVAL, "malformed path");
  if (names.empty()) return Fail(EISDIR, "Is a directory");
  Inode dir;
  if (FsStatus s = Walk(names, names.size() - 1, &dir); !s.ok()) return s;
  uint64_t mref;
  FsStatus found = Lookup(dir.get(), names.back(), &mref);
  if (found.ok()) {
    if ((flags & kFsOpenCreate) && (flags & kFsOpenExclusive)) return Fail(EEXIST, "file or directory already exists");
    Inode ni;
    if (FsStatus s = OpenInode(mref, &ni); !s.ok()) return s;
    // The folder is closed before the file is used, so that no second copy of its record stays
    // open while writing the file updates the entry that names it.
    dir.reset();
    return OpenData(std::move(ni), flags, file);
  }
  // Without the create flag a missing file comes back as ENOENT; other lookup errors must not lead
  // to a file being made.
  if (found.code() != ENOENT || !(flags & kFsOpenCreate)) return found;
  if (FsStatus s = Writable(); !s.ok()) return s;
  Inode made;
  if (FsStatus s = Create(dir.get(), names.back(), S_IFREG, &made); !s.ok()) return s;
  dir.reset();
  // A file just made is opened for writing even if the caller did not ask for it.
  return OpenData(std::move(made), flags | kFsOpenWrite, file);
}

FsStatus NtfsFileSystem::OpenNode(NodeId node, uint32_t flags, std::unique_ptr<FsFile>* file) {
  file->reset();
  if (FsStatus s = Mounted(); !s.ok()) return s;
  // Covers the root and the volume's own files, whose record numbers all lie below the first user
  // record.
  if (MREF(node.value) < FILE_first_user) return Fail(ENOENT, "no such node");
  Inode ni;
  if (FsStatus s = OpenInode(node.value, &ni); !s.ok()) return s;
  return OpenData(std::move(ni), flags, file);
}

FsStatus NtfsFileSystem::MakeFolder(const std::string& path) {
  if (FsStatus s = Writable(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return Fail(EINVAL, "malformed path");
  if (names.empty()) return Fail(EINVAL, "the root folder exists");
  Inode dir;
  if (FsStatus s = Walk(names, names.size() - 1, &dir); !s.ok()) return s;
  uint64_t mref;
  FsStatus found = Lookup(dir.get(), names.back(), &mref);
  if (found.ok()) return Fail(EEXIST, "file or directory already exists");
  // Only a name known to be missing may be created; after a read error the folder might well hold
  // it.
  if (found.code() != ENOENT) return found;
  Inode made;
  if (FsStatus s = Create(dir.get(), names.back(), S_IFDIR, &made); !s.ok()) return s;
  // Closing writes out the new folder and its changed parent, so both have to go before Commit
  // syncs the device.
  made.reset();
  dir.reset();
  return Commit();
}

FsStatus NtfsFileSystem::Remove(const std::string& path) {
  if (FsStatus s = Writable(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return Fail(EINVAL, "malformed path");
  if (names.empty()) return Fail(EINVAL, "the root folder cannot be removed");
  Inode dir, ni;
  if (FsStatus s = Walk(names, names.size() - 1, &dir); !s.ok()) return s;
  uint64_t mref;
  if (FsStatus s = Lookup(dir.get(), names.back(), &mref); !s.ok()) return s;
  if (FsStatus s = OpenInode(mref, &ni); !s.ok()) return s;
  // A folder must be empty. The check sets errno, which tells a folder with entries from one that
  // could not be read.
  if ((ni->mrec->flags & MFT_RECORD_IS_DIRECTORY) && ntfs_check_empty_dir(ni.get()) != 0)
    return errno == ENOTEMPTY ? Fail(ENOTEMPTY, "The directory is not empty") : Status(errno, "read folder");
  WideName wide(names.back());
  if (!wide.ok()) return Fail(EINVAL, "name is not valid UTF-8");
  // The library closes both inodes, whatever the outcome.
  if (ntfs_delete(volume_, path.c_str(), ni.release(), dir.release(), wide.units(),
                  static_cast<u8>(wide.length())) != 0)
    return Status(errno, "delete");
  return Commit();
}

// Climbs from `folder` through its parents to the root, looking for `node`. Moving "/a" to
// "/a/b/c" starts at "b", reaches "a" and gives true. The folder itself counts as below.
FsStatus NtfsFileSystem::IsBelow(uint64_t node, ntfs_inode* folder, bool* below) {
  *below = false;
  uint64_t at = folder->mft_no;
  // The bound ends the climb on a damaged volume whose parents form a ring, which would never
  // reach the root.
  for (int depth = 0; depth < 4096; ++depth) {
    if (MREF(at) == MREF(node)) {
      *below = true;
      return FsStatus::Ok();
    }
    if (MREF(at) == FILE_root) return FsStatus::Ok();
    Inode ni;
    if (FsStatus s = OpenInode(at, &ni); !s.ok()) return s;
    ntfs_inode* parent = ntfs_dir_parent_inode(ni.get());
    if (parent == nullptr) return Status(errno, "find parent folder");
    at = parent->mft_no;
    ntfs_inode_close(parent);
  }
  return Fail(EIO, "folder tree too deep or looped");
}

// Moves by adding the new name to the node and then deleting the old one. All checks come before
// the first change; an existing target is then deleted, the new name linked, the old name removed
// and the device synced.
FsStatus NtfsFileSystem::Rename(const std::string& from, const std::string& to, RenameMode mode) {
  if (FsStatus s = Writable(); !s.ok()) return s;
  std::vector<std::string> fromNames, toNames;
  if (!SplitPath(from, &fromNames) || !SplitPath(to, &toNames))
    return Fail(EINVAL, "malformed path");
  if (fromNames.empty() || toNames.empty()) return Fail(EINVAL, "the root folder cannot move");
  WideName fromWide(fromNames.back()), toWide(toNames.back());
  if (!fromWide.ok()) return Fail(EINVAL, "name is not valid UTF-8");
  // Only the new name must be one that Windows allows; the old one need only convert, so that a
  // file with a forbidden name can be renamed.
  if (FsStatus s = CheckName(toWide, toNames.back()); !s.ok()) return s;
  Inode fromDir, toDir, ni;
  if (FsStatus s = Walk(fromNames, fromNames.size() - 1, &fromDir); !s.ok()) return s;
  uint64_t mref;
  if (FsStatus s = Lookup(fromDir.get(), fromNames.back(), &mref); !s.ok()) return s;
  if (FsStatus s = Walk(toNames, toNames.size() - 1, &toDir); !s.ok()) return s;
  // Walk does not check its last inode, so "/file/x" as a target is caught here, before anything
  // is opened for change.
  if (!(toDir->mrec->flags & MFT_RECORD_IS_DIRECTORY)) return Fail(ENOTDIR, "path is not a valid directory");
  if (FsStatus s = OpenInode(mref, &ni); !s.ok()) return s;
  const bool isFolder = (ni->mrec->flags & MFT_RECORD_IS_DIRECTORY) != 0;
  if (isFolder) {
    bool below = false;
    if (FsStatus s = IsBelow(mref, toDir.get(), &below); !s.ok()) return s;
    if (below) return Fail(EINVAL, "a folder cannot move into itself");
  }
  const bool sameFolder = fromDir->mft_no == toDir->mft_no;
  // One folder is changed through one inode: two open for the same record would each write
  // their own copy of its index.
  if (sameFolder) toDir.reset();
  // Picks the folder anew at each use, since the inodes are released and opened again when a
  // target is replaced.
  auto target = [&]() { return sameFolder ? fromDir.get() : toDir.get(); };
  uint64_t existing;
  FsStatus found = Lookup(target(), toNames.back(), &existing);
  // Record numbers decide whether both names mean one node. Two hard links to one file in
  // different folders are left alone and count as success, as rename does in POSIX.
  if (found.ok() && MREF(existing) == MREF(mref)) {
    // The same node under a name that differs in case only (or the same name): a new spelling.
    if (!sameFolder || fromNames.back() == toNames.back()) return FsStatus::Ok();
  } else if (found.ok()) {
    if (mode == RenameMode::kKeep) return Fail(EEXIST, "file or directory already exists");
    Inode replaced;
    if (FsStatus s = OpenInode(existing, &replaced); !s.ok()) return s;
    // Only like replaces like: a file a file, and a folder an empty folder.
    const bool targetFolder = (replaced->mrec->flags & MFT_RECORD_IS_DIRECTORY) != 0;
    if (targetFolder && !isFolder) return Fail(EISDIR, "Is a directory");
    if (!targetFolder && isFolder) return Fail(ENOTDIR, "path is not a valid directory");
    if (targetFolder && ntfs_check_empty_dir(replaced.get()) != 0)
      return Fail(ENOTEMPTY, "The directory is not empty");
    // The library closes the replaced node and its folder: the folder is opened again after.
    ntfs_inode* folder = sameFolder ? fromDir.release() : toDir.release();
    const uint64_t folderRef = folder->mft_no;
    if (ntfs_delete(volume_, to.c_str(), replaced.release(), folder, toWide.units(),
                    static_cast<u8>(toWide.length())) != 0)
      return Status(errno, "delete the replaced file");
    // The link below needs an open folder, so the same record goes back into the pointer that was
    // released.
    if (FsStatus s = OpenInode(folderRef, sameFolder ? &fromDir : &toDir); !s.ok()) return s;
  } else if (found.code() != ENOENT) {
    return found;
  }
  // The new name first, then the old one goes: a kill between leaves two names, never none.
  if (ntfs_link(ni.get(), target(), toWide.units(), static_cast<u8>(toWide.length())) != 0)
    return Status(errno, "link");
  // Closes the target folder before the old name is deleted, so that the new entry is written out
  // first. In a move within one folder it is already null.
  toDir.reset();
  // The library closes the node and the old folder.
  if (ntfs_delete(volume_, from.c_str(), ni.release(), fromDir.release(), fromWide.units(),
                  static_cast<u8>(fromWide.length())) != 0)
    return Status(errno, "remove the old name");
  return Commit();
}

FsStatus NtfsFileSystem::SetWriteTime(const std::string& path, const FsTime& time) {
  if (FsStatus s = Writable(); !s.ok()) return s;
  std::vector<std::string> names;
  if (!SplitPath(path, &names)) return Fail(EINVAL, "malformed path");
  Inode ni;
  if (FsStatus s = Walk(names, names.size(), &ni); !s.ok()) return s;
  timespec ts{};
  ts.tv_sec = time.seconds;
  ts.tv_nsec = time.nanoseconds;
  // The library keeps times in units of 100 nanoseconds, so finer parts of the given time are
  // lost.
  ni->last_data_change_time = timespec2ntfs(ts);
  ni->last_mft_change_time = ntfs_current_time();
  // The times live in the record and in each folder entry that names the file.
  NInoSetDirty(ni.get());
  NInoFileNameSetDirty(ni.get());
  // Closed by hand instead of by the owner, because closing is what writes the times and its
  // failure has to reach the caller.
  if (!CloseInode(ni.release())) return Status(errno, "write the file record");
  return Commit();
}

FsUsage NtfsFileSystem::Usage() const {
  FsUsage usage;
  if (volume_ == nullptr) return usage;
  usage.unitBytes = volume_->cluster_size;
  usage.totalBytes = static_cast<uint64_t>(volume_->nr_clusters) * volume_->cluster_size;
  // The library's count is signed, so anything below zero is shown as no free space instead of
  // turning into a huge unsigned number.
  usage.freeBytes = volume_->free_clusters > 0
                        ? static_cast<uint64_t>(volume_->free_clusters) * volume_->cluster_size
                        : 0;
  usage.volumeSectors = usage.totalBytes / kSectorSize;
  // The boot sector's count, and its copy in the sector after them.
  usage.imageSectors = std::min(imageSectors_, device_->sectors());
  return usage;
}

// Syncs the device only; inodes still open hold their changes until they are closed or synced. A
// read-only file system, or one with a refused write, returns success without syncing.
FsStatus NtfsFileSystem::Commit() {
  if (FsStatus s = Mounted(); !s.ok()) return s;
  if (readOnly_ || device_->tripped()) return FsStatus::Ok();
  if (ntfs_device_sync(volume_->dev) != 0) return Status(errno, "sync");
  return FsStatus::Ok();
}

FsStatus NtfsFileSystem::Unmount() {
  if (volume_ == nullptr) return FsStatus::Ok();
  // The library writes while unmounting; after a refusal these writes are all turned away, so that
  // no further half of an interrupted change gets out.
  if (device_->tripped()) device_->ForbidWrites();
  const bool clean = ntfs_umount(volume_, FALSE) == 0;
  const int error = errno;
  // Cleared even after a failure, so that a second call, such as the destructor's, does nothing.
  volume_ = nullptr;
  // After a refused write an error here is expected and was already reported as EXDEV, so it is
  // not raised again.
  if (!clean && !device_->tripped()) return ErrnoStatus(error, "unmount");
  return FsStatus::Ok();
}

std::vector<std::pair<std::string, std::string>> NtfsFileSystem::Describe() const {
  std::vector<std::pair<std::string, std::string>> lines;
  if (volume_ == nullptr) return lines;
  lines.emplace_back("Version", std::to_string(volume_->major_ver) + "." +
                                    std::to_string(volume_->minor_ver));
  lines.emplace_back("Cluster size", std::to_string(volume_->cluster_size) + " bytes");
  lines.emplace_back("Clusters", std::to_string(volume_->nr_clusters));
  // Held at 0 or above for the same reason as in Usage.
  lines.emplace_back("Free clusters", std::to_string(std::max<s64>(volume_->free_clusters, 0)));
  lines.emplace_back("File record size", std::to_string(volume_->mft_record_size) + " bytes");
  if (volume_->vol_name != nullptr && volume_->vol_name[0] != '\0')
    lines.emplace_back("Label", volume_->vol_name);
  if (!readOnlyReason_.empty()) lines.emplace_back("Read-only", readOnlyReason_);
  return lines;
}

FsStatus NtfsFileSystem::ProtectRange(uint64_t firstSector, uint64_t lastSector) {
  if (FsStatus s = Mounted(); !s.ok()) return s;
  // Equal bounds pass, as a range of one sector; only a first sector above the last counts as
  // empty.
  if (firstSector > lastSector) return Fail(EINVAL, "empty range");
  device_->Protect(firstSector, lastSector);
  return FsStatus::Ok();
}

// The library reports to stderr by default; its words reach the user through our results.
void QuietLibrary() {
  // The log handler is one for the whole process, so it is set once however many volumes are
  // mounted, and from whichever thread comes first.
  static std::once_flag once;
  std::call_once(once, [] { ntfs_log_set_handler(ntfs_log_handler_null); });
}

// Mounts through our device table over `channel` (which must outlive the volume); null with
// errno on failure (the library's device is freed then).
ntfs_volume* MountDevice(Channel* channel, ntfs_mount_flags flags) {
  ntfs_device* dev = ntfs_device_alloc("vaultlens", 0, &g_deviceOperations, channel);
  if (dev == nullptr) return nullptr;
  ntfs_volume* volume = ntfs_device_mount(dev, flags);
  if (volume == nullptr) {
    // Freeing the device may change errno, and callers build their message from it.
    const int error = errno;
    ntfs_device_free(dev);
    errno = error;
  }
  return volume;
}

// A device for one mount: bounded, and refusing every write when `readOnly`.
struct MountDeviceParts {
  std::unique_ptr<ProtectedRangeDevice> device;
  std::unique_ptr<Channel> channel;
};

MountDeviceParts MakeParts(SectorDevice& device, const FsMountOptions& options, bool readOnly) {
  MountDeviceParts parts;
  parts.device = std::make_unique<ProtectedRangeDevice>(&device, options.deviceSectors);
  // Forbidden before the library sees the device, so that not even mounting can write.
  if (readOnly) parts.device->ForbidWrites();
  parts.channel = std::make_unique<Channel>(Channel{parts.device.get(), 0});
  return parts;
}

}  // namespace

// Reads one sector and compares the name in it. A read error counts as no NTFS, so the caller
// cannot tell the two apart.
bool ProbeNtfs(SectorDevice& device) {
  uint8_t sector[kSectorSize];
  const int rc = device.Read(0, 1, sector);
  if (rc != 0) return false;
  return std::memcmp(sector + kSignatureOffset, kSignature, 8) == 0;
}

// Mounts up to three times: read-only to see whether the volume is usable, then for writing if the
// caller wants that, then read-only again if the library refuses. Each attempt gets a device of
// its own, as a read-only one refuses writes from the start.
FsStatus MountNtfs(SectorDevice& device, const FsMountOptions& options,
                   std::unique_ptr<FileSystem>* fileSystem) {
  fileSystem->reset();
  QuietLibrary();
  // Looked at read-only first, with the device refusing every write, so that a volume the
  // library cannot mount is left untouched.
  MountDeviceParts parts = MakeParts(device, options, true);
  ntfs_volume* volume = MountDevice(parts.channel.get(), NTFS_MNT_RDONLY);
  if (volume == nullptr) return ErrnoStatus(errno, "not a usable NTFS volume");
  std::string reason;
  bool readOnly = options.readOnly;
  if (!readOnly) {
    // Must come before the new parts are assigned, as that destroys the device and channel this
    // volume still uses.
    ntfs_umount(volume, FALSE);
    parts = MakeParts(device, options, false);
    // The library refuses to write a volume Windows hibernated on or left with an unclean
    // journal (it does not replay it): such a volume opens read-only.
    volume = MountDevice(parts.channel.get(), NTFS_MNT_NONE);
    if (volume == nullptr) {
      // The text is kept by the file system, which gives it as the reason when a write is refused
      // and shows it in Describe.
      reason = std::string("Windows left the volume in use (hibernated, or not shut down "
                           "cleanly: ") + std::strerror(errno) +
               "): read-only; shut Windows down fully to write to it";
      readOnly = true;
      // The device for writing is replaced by one that refuses writes, so that read-only holds
      // below the library as well.
      parts = MakeParts(device, options, true);
      volume = MountDevice(parts.channel.get(), NTFS_MNT_RDONLY);
      if (volume == nullptr) return ErrnoStatus(errno, "not a usable NTFS volume");
    }
  }
  // Counts the free clusters once; Usage and Describe read the number from the volume afterwards.
  if (ntfs_volume_get_free_space(volume) != 0) {
    // Saved because the unmount may change errno. The volume has no owner yet, so it is unmounted
    // by hand.
    const int error = errno;
    ntfs_umount(volume, FALSE);
    return ErrnoStatus(error, "cannot read the cluster bitmap");
  }
  *fileSystem = std::make_unique<NtfsFileSystem>(std::move(parts.device), std::move(parts.channel),
                                                 volume, readOnly, reason);
  return FsStatus::Ok();
}

// The cast is not checked, so the argument has to be a file system that MountNtfs made. The text
// is empty if writing is allowed or the caller asked for read-only.
std::string NtfsReadOnlyReason(const FileSystem& fileSystem) {
  return static_cast<const NtfsFileSystem&>(fileSystem).readOnlyReason();
}

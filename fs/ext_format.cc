// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/ext_format.h"

extern "C" {
#include <et/com_err.h>
}
#include <ext2fs/ext2_fs.h>
#include <ext2fs/ext2fs.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "fs/ext_io_manager.h"
#include "fs/protected_range_device.h"

namespace {

// Builds a fresh ext4 file system by filling in superblock fields and letting libext2fs lay out,
// allocate and write the rest. FormatExt4 checks its arguments, creates the library handle and
// then runs the steps in a fixed order: group tables, inode tables, folders, journal, close. The
// helpers work on that one handle and pass back the library's error code, which FormatExt4 turns
// into an EIO status naming the step.
constexpr uint32_t kLogBlockSize4K = 2;  // 1024 << 2
constexpr uint32_t kLogBlockSize1K = 0;
constexpr uint64_t kSmallVolumeBytes = 512ull << 20;  // 1 KiB blocks below, as mke2fs's "small"
constexpr uint16_t kInodeSize = 256;
constexpr uint16_t kExtraInodeSize = 32;
constexpr int kLostFoundBlocks = 4;  // e2fsck wants room there without allocating

FsStatus Failed(const char* step, errcode_t e) {
  return FsStatus(EIO, std::string("Cannot make the ext4 file system (") + step + "): " +
                           error_message(e));
}

// A short count fails the comparison just as -1 does, so success means the whole buffer was
// filled.
bool RandomBytes(void* buffer, size_t length) {
  return getrandom(buffer, length, 0) == static_cast<ssize_t>(length);
}

// Must run before ext2fs_initialize, which derives the layout from these bits, such as the
// descriptor size and the groups that hold backups.
void SetFeatures(ext2_super_block* sb) {
  ext2fs_set_feature_dir_index(sb);
  ext2fs_set_feature_xattr(sb);
  ext2fs_set_feature_filetype(sb);
  ext2fs_set_feature_extents(sb);
  ext2fs_set_feature_64bit(sb);
  ext2fs_set_feature_flex_bg(sb);
  ext2fs_set_feature_sparse_super(sb);
  ext2fs_set_feature_large_file(sb);
  ext2fs_set_feature_huge_file(sb);
  ext2fs_set_feature_dir_nlink(sb);
  ext2fs_set_feature_extra_isize(sb);
  ext2fs_set_feature_metadata_csum(sb);
}

// Every inode table starts out zero (the volume holds random bytes), so none is left for the
// kernel to clear later.
errcode_t ZeroInodeTables(ext2_filsys fs) {
  for (dgrp_t group = 0; group < fs->group_desc_count; ++group) {
    if (errcode_t e = ext2fs_zero_blocks2(fs, ext2fs_inode_table_loc(fs, group),
                                          static_cast<int>(fs->inode_blocks_per_group), nullptr,
                                          nullptr))
      return e;
    // The flag lies inside the group descriptor, so the descriptor's checksum has to be computed
    // after it is set.
    ext2fs_bg_flags_set(fs, group, EXT2_BG_INODE_ZEROED);
    ext2fs_group_desc_csum_set(fs, group);
  }
  ext2fs_zero_blocks2(nullptr, 0, 0, nullptr, nullptr);  // frees the library's zero buffer
  return 0;
}

// The root is made with its own inode number as parent and no name. For lost+found the inode
// number 0 lets the library pick a free one.
errcode_t MakeFolders(ext2_filsys fs) {
  // The reserved inodes, the root's counted by its mkdir.
  if (errcode_t e = ext2fs_mkdir(fs, EXT2_ROOT_INO, EXT2_ROOT_INO, nullptr)) return e;
  for (ext2_ino_t ino = 1; ino < EXT2_FIRST_INODE(fs->super); ++ino)
    if (ino != EXT2_ROOT_INO) ext2fs_inode_alloc_stats2(fs, ino, +1, 0);
  if (errcode_t e = ext2fs_mkdir(fs, EXT2_ROOT_INO, 0, "lost+found")) return e;
  ext2_ino_t lostFound = 0;
  // ext2fs_mkdir does not hand back the inode it chose, so it is looked up by name; 10 is the
  // length of that name.
  if (errcode_t e = ext2fs_lookup(fs, EXT2_ROOT_INO, "lost+found", 10, nullptr, &lostFound))
    return e;
  // Starts at 1 because the mkdir already gave the folder one block; three expansions bring it to
  // four.
  for (int i = 1; i < kLostFoundBlocks; ++i)
    if (errcode_t e = ext2fs_expand_dir(fs, lostFound)) return e;
  return 0;
}

}  // namespace

FsStatus FormatExt4(SectorDevice& device, uint64_t sectors, const std::string& label) {
  if (sectors < kSmallestExt4Sectors) return FsStatus(EINVAL, "An ext4 file system needs at least 1 MiB");
  if (label.size() > sizeof(ext2_super_block::s_volume_name))
    return FsStatus(EINVAL, "An ext4 label has at most 16 bytes");
  // The name made from this object carries its address, so it must live until the library handle
  // is closed or freed.
  ProtectedRangeDevice bounded(&device, sectors);
  const std::string name = ExtDeviceName(&bounded);

  ext2_super_block param;
  // ext2fs_initialize takes a zero field as a request for its default.
  std::memset(&param, 0, sizeof param);
  const uint64_t bytes = sectors * kSectorSize;
  param.s_log_block_size = bytes < kSmallVolumeBytes ? kLogBlockSize1K : kLogBlockSize4K;
  // The division drops a partial block at the end: 2049 sectors with 1 KiB blocks give 1024
  // blocks.
  ext2fs_blocks_count_set(&param, bytes / (1024u << param.s_log_block_size));
  param.s_rev_level = EXT2_DYNAMIC_REV;
  param.s_inode_size = kInodeSize;
  // A power of two: 16 block groups share one flex group.
  param.s_log_groups_per_flex = 4;
  SetFeatures(&param);

  ext2_filsys fs = nullptr;
  if (errcode_t e = ext2fs_initialize(name.c_str(), EXT2_FLAG_64BITS, &param, ExtDeviceManager(),
                                      &fs))
    return Failed("layout", e);
  auto fail = [&](const char* step, errcode_t e) {
    fs->flags &= ~EXT2_FLAG_DIRTY;  // nothing more is written: the superblock never was
    ext2fs_free(fs);
    return Failed(step, e);
  };
  ext2_super_block* sb = fs->super;
  if (!RandomBytes(sb->s_uuid, sizeof sb->s_uuid) ||
      !RandomBytes(sb->s_hash_seed, sizeof sb->s_hash_seed))
    return fail("random bytes", EXT2_ET_NO_MEMORY);
  // Keeps the random low bits and overwrites the version and variant bits: 0x3C becomes 0x4C here,
  // and 0xFF in byte 8 becomes 0xBF.
  sb->s_uuid[6] = static_cast<uint8_t>((sb->s_uuid[6] & 0x0F) | 0x40);  // version 4, random
  sb->s_uuid[8] = static_cast<uint8_t>((sb->s_uuid[8] & 0x3F) | 0x80);
  sb->s_def_hash_version = EXT2_HASH_HALF_MD4;
  sb->s_checksum_type = EXT2_CRC32C_CHKSUM;
  sb->s_min_extra_isize = sb->s_want_extra_isize = kExtraInodeSize;
  // The value -1 turns off the check that is due after a number of mounts.
  sb->s_max_mnt_count = static_cast<__u16>(-1);
  sb->s_mkfs_time = sb->s_lastcheck = static_cast<__u32>(std::time(nullptr));
  // Pads a short label with zeros; a label of 16 bytes fills the field and has no terminator.
  std::strncpy(reinterpret_cast<char*>(sb->s_volume_name), label.c_str(),
               sizeof sb->s_volume_name);
  // The seed comes from the UUID, so this follows the UUID and precedes every step that computes a
  // metadata checksum.
  ext2fs_init_csum_seed(fs);

  if (errcode_t e = ext2fs_allocate_tables(fs)) return fail("group tables", e);
  if (errcode_t e = ZeroInodeTables(fs)) return fail("inode tables", e);
  if (errcode_t e = MakeFolders(fs)) return fail("folders", e);
  // The size is in blocks and negative below 2048 blocks, so a 1 MiB volume with its 1024 blocks
  // gets no journal.
  if (const int journal = ext2fs_default_journal_size(ext2fs_blocks_count(sb)); journal > 0) {
    if (errcode_t e = ext2fs_add_journal_inode(fs, static_cast<blk_t>(journal),
                                               EXT2_MKJOURNAL_NO_MNT_CHECK))
      return fail("journal", e);
  }
  sb->s_state = EXT2_VALID_FS;
  ext2fs_mark_super_dirty(fs);
  // Writes out the pending metadata and releases the handle even on an error, hence Failed rather
  // than the lambda, which would use the handle again.
  if (errcode_t e = ext2fs_close_free(&fs)) return Failed("writing", e);
  if (int r = device.Sync(); r != 0) return FsStatus(EIO, std::string("Cannot write the file system: ") + std::strerror(-r));
  return FsStatus::Ok();
}

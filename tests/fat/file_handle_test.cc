// SPDX-License-Identifier: GPL-3.0-or-later
// File handles: opening rules, reading and writing at sector and cluster ends, device failures,
// the 4 GiB limit, and whole-sector transfers in multi-sector runs.
#include "fat/file_handle.h"

#include <gtest/gtest.h>

#include "fat/dir_entry.h"
#include "fat/le_bytes.h"
#include "tests/fat/engine_helpers.h"
#include "tests/fat/engine_volume.h"
#include "tests/fat/test_partition.h"

namespace {

// The pointer borrows the string's own storage, so the string must outlive the call it is passed
// to and must not change size meanwhile.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A failed look-up is recorded with its path but does not stop the test, because EXPECT_TRUE is
// non-fatal: the caller still gets an entry back and carries on with it.
FatDirEntry Entry(FatPartition* p, const char* path) {
  FatDirEntry e{};
  EXPECT_TRUE(LookupPath(p, &e, path)) << path;
  return e;
}

TEST(FileHandle, OpenErrors) {
  EngineVolume v(16);
  FatError error = 0;
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/dir"), 0);
  ASSERT_TRUE(EngineWriteFile("/file", "abc"));
  ASSERT_TRUE(EngineWriteFile("/locked", "ro"));
  FatDirEntry locked = Entry(v.partition, "/locked");
  // This changes just the local copy of the 32-byte slot. The CacheWrite below puts it back in the
  // folder sector at slot * 32, so slot 3 would start at byte 96. It has to happen before the
  // opens, which look the entry up again.
  locked.raw[kEntryAttributes] |= kAttrReadOnly;
  CacheWrite(v.partition->cache, locked.raw, SlotSector(v.partition, locked.shortPos),
             static_cast<uint32_t>(locked.shortPos.slot) * 32, 32);

  // Rows that share a path show that the flags decide the outcome. "/bad:name" is a bad name when
  // it is to be created but merely not found when opened for reading, and "/locked" refuses
  // writing yet still opens for reading. A new name below a missing parent and one below a plain
  // file give the same error.
  struct Case {
    const char* path;
    uint32_t flags;
    FatError expected;  // 0: opens
  } cases[] = {
      {"/file", 3, kFatBadFlags},
      {"/file", OpenCreate | OpenExclusive | OpenWrite, kFatExists},
      {"/file", OpenCreate | OpenWrite, 0},
      {"/dir", OpenRead, kFatIsFolder},
      {"/", OpenRead, kFatIsFolder},
      {"/missing", OpenRead, kFatNotFound},
      {"/missing/new", OpenCreate | OpenWrite, kFatNotFolder},
      {"/file/new", OpenCreate | OpenWrite, kFatNotFolder},
      {"/bad|name", OpenCreate | OpenWrite, kFatBadName},
      {"/bad:name", OpenCreate | OpenWrite, kFatBadName},
      {"/bad:name", OpenRead, kFatNotFound},
      {"/locked", OpenWrite, kFatReadOnly},
      {"/locked", OpenReadWrite | OpenTruncate, kFatReadOnly},
      {"/locked", OpenRead, 0},
  };
  for (const Case& c : cases) {
    // Starts at 0 for each row, so an error left by one row cannot satisfy the next and a
    // successful open is also shown to report no error.
    FatError e = 0;
    FatFile file;
    int rc = FatOpen(e, &file, TestPartition(), c.path, c.flags);
    EXPECT_EQ(e, c.expected) << c.path << " flags " << c.flags;
    EXPECT_EQ(rc, c.expected == 0 ? 0 : -1) << c.path;
    if (rc == 0) {
      EXPECT_EQ(FatClose(e, &file), 0);
    }
  }
  // The refused open with OpenTruncate must fail before it drops any data, so the two bytes are
  // still there.
  std::string bytes;
  ASSERT_TRUE(EngineReadFile("/locked", &bytes));
  EXPECT_EQ(bytes, "ro");
}

// A read that starts inside the file but asks for more than is left returns the short count
// together with kFatPastEnd. A read that starts exactly at the end returns 0 and sets no error. A
// caller looping until 0 therefore has to accept the error on the last short piece.
TEST(FileHandle, ReadingInPiecesReportsTheEnd) {
  EngineVolume v(16, 4);
  std::string content = PatternBytes(1500000, 1);
  ASSERT_TRUE(EngineWriteFile("/big", content));
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/big", OpenRead), 0);
  std::vector<uint8_t> buffer(1048576);
  EXPECT_EQ(FatRead(error, &file, buffer.data(), 1048576), 1048576);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::memcmp(buffer.data(), content.data(), 1048576), 0);
  // 1500000 - 1048576 = 451424 bytes remain. They land at the front of the reused buffer, which is
  // why the comparison below offsets the content and not the buffer.
  EXPECT_EQ(FatRead(error, &file, buffer.data(), 1048576), 451424);
  EXPECT_EQ(error, kFatPastEnd);
  EXPECT_EQ(std::memcmp(buffer.data(), content.data() + 1048576, 451424), 0);
  // Cleared because the previous read left kFatPastEnd here, which would hide whether the read at
  // the end sets an error itself.
  error = 0;
  EXPECT_EQ(FatRead(error, &file, buffer.data(), 1048576), 0);
  EXPECT_EQ(error, 0);
}

TEST(FileHandle, SizesAroundSectorAndClusterEnds) {
  for (uint32_t spc : {1u, 4u}) {
    EngineVolume v(16, static_cast<uint8_t>(spc));
    const uint32_t cluster = spc * 512;
    // With one sector per cluster the cluster is 512 bytes, so cluster - 1, cluster and cluster +
    // 1 repeat 511, 512 and 513, and those paths are simply written again. With four sectors they
    // become 2047, 2048 and 2049.
    for (uint32_t size : {1u, 511u, 512u, 513u, cluster - 1, cluster, cluster + 1, 3 * cluster,
                          3 * cluster + 100, 7 * cluster + 512}) {
      std::string content = PatternBytes(size, size);
      std::string path = "/s" + std::to_string(size);
      ASSERT_TRUE(EngineWriteFile(path, content)) << size;
      // The first piece takes the whole file at once, 512 keeps every read on a sector start, and
      // 100 and 700 make reads begin and end inside sectors.
      for (uint32_t piece : {size, 100u, 512u, 700u}) {
        std::string back;
        ASSERT_TRUE(EngineReadFile(path, &back, piece)) << size << "/" << piece;
        EXPECT_TRUE(back == content) << size << " in pieces of " << piece;
      }
    }
    // A file of whole clusters reads to its end without error, its map holding just its clusters.
    FatError error = 0;
    FatFile file;
    ASSERT_EQ(FatOpen(error, &file, TestPartition(), ("/s" + std::to_string(3 * cluster)).c_str(), OpenRead), 0);
    std::vector<uint8_t> buffer(3 * cluster);
    EXPECT_EQ(FatRead(error, &file, buffer.data(), 3 * cluster), 3 * cluster);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(file.mappedClusters, 3u);
    ASSERT_FALSE(file.runs.empty());
    // A run covers first to first + count - 1, so a run of 3 from cluster 10 ends at 12. The end
    // of the last run has to be the cluster where the chain in the table ends.
    EXPECT_EQ(file.runs.back().first + file.runs.back().count - 1,
              FatLastCluster(v.partition, file.startCluster));
  }
}

// A cluster here is 1024 bytes. A write that fills it exactly must not reserve another one, since
// a file ending there would then own a cluster its size does not account for.
TEST(FileHandle, WritingPastAClusterEndAllocatesOnTheNextWrite) {
  EngineVolume v(16, 2);
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/new", OpenReadWrite | OpenCreate | OpenTruncate), 0);
  uint32_t first = file.startCluster;
  // Opening with truncation already gives the handle a first cluster, before any byte is written.
  ASSERT_NE(first, 0u);
  std::string one = PatternBytes(1024, 3);
  ASSERT_EQ(FatWrite(error, &file, Bytes(one), 1024), 1024);
  EXPECT_EQ(file.mappedClusters, 1u);
  EXPECT_EQ(FatGet(v.partition, first), EndOfChain);
  ASSERT_EQ(FatWrite(error, &file, Bytes(one), 1), 1);
  // The link is visible in the table straight after the write, without waiting for the close.
  EXPECT_TRUE(IsDataCluster(v.partition, FatGet(v.partition, first)));
  ASSERT_EQ(FatClose(error, &file), 0);
  // Reopening with truncation reuses the freed first cluster.
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/new", OpenReadWrite | OpenCreate | OpenTruncate), 0);
  EXPECT_EQ(file.startCluster, first);
  EXPECT_EQ(file.size, 0u);
  ASSERT_EQ(FatClose(error, &file), 0);
  // A file left empty keeps no cluster (fsck.fat counts one as a size mismatch).
  FatDirEntry emptied = Entry(v.partition, "/new");
  // Size 0 goes with first cluster 0 in the entry, and the table value 0 marks the cluster as free
  // again.
  EXPECT_EQ(EntryFirstCluster(&emptied), 0u);
  EXPECT_EQ(FatGet(v.partition, first), 0u);
}

TEST(FileHandle, ExtendingWriteLeavesTheRestOfTheSectorZero) {
  EngineVolume v(16, 1);
  // Old bytes in the data area, as a deleted file would leave them.
  std::vector<uint8_t> junk(64 * 512, 0xCC);
  // Written straight to the storage before any file exists, so that each file below lands on
  // sectors full of 0xCC and an unfilled tail would show.
  WriteSectors(v.sparse.get(), v.partition->firstDataSector, 64, junk.data());
  // The sizes leave 10, 188 and 300 bytes in the last sector (700 - 512 = 188, 1836 - 3 * 512 =
  // 300). None is a multiple of 512, so there is a tail to check each time.
  for (uint32_t size : {10u, 700u, 1536u + 300u}) {
    std::string path = "/z" + std::to_string(size);
    ASSERT_TRUE(EngineWriteFile(path, PatternBytes(size, 5), OpenWrite | OpenCreate, 600));
    FatDirEntry e = Entry(v.partition, path.c_str());
    uint32_t c = FatLastCluster(v.partition, EntryFirstCluster(&e));
    std::vector<uint8_t> sector(512);
    // Read from the storage itself, because FatRead stops at the file's size and could not show
    // the bytes behind it. With one sector per cluster, the last cluster's first sector is also
    // the file's last sector.
    ReadSectors(v.sparse.get(), ClusterFirstSector(v.partition, c), 1, sector.data());
    for (uint32_t i = size % 512; i < 512; ++i) ASSERT_EQ(sector[i], 0) << size << " at " << i;
  }
}

// In append mode a write goes to the end of the file and leaves the handle's position alone, so
// reads and writes advance independently. The 11 bytes already there plus 1000 and 13 make 1024,
// which ends exactly on a sector end after starting in the middle of one.
TEST(FileHandle, AppendWritesAtTheEnd) {
  EngineVolume v(12, 1);
  ASSERT_TRUE(EngineWriteFile("/log", "first line\n"));
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/log", OpenReadWrite | OpenAppend), 0);
  std::string more = PatternBytes(1000, 6);
  ASSERT_EQ(FatWrite(error, &file, Bytes(more), 1000), 1000);
  ASSERT_EQ(FatWrite(error, &file, Bytes(more), 13), 13);
  EXPECT_EQ(file.position, 0u);
  EXPECT_EQ(file.size, 11u + 1013u);
  uint8_t head[5];
  EXPECT_EQ(FatRead(error, &file, head, 5), 5);  // reading still starts at the front
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 5), "first");
  ASSERT_EQ(FatClose(error, &file), 0);
  std::string back;
  ASSERT_TRUE(EngineReadFile("/log", &back));
  EXPECT_TRUE(back == "first line\n" + more + more.substr(0, 13));
}

TEST(FileHandle, CloseRecordsTheEntryAndSyncs) {
  EngineVolume v(16);
  ASSERT_TRUE(EngineWriteFile("/f", "12345"));
  FatDirEntry before = Entry(v.partition, "/f");
  // Both dates are zeroed on the volume first, so any non-zero value found later must have been
  // stored by the open and close under test, without the test needing to know the current date.
  Store16(before.raw + kEntryWriteDate, 0);
  Store16(before.raw + kEntryAccessDate, 0);
  CacheWrite(v.partition->cache, before.raw, SlotSector(v.partition, before.shortPos),
             static_cast<uint32_t>(before.shortPos.slot) * 32, 32);
  uint32_t syncs = v.device->syncs();
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/f", OpenWrite), 0);
  ASSERT_EQ(FatClose(error, &file), 0);
  // One sync per close is expected even though nothing was written through the handle.
  EXPECT_EQ(v.device->syncs(), syncs + 1);
  FatDirEntry after = Entry(v.partition, "/f");
  EXPECT_NE(Load16(after.raw + kEntryWriteDate), 0);
  EXPECT_NE(Load16(after.raw + kEntryAccessDate), 0);
  EXPECT_EQ(EntrySize(&after), 5u);
  // Reading an empty file changes nothing at all.
  ASSERT_TRUE(EngineWriteFile("/empty", ""));
  uint32_t writes = v.device->writes();
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/empty", OpenRead), 0);
  uint8_t b;
  EXPECT_EQ(FatRead(error, &file, &b, 1), 0);
  ASSERT_EQ(FatClose(error, &file), 0);
  // Opening, reading and closing for reading may not even update the access date, as that would
  // count as a device write.
  EXPECT_EQ(v.device->writes(), writes);
  // The closed handle remembers its state, so a second close is refused with an error.
  EXPECT_EQ(FatClose(error, &file), -1);
  EXPECT_EQ(error, kFatBadState);
}

// A refused write returns -1 but a refused read returns 0, the same count as at the end of a file,
// so for reads only the error tells the two apart. It is cleared between the calls because each
// expects the same code.
TEST(FileHandle, HandleStateErrors) {
  EngineVolume v(16);
  ASSERT_TRUE(EngineWriteFile("/f", "data"));
  FatError error = 0;
  FatFile reader, writer;
  ASSERT_EQ(FatOpen(error, &reader, TestPartition(), "/f", OpenRead), 0);
  ASSERT_EQ(FatOpen(error, &writer, TestPartition(), "/g", OpenWrite | OpenCreate), 0);
  uint8_t b[4];
  EXPECT_EQ(FatWrite(error, &reader, b, 1), -1);
  EXPECT_EQ(error, kFatBadState);
  error = 0;
  EXPECT_EQ(FatRead(error, &writer, b, 1), 0);
  EXPECT_EQ(error, kFatBadState);
  error = 0;
  EXPECT_EQ(FatRead(error, nullptr, b, 1), 0);
  EXPECT_EQ(error, kFatBadState);
  ASSERT_EQ(FatClose(error, &writer), 0);
}

// After a failed transfer the returned count, the handle's position or size, and the bytes moved
// must agree. The exact count is left open, since it depends on how the transfer was split.
TEST(FileHandle, DeviceFailuresEndTheTransfer) {
  EngineVolume v(16, 4);
  std::string content = PatternBytes(20000, 7);
  ASSERT_TRUE(EngineWriteFile("/f", content));
  FatError error = 0;
  FatFile file;
  {
    SCOPED_TRACE("read");
    ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/f", OpenRead), 0);
    std::vector<uint8_t> buffer(20000);
    ASSERT_EQ(FatRead(error, &file, buffer.data(), 100), 100);  // the head, through the cache
    v.device->FailRead(1, true);
    int64_t n = FatRead(error, &file, buffer.data() + 100, 19900);
    EXPECT_EQ(error, kFatIoError);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 19900);
    // The position moves on by just the bytes delivered, so a caller could continue from there.
    EXPECT_EQ(file.position, 100u + n);
    v.device->Heal();
    EXPECT_EQ(std::memcmp(buffer.data(), content.data(), 100 + n), 0);
  }
  {
    SCOPED_TRACE("write");
    error = 0;
    ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/w", OpenReadWrite | OpenCreate | OpenTruncate), 0);
    std::string data = PatternBytes(30000, 8);
    ASSERT_EQ(FatWrite(error, &file, Bytes(data), 5000), 5000);
    v.device->FailWrite(1);
    int64_t n = FatWrite(error, &file, Bytes(data) + 5000, 25000);
    EXPECT_EQ(error, kFatIoError);
    EXPECT_LT(n, 25000);
    // The size grows only by the bytes counted as written, so the entry never covers data that
    // failed to reach the device.
    EXPECT_EQ(file.size, 5000u + n);
    error = 0;
    ASSERT_EQ(FatClose(error, &file), 0);
    std::string back;
    ASSERT_TRUE(EngineReadFile("/w", &back));
    EXPECT_TRUE(back == data.substr(0, 5000 + n));
    // Clusters allocated for the failed run were given back at close.
    uint32_t used = 0;
    FatDirEntry e = Entry(v.partition, "/w");
    for (uint32_t c = EntryFirstCluster(&e); IsDataCluster(v.partition, c);
         c = FatGet(v.partition, c)) {
      ++used;
    }
    // Rounds up to whole 2048-byte clusters: with n = 0 it is (5000 + 2047) / 2048 = 3.
    EXPECT_EQ(used, (5000 + n + 2047) / 2048);
  }
}

// The volume has 40 clusters of 512 bytes and the write asks for 64. The caller gets a short count
// of 20480 along with kFatNoSpace, and what fitted stays readable after the close.
TEST(FileHandle, FullVolumeCountsWhatWasWritten) {
  EngineVolume v(12, 1, 40);
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/fill", OpenWrite | OpenCreate), 0);
  std::string data = PatternBytes(64 * 512, 9);
  int64_t n = FatWrite(error, &file, Bytes(data), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(error, kFatNoSpace);
  EXPECT_EQ(n, 40 * 512);
  EXPECT_EQ(file.size, 40u * 512);
  error = 0;
  ASSERT_EQ(FatClose(error, &file), 0);
  std::string back;
  ASSERT_TRUE(EngineReadFile("/fill", &back));
  EXPECT_TRUE(back == data.substr(0, 40 * 512));
}

TEST(FileHandle, FilesStopOneByteBelow4GiB) {
  // 64 KiB clusters on a sparse volume: 65536 of them hold 4 GiB.
  EngineVolume v(32, 128, 66000);
  ASSERT_TRUE(EngineWriteFile("/huge", "x"));
  // Pretend the file already holds 4 GiB - 16 bytes: its chain and size field say so.
  FatDirEntry e = Entry(v.partition, "/huge");
  const uint32_t start = EntryFirstCluster(&e);
  // Links 65535 clusters each to its successor, and the line below ends the chain at start +
  // 65535, which makes 65536 clusters in all. No data is written to them.
  for (uint32_t c = start; c < start + 65535; ++c) ASSERT_TRUE(FatSet(v.partition, c, c + 1));
  ASSERT_TRUE(FatSet(v.partition, start + 65535, EndOfChain));
  Store32(e.raw + kEntrySize, 0xFFFFFFF0u);
  CacheWrite(v.partition->cache, e.raw, SlotSector(v.partition, e.shortPos),
             static_cast<uint32_t>(e.shortPos.slot) * 32, 32);
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/huge", OpenWrite | OpenAppend), 0);
  uint8_t data[100] = {};
  // The largest size a 32-bit field holds is 0xFFFFFFFF, and 0xFFFFFFFF - 0xFFFFFFF0 = 15, so 15
  // of the 100 bytes are taken.
  EXPECT_EQ(FatWrite(error, &file, data, 100), 15);
  EXPECT_EQ(error, kFatTooLarge);
  EXPECT_EQ(file.size, 0xFFFFFFFFu);
  error = 0;
  // With no room left at all the result is -1 and not a count of 0, and the size stays put instead
  // of wrapping to 0.
  EXPECT_EQ(FatWrite(error, &file, data, 1), -1);
  EXPECT_EQ(error, kFatTooLarge);
  EXPECT_EQ(file.size, 0xFFFFFFFFu);
}

TEST(FileHandle, WholeSectorsMoveInMultiSectorRuns) {
  EngineVolume v(32, 1);
  std::string data = PatternBytes(256 * 1024, 10);
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/run", OpenReadWrite | OpenCreate | OpenTruncate), 0);
  // Reset after the open, so that its own folder and table transfers are not counted.
  v.device->ResetCounters();
  ASSERT_EQ(FatWrite(error, &file, Bytes(data), static_cast<uint32_t>(data.size())),
            static_cast<int64_t>(data.size()));
  // 512 contiguous one-sector clusters go to the device in one transfer.
  EXPECT_EQ(v.device->largestWrite(), 512u);
  ASSERT_EQ(FatClose(error, &file), 0);
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/run", OpenRead), 0);
  std::vector<uint8_t> back(data.size());
  v.device->ResetCounters();
  ASSERT_EQ(FatRead(error, &file, back.data(), 1000), 1000);  // partial sectors: the cache
  ASSERT_EQ(FatRead(error, &file, back.data() + 1000, static_cast<uint32_t>(data.size() - 1000)),
            static_cast<int64_t>(data.size() - 1000));
  // The first read ended 488 bytes into sector 1. This one finishes that sector with 24 bytes and
  // then has sectors 2 to 511, 510 whole ones, to move together.
  EXPECT_GE(v.device->largestRead(), 500u);  // the rest of the whole sectors in one transfer
  // Allows for table reads besides the data: 512 FAT32 entries of 4 bytes take up at least four
  // sectors.
  EXPECT_LE(v.device->reads(), 8u);
  EXPECT_EQ(std::memcmp(back.data(), data.data(), data.size()), 0);
}

}  // namespace

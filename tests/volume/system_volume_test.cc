// SPDX-License-Identifier: GPL-3.0-or-later
// System encryption below the container layer: the documented iteration counts of the system
// header, and the partition-table reader on damaged and foreign tables.
#include "volume/system_volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "volume/crc32.h"
#include "volume/partition_table.h"

namespace {

// VeraCrypt's PIM page and header-key-derivation page; TrueCrypt's boot loader derives with 1000
// iterations for each PRF. A format that does not offer the PRF for system encryption gives 0.
TEST(SystemIterations, FollowTheDocumentedCounts) {
  struct {
    VolumeFormat format;
    HeaderKdf kdf;
    int pim;
    uint32_t iterations;
  } cases[] = {
      {VolumeFormat::kVeraCrypt, HeaderKdf::kSha256, 0, 200000},
      {VolumeFormat::kVeraCrypt, HeaderKdf::kBlake2s, 0, 200000},
      {VolumeFormat::kVeraCrypt, HeaderKdf::kStreebog, 0, 200000},
      {VolumeFormat::kVeraCrypt, HeaderKdf::kRipemd160, 0, 327661},
      {VolumeFormat::kVeraCrypt, HeaderKdf::kSha512, 0, 500000},
      {VolumeFormat::kVeraCrypt, HeaderKdf::kWhirlpool, 0, 500000},
      {VolumeFormat::kVeraCrypt, HeaderKdf::kSha256, 98, 98 * 2048},
      {VolumeFormat::kVeraCrypt, HeaderKdf::kRipemd160, 1, 2048},
      {VolumeFormat::kVeraCrypt, HeaderKdf::kSha512, 485, 500000},
      {VolumeFormat::kVeraCrypt, HeaderKdf::kWhirlpool, 1, 16000},
      {VolumeFormat::kVeraCrypt, HeaderKdf::kArgon2id, 0, 0},
      {VolumeFormat::kVeraCrypt, HeaderKdf::kSha256, -1, 0},
      {VolumeFormat::kTrueCrypt, HeaderKdf::kRipemd160, 0, 1000},
      {VolumeFormat::kTrueCrypt, HeaderKdf::kSha512, 0, 1000},
      {VolumeFormat::kTrueCrypt, HeaderKdf::kWhirlpool, 0, 1000},
      {VolumeFormat::kTrueCrypt, HeaderKdf::kSha256, 0, 0},
      {VolumeFormat::kTrueCrypt, HeaderKdf::kRipemd160, 5, 0},
      {VolumeFormat::kTrueCryptLrw, HeaderKdf::kRipemd160, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemIterations(c.format, c.kdf, c.pim), c.iterations)
        << VolumeFormatTitle(c.format) << " " << HeaderKdfDetails(c.kdf).name << " PIM " << c.pim;
  }
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A drive in memory with a protective MBR and a GPT of 128 entries; entries set by the test.
struct GptDrive {
  explicit GptDrive(uint64_t sectors) : bytes(sectors * 512, 0) {
    uint8_t* mbr = bytes.data();
    mbr[446 + 4] = 0xEE;
    Put32(mbr + 446 + 8, 1);
    Put32(mbr + 446 + 12, static_cast<uint32_t>(sectors - 1));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
  }
  void Entry(int index, uint64_t first, uint64_t last) {
    uint8_t* e = bytes.data() + 2 * 512 + index * 128;
    std::memset(e, 0x11, 16);  // any type GUID that is not zero
    Put64(e + 32, first);
    Put64(e + 40, last);
  }
  // Writes the header with both checksums over the entries as they are now.
  void Seal(uint32_t entryCount = 128) {
    uint8_t* h = bytes.data() + 512;
    std::memset(h, 0, 512);
    std::memcpy(h, "EFI PART", 8);
    Put32(h + 8, 0x00010000);
    Put32(h + 12, 92);
    Put64(h + 24, 1);
    Put64(h + 72, 2);
    Put32(h + 80, entryCount);
    Put32(h + 84, 128);
    Put32(h + 88, Crc32(bytes.data() + 2 * 512, uint64_t{entryCount} * 128 > 32 * 512
                                                     ? 32 * 512
                                                     : entryCount * 128));
    Put32(h + 16, Crc32(h, 92));
  }
  DriveSectorReader Reader() {
    return [this](uint64_t sector, uint8_t* out) {
      if ((sector + 1) * 512 > bytes.size()) return false;
      std::memcpy(out, bytes.data() + sector * 512, 512);
      return true;
    };
  }
  uint64_t sectors() const { return bytes.size() / 512; }
  std::vector<uint8_t> bytes;
};

TEST(PartitionTable, GptListsEntriesInsideTheDrive) {
  GptDrive drive(4096);
  drive.Entry(0, 2048, 3071);
  drive.Entry(2, 3072, 9999);  // reaches past the drive's end: not offered
  drive.Entry(3, 3072, 4000);
  drive.Seal();
  PartitionTable table;
  std::string error;
  ASSERT_TRUE(ReadPartitionTable(drive.Reader(), drive.sectors(), &table, &error)) << error;
  EXPECT_EQ(table.scheme, PartitionScheme::kGpt);
  ASSERT_EQ(table.partitions.size(), 2u);
  EXPECT_EQ(table.partitions[0].number, 1);
  EXPECT_EQ(table.partitions[0].firstSector, 2048u);
  EXPECT_EQ(table.partitions[0].sectorCount, 1024u);
  EXPECT_EQ(table.partitions[1].number, 4);
  EXPECT_EQ(table.partitions[1].sectorCount, 929u);
}

// Each damage ends the read with its message; nothing is guessed from a damaged table.
TEST(PartitionTable, DamagedGptIsRefused) {
  struct {
    const char* name;
    void (*spoil)(GptDrive&);
    const char* message;
  } cases[] = {
      {"header byte", [](GptDrive& d) { d.bytes[512 + 40] ^= 1; },
       "The GPT header's checksum does not match."},
      {"entry byte", [](GptDrive& d) { d.bytes[2 * 512 + 33] ^= 1; },
       "The GPT entries' checksum does not match."},
      {"signature", [](GptDrive& d) { d.bytes[512] = 'X'; }, "The GPT header is damaged."},
      {"entry count", [](GptDrive& d) { d.Seal(1u << 20); },
       "The GPT header describes an impossible entry array."},
      {"no entries", [](GptDrive& d) {
         std::memset(d.bytes.data() + 2 * 512, 0, 128);
         d.Seal();
       },
       "The partition table lists no partition."},
  };
  for (const auto& c : cases) {
    GptDrive drive(4096);
    drive.Entry(0, 2048, 3071);
    drive.Seal();
    c.spoil(drive);
    PartitionTable table;
    std::string error;
    EXPECT_FALSE(ReadPartitionTable(drive.Reader(), drive.sectors(), &table, &error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
  }
}

// A FAT boot sector also ends in 55 AA; it is a volume, not a drive. So is a sector whose entries
// carry impossible status bytes.
TEST(PartitionTable, BootSectorsAndNoiseAreNoTables) {
  uint8_t sector[512] = {};
  sector[510] = 0x55;
  sector[511] = 0xAA;
  sector[446 + 4] = 0x0C;
  Put32(sector + 446 + 12, 100);
  EXPECT_TRUE(LooksLikePartitionTable(sector));
  uint8_t boot[512];
  std::memcpy(boot, sector, 512);
  boot[0] = 0xEB;
  std::memcpy(boot + 82, "FAT32   ", 8);
  EXPECT_FALSE(LooksLikePartitionTable(boot));
  uint8_t noise[512];
  std::memcpy(noise, sector, 512);
  noise[446 + 16] = 0x12;
  EXPECT_FALSE(LooksLikePartitionTable(noise));
  uint8_t empty[512] = {};
  empty[510] = 0x55;
  empty[511] = 0xAA;
  EXPECT_FALSE(LooksLikePartitionTable(empty));
}

}  // namespace

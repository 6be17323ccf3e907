// SPDX-License-Identifier: GPL-3.0-or-later
// Drives under system encryption, made as the boot-time encryption of TrueCrypt and VeraCrypt
// leaves them (volume/system_builder.h): the header in the first track, one partition encrypted
// by absolute drive sector, a second one in the clear. mkfs.fat makes the partitions' file
// systems, mtools reads what the open shows, and sfdisk referees the partition tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "container/container_info.h"
#include "container/file_transfer.h"
#include "container_fixture.h"
#include "platform/host_file.h"
#include "platform/stop_request.h"
#include "volume/partition_table.h"
#include "volume/system_builder.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_transform.h"
#include "volume/xts_volume.h"

namespace {

constexpr char kWrong[] =
    "Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are incorrect.";
constexpr uint64_t kFirstPartition = 2048;  // where the builder puts partition 1
constexpr uint32_t kPartitionSectors = 2000;
constexpr uint64_t kSecondPartition = 4096;

struct Drive {
  PartitionScheme scheme = PartitionScheme::kMbr;
  VolumeFormat format = VolumeFormat::kVeraCrypt;
  HeaderKdf kdf = HeaderKdf::kSha256;
  int pim = 0;
  const char* chain = "AES";
  bool second = true;  // a plain partition beside the encrypted one
};

// Two FAT12 images (the system partition and a plain one) and the drive built from them.
class SystemDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = std::make_unique<FatImageFile>(12, kPartitionSectors, 1, "SYSTEM");
    plain_ = std::make_unique<FatImageFile>(12, kPartitionSectors, 1, "PLAIN");
    ASSERT_TRUE(system_->ok() && plain_->ok());
    ASSERT_TRUE(system_->PutFile("/sys.txt", "inside the system partition"));
    ASSERT_TRUE(plain_->PutFile("/plain.txt", "beside it, in the clear"));
  }
  void TearDown() override {
    for (const std::string& path : drives_) ::unlink(path.c_str());
  }

  std::string Build(const Drive& d) {
    SystemDriveOptions options;
    options.drivePath = ScratchPath("vl_drive_") + ".img";
    options.format = d.format;
    options.scheme = d.scheme;
    options.password = kTestPassword;
    options.xtsChain = FindXtsChain(d.chain);
    options.kdf = d.kdf;
    options.pim = d.pim;
    DrivePartitionSource system;
    system.imagePath = system_->path();
    system.gptName = "System";
    options.partitions.push_back(system);
    if (d.second) {
      DrivePartitionSource plain;
      plain.imagePath = plain_->path();
      plain.encrypted = false;
      plain.mbrType = 0x01;
      options.partitions.push_back(plain);
    }
    std::string error;
    EXPECT_GE(options.xtsChain, 0) << d.chain;
    EXPECT_TRUE(BuildSystemDrive(options, &error)) << error;
    drives_.push_back(options.drivePath);
    return options.drivePath;
  }

  static OpenOptions Hinted(const Drive& d, int partition) {
    OpenOptions options;
    options.prf = HeaderKdfDetails(d.kdf).name;
    options.format = d.format;
    options.pim = d.pim;
    options.partition = partition;
    return options;
  }

  // Opens the partition and checks, through mtools on its plaintext, that it holds `file`.
  void ExpectPartition(const std::string& drive, const OpenOptions& options, const char* label,
                       const char* file, const char* bytes, const std::string& what) {
    Container container;
    ASSERT_TRUE(OpenContainer(container, drive, kTestPassword, options))
        << what << ": " << container.errorText.utf8_string();
    ContainerInfo info;
    ASSERT_TRUE(DescribeContainer(container, &info));
    EXPECT_TRUE(info.systemEncryption) << what;
    EXPECT_EQ(FileSystemFact(info, "Label"), label) << what;
    DecryptedImage plaintext(container);
    ASSERT_TRUE(plaintext.ok()) << what;
    std::string got;
    EXPECT_TRUE(plaintext.Read(file, &got)) << what;
    EXPECT_EQ(got, bytes) << what;
    EXPECT_TRUE(CloseContainer(container));
  }

  static std::vector<uint8_t> Sectors(const std::string& path, uint64_t first, uint64_t count) {
    const std::vector<uint8_t> all = LoadImage(path);
    if (all.size() < (first + count) * 512) return {};
    return std::vector<uint8_t>(all.begin() + first * 512, all.begin() + (first + count) * 512);
  }

  std::unique_ptr<FatImageFile> system_;
  std::unique_ptr<FatImageFile> plain_;
  std::vector<std::string> drives_;
};

// Every format, PRF and table kind: the encrypted partition and the plain one beside it open and
// show the files mkfs.fat and mtools put there.
TEST_F(SystemDriveTest, EachFormatPrfAndTableOpens) {
  const struct {
    const char* name;
    Drive drive;
  } cases[] = {
      {"MBR VeraCrypt SHA-256", {PartitionScheme::kMbr, VolumeFormat::kVeraCrypt,
                                 HeaderKdf::kSha256, 0, "AES"}},
      {"GPT VeraCrypt SHA-512", {PartitionScheme::kGpt, VolumeFormat::kVeraCrypt,
                                 HeaderKdf::kSha512, 0, "Serpent-AES"}},
      // The slow PRFs with a PIM, which also tells the two PIM rules apart (pim x 2048, and
      // 15000 + pim x 1000 for SHA-512 and Whirlpool).
      {"MBR VeraCrypt BLAKE2s PIM 2", {PartitionScheme::kMbr, VolumeFormat::kVeraCrypt,
                                       HeaderKdf::kBlake2s, 2, "Twofish"}},
      {"GPT VeraCrypt Streebog PIM 1", {PartitionScheme::kGpt, VolumeFormat::kVeraCrypt,
                                        HeaderKdf::kStreebog, 1, "Kuznyechik"}},
      {"MBR VeraCrypt Whirlpool PIM 1", {PartitionScheme::kMbr, VolumeFormat::kVeraCrypt,
                                         HeaderKdf::kWhirlpool, 1, "Camellia"}},
      {"GPT VeraCrypt RIPEMD-160", {PartitionScheme::kGpt, VolumeFormat::kVeraCrypt,
                                    HeaderKdf::kRipemd160, 0, "AES-Twofish-Serpent"}},
      {"MBR VeraCrypt SHA-256 PIM 7", {PartitionScheme::kMbr, VolumeFormat::kVeraCrypt,
                                       HeaderKdf::kSha256, 7, "AES"}},
      {"MBR TrueCrypt RIPEMD-160", {PartitionScheme::kMbr, VolumeFormat::kTrueCrypt,
                                    HeaderKdf::kRipemd160, 0, "AES"}},
      {"GPT TrueCrypt SHA-512", {PartitionScheme::kGpt, VolumeFormat::kTrueCrypt,
                                 HeaderKdf::kSha512, 0, "Serpent-Twofish-AES"}},
      {"MBR TrueCrypt Whirlpool", {PartitionScheme::kMbr, VolumeFormat::kTrueCrypt,
                                   HeaderKdf::kWhirlpool, 0, "Twofish-Serpent"}},
  };
  for (const auto& c : cases) {
    const std::string drive = Build(c.drive);
    // Only the system header is tried, so that each case costs its own derivations alone.
    OpenOptions system = Hinted(c.drive, 1), plain = Hinted(c.drive, 2);
    system.system = plain.system = true;
    ExpectPartition(drive, system, "SYSTEM", "/sys.txt", "inside the system partition", c.name);
    ExpectPartition(drive, plain, "PLAIN", "/plain.txt", "beside it, in the clear",
                    std::string(c.name) + ", plain partition");
  }
}

// The encrypted area's data units carry absolute drive sector numbers: the raw partition
// decrypts to the image under unit = drive sector and not under a numbering from the
// partition's (or the encrypted area's) start; the plain partition is the image itself.
TEST_F(SystemDriveTest, DataUnitsAreNumberedByDriveSector) {
  const Drive d;
  const std::string drive = Build(d);
  Container container;
  ASSERT_TRUE(OpenContainer(container, drive, kTestPassword, Hinted(d, 1)))
      << container.errorText.utf8_string();
  ASSERT_NE(container.xtsKeys, nullptr);
  EXPECT_EQ(container.xtsKeys->dataOffset, kFirstPartition * 512);
  EXPECT_EQ(container.xtsKeys->dataSize, uint64_t{kPartitionSectors} * 512);
  EXPECT_EQ(VolumeDataOffset(container), kFirstPartition * 512);
  const std::vector<uint8_t> image = LoadImage(system_->path());
  const std::vector<uint8_t> raw = Sectors(drive, kFirstPartition, 8);
  ASSERT_EQ(raw.size(), 8u * 512);
  EXPECT_NE(std::memcmp(raw.data(), image.data(), raw.size()), 0) << "stored in the clear";
  std::vector<uint8_t> absolute = raw, relative = raw;
  ASSERT_TRUE(container.xtsKeys->cipher->Transform(kDecrypt, absolute.data(), absolute.size(),
                                                   kFirstPartition, 512));
  ASSERT_TRUE(
      container.xtsKeys->cipher->Transform(kDecrypt, relative.data(), relative.size(), 0, 512));
  EXPECT_EQ(std::memcmp(absolute.data(), image.data(), absolute.size()), 0);
  EXPECT_NE(std::memcmp(relative.data(), image.data(), relative.size()), 0);
  EXPECT_TRUE(CloseContainer(container));
  EXPECT_EQ(Sectors(drive, kSecondPartition, kPartitionSectors), LoadImage(plain_->path()));
}

// Without --system the system header is tried (first) when the file starts with a partition
// table; --system tries it alone, and never opens a file container.
TEST_F(SystemDriveTest, DetectedByItsTableOrForced) {
  const Drive d;
  const std::string drive = Build(d);
  OpenOptions forced = Hinted(d, 1);
  forced.system = true;
  ExpectPartition(drive, Hinted(d, 1), "SYSTEM", "/sys.txt", "inside the system partition",
                  "detected");
  ExpectPartition(drive, forced, "SYSTEM", "/sys.txt", "inside the system partition", "forced");

  Container container;
  EXPECT_FALSE(OpenContainer(container, drive, "not the password", Hinted(d, 1)));
  EXPECT_EQ(container.errorText.utf8_string(), kWrong);
  EXPECT_EQ(container.xtsKeys, nullptr);
  EXPECT_FALSE(container.file.valid());
  EXPECT_FALSE(container.systemDrive);

  EncryptOptions vera;
  vera.format = VolumeFormat::kVeraCrypt;
  vera.hash = "sha256";
  TestContainer file(*system_, kTestPassword, vera);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_FALSE(OpenContainer(container, file.path(), kTestPassword, forced));
  EXPECT_EQ(container.errorText.utf8_string(), kWrong);
}

// A stop request ends the system header's trials: the open says so and holds nothing.
TEST_F(SystemDriveTest, StopEndsTheTrials) {
  const Drive d;
  const std::string drive = Build(d);
  OpenOptions options = Hinted(d, 1);
  options.system = true;
  RequestStop();
  Container container;
  EXPECT_FALSE(OpenContainer(container, drive, kTestPassword, options));
  ClearStopRequest();
  EXPECT_EQ(container.errorText.utf8_string(), "Interrupted.");
  EXPECT_EQ(container.xtsKeys, nullptr);
  EXPECT_FALSE(container.file.valid());
  EXPECT_FALSE(container.systemDrive);
}

// With two partitions the open asks (or is told) which one; a single one opens unasked.
TEST_F(SystemDriveTest, SeveralPartitionsAreChosen) {
  const Drive d;
  const std::string drive = Build(d);
  std::vector<DrivePartitionChoice> offered;
  OpenOptions ask = Hinted(d, 0);
  ask.choosePartition = [&offered](const std::vector<DrivePartitionChoice>& choices) {
    offered = choices;
    return 2;
  };
  ExpectPartition(drive, ask, "PLAIN", "/plain.txt", "beside it, in the clear", "chosen");
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].number, 1);
  EXPECT_EQ(offered[0].firstSector, kFirstPartition);
  EXPECT_TRUE(offered[0].encrypted);
  EXPECT_EQ(offered[1].firstSector, kSecondPartition);
  EXPECT_FALSE(offered[1].encrypted);

  const struct {
    const char* name;
    int partition;
    std::function<int(const std::vector<DrivePartitionChoice>&)> choose;
    std::string message;
  } refusals[] = {
      {"not chosen", 0, [](const std::vector<DrivePartitionChoice>&) { return 0; },
       "No partition was chosen."},
      {"no chooser", 0, nullptr,
       "The drive has 2 partitions: choose one with --partition N.\n"
       "  Partition 1 (sector 2048, 1.0 MiB, encrypted)\n"
       "  Partition 2 (sector 4096, 1.0 MiB, not encrypted)"},
      {"no such", 3, nullptr,
       "The drive has no partition 3.\n"
       "  Partition 1 (sector 2048, 1.0 MiB, encrypted)\n"
       "  Partition 2 (sector 4096, 1.0 MiB, not encrypted)"},
  };
  for (const auto& r : refusals) {
    OpenOptions options = Hinted(d, r.partition);
    options.choosePartition = r.choose;
    Container container;
    EXPECT_FALSE(OpenContainer(container, drive, kTestPassword, options)) << r.name;
    EXPECT_EQ(container.errorText.utf8_string(), r.message) << r.name;
    EXPECT_EQ(container.xtsKeys, nullptr) << r.name;
    EXPECT_FALSE(container.file.valid()) << r.name;
  }

  Drive single = d;
  single.second = false;
  ExpectPartition(Build(single), Hinted(single, 0), "SYSTEM", "/sys.txt",
                  "inside the system partition", "single");
}

// Files written into either partition land there, encrypted or in the clear as the partition
// is, and nothing else on the drive changes: the first track and the other partition keep
// their bytes.
TEST_F(SystemDriveTest, WritesStayInTheirPartition) {
  const Drive d;
  const std::string drive = Build(d);
  const HostFile host("written through the open drive");
  const std::vector<uint8_t> track = Sectors(drive, 0, kFirstPartition);
  const std::vector<uint8_t> plainBefore = Sectors(drive, kSecondPartition, kPartitionSectors);
  {
    Container container;
    ASSERT_TRUE(OpenContainer(container, drive, kTestPassword, Hinted(d, 1)))
        << container.errorText.utf8_string();
    ASSERT_TRUE(ImportFile(container, host.path(), "/new.txt"))
        << container.errorText.utf8_string();
    ASSERT_TRUE(CloseContainer(container));
  }
  EXPECT_EQ(Sectors(drive, 0, kFirstPartition), track);
  EXPECT_EQ(Sectors(drive, kSecondPartition, kPartitionSectors), plainBefore);
  ExpectPartition(drive, Hinted(d, 1), "SYSTEM", "/new.txt", "written through the open drive",
                  "encrypted partition written");
  {
    Container container;
    ASSERT_TRUE(OpenContainer(container, drive, kTestPassword, Hinted(d, 1)));
    DecryptedImage plaintext(container);
    std::string report;
    EXPECT_TRUE(plaintext.Clean(&report)) << report;
    ASSERT_TRUE(CloseContainer(container));
  }
  {
    Container container;
    ASSERT_TRUE(OpenContainer(container, drive, kTestPassword, Hinted(d, 2)));
    ASSERT_TRUE(ImportFile(container, host.path(), "/new.txt"));
    ASSERT_TRUE(CloseContainer(container));
  }
  // The plain partition's raw bytes are a FAT volume mtools reads directly.
  const std::string raw = ScratchPath("vl_plain_part_");
  ASSERT_TRUE(StoreImage(raw, Sectors(drive, kSecondPartition, kPartitionSectors)));
  ToolResult read = RunTool({"mcopy", "-n", "-i", raw, "::/new.txt", "-"}, false);
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.output, "written through the open drive");
  EXPECT_EQ(RunTool({"fsck.fat", "-n", raw}).status, 0);
  ::unlink(raw.c_str());
}

// A partition whose entry reaches into the first track opens read-only: here it starts at sector
// 1 and runs over the header at sector 62, which a write there could destroy.
TEST_F(SystemDriveTest, PartitionInTheFirstTrackIsNeverWritten) {
  const Drive d;
  const std::string drive = Build(d);
  FatImageFile small(12, 128, 1, "TRACK");
  ASSERT_TRUE(small.ok()) << small.error();
  std::vector<uint8_t> bytes = LoadImage(drive);
  const std::vector<uint8_t> image = LoadImage(small.path());
  // Its tables and root folder lie in its first 35 sectors: sectors 1-61 of the drive take them
  // without touching the header.
  std::memcpy(bytes.data() + 512, image.data(), 61 * 512);
  uint8_t* entry = bytes.data() + 446 + 16;  // partition 2
  std::memset(entry + 8, 0, 8);
  entry[8] = 1;
  entry[12] = 128;
  ASSERT_TRUE(StoreImage(drive, bytes));
  Container container;
  ASSERT_TRUE(OpenContainer(container, drive, kTestPassword, Hinted(d, 2)))
      << container.errorText.utf8_string();
  ContainerInfo info;
  ASSERT_TRUE(DescribeContainer(container, &info));
  EXPECT_EQ(FileSystemFact(info, "Label"), "TRACK");
  EXPECT_TRUE(container.readOnly);
  EXPECT_EQ(container.notice.utf8_string(),
            "The partition reaches into the drive's first track, where the boot loader and the "
            "encryption header lie. It is open read-only.");
  const HostFile host(std::string(40 * 512, 'x'));
  EXPECT_FALSE(ImportFile(container, host.path(), "/x.txt"));
  EXPECT_TRUE(CloseContainer(container));
  EXPECT_EQ(LoadImage(drive), bytes);
}

// sfdisk reads the builder's tables as the builder meant them, and the reader reads tables that
// sfdisk wrote.
TEST_F(SystemDriveTest, TablesAgreeWithSfdisk) {
  for (PartitionScheme scheme : {PartitionScheme::kMbr, PartitionScheme::kGpt}) {
    Drive d;
    d.scheme = scheme;
    const std::string drive = Build(d);
    ToolResult dump = RunTool({"sfdisk", "--dump", drive}, false);
    ASSERT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find(scheme == PartitionScheme::kGpt ? "label: gpt" : "label: dos"),
              std::string::npos)
        << dump.output;
    EXPECT_NE(dump.output.find("start=        2048, size=        2000"), std::string::npos)
        << dump.output;
    EXPECT_NE(dump.output.find("start=        4096, size=        2000"), std::string::npos)
        << dump.output;
    if (scheme == PartitionScheme::kGpt) {
      ToolResult verify = RunTool({"sfdisk", "--verify", drive});
      EXPECT_NE(verify.output.find("No errors detected."), std::string::npos) << verify.output;
    }
  }
  for (const char* label : {"dos", "gpt"}) {
    const std::string path = ScratchPath("vl_sfdisk_") + ".img";
    ASSERT_TRUE(StoreImage(path, std::vector<uint8_t>(16384 * 512, 0)));
    const std::string script = std::string("label: ") + label +
                               "\nstart=2048, size=4096\nstart=8192, size=6000\n";
    const HostFile input(script);
    ToolResult made = RunTool({"sh", "-c", "sfdisk --no-reread --no-tell-kernel '" + path +
                                               "' < '" + input.path() + "'"});
    ASSERT_EQ(made.status, 0) << made.output;
    const int fd = OpenFileForReading(path);
    ASSERT_GE(fd, 0);
    PartitionTable table;
    std::string error;
    EXPECT_TRUE(ReadPartitionTable(
        [fd](uint64_t sector, uint8_t* out) { return ReadAt(fd, sector * 512, out, 512); }, 16384,
        &table, &error))
        << label << ": " << error;
    CloseFile(fd);
    ASSERT_EQ(table.partitions.size(), 2u) << label;
    EXPECT_EQ(table.partitions[0].firstSector, 2048u);
    EXPECT_EQ(table.partitions[0].sectorCount, 4096u);
    EXPECT_EQ(table.partitions[1].firstSector, 8192u);
    EXPECT_EQ(table.partitions[1].sectorCount, 6000u);
    ::unlink(path.c_str());
  }
}

}  // namespace

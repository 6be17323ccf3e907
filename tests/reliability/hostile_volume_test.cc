// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile structures inside a volume that opens: cyclic and out-of-range chains, a folder whose
// chain cycles, and long names that must never become host paths. Each case exports the whole
// volume into an empty host folder; the messages reported are exact, nothing lands outside the
// folder, no run hangs, and the container file stays as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "container/container.h"
#include "container/transfer_workflows.h"
#include "fat/boot_sector.h"
#include "fat/le_bytes.h"
#include "tests/reliability/reliability_support.h"
#include "volume/container_builder.h"

namespace {

// Where things lie in the plain FAT12 image built below.
struct Layout {
  std::vector<uint8_t>* image;
  uint32_t fatStart, rootStart, dataStart;
  uint8_t* Sector(uint32_t s) { return image->data() + size_t{s} * 512; }
  uint8_t* Cluster(uint32_t c) { return Sector(dataStart + c - 2); }
  void SetFat(uint32_t n, uint32_t value) {  // both copies of the 1-sector FAT12 tables
    for (uint32_t copy = 0; copy < 2; ++copy) {
      uint8_t* e = Sector(fatStart + copy) + n * 3 / 2;
      if (n & 1) {
        e[0] = static_cast<uint8_t>((e[0] & 0x0F) | ((value & 0x0F) << 4));
        e[1] = static_cast<uint8_t>(value >> 4);
      } else {
        e[0] = static_cast<uint8_t>(value);
        e[1] = static_cast<uint8_t>((e[1] & 0xF0) | ((value >> 8) & 0x0F));
      }
    }
  }
  // The short entry whose 11 name bytes are `shortName`, in the root or in folder cluster `c`.
  uint8_t* Entry(const char* shortName, uint32_t cluster = 0) {
    uint8_t* area = cluster == 0 ? Sector(rootStart) : Cluster(cluster);
    for (uint32_t i = 0; i < (cluster == 0 ? 512u : 16u); ++i)
      if (std::memcmp(area + i * 32, shortName, 11) == 0) return area + i * 32;
    return nullptr;
  }
  static uint32_t First(const uint8_t* entry) { return Load16(entry + 26); }
};

// Characters 1..13 of a long-name slot lie at these offsets.
constexpr int kSlotChars[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Rewrites the long name in the slot just before `entry` (one slot, up to 13 units).
void SetLongName(uint8_t* entry, const std::vector<uint16_t>& units) {
  uint8_t* slot = entry - 32;
  for (int i = 0; i < 13; ++i) {
    uint16_t u = i < static_cast<int>(units.size())    ? units[i]
                 : i == static_cast<int>(units.size()) ? 0x0000
                                                       : 0xFFFF;
    Store16(slot + kSlotChars[i], u);
  }
}

struct VolumeCase {
  const char* name;
  std::function<void(Layout&)> damage;
  std::set<std::string> messages;   // error and host-error reports of the export
  std::set<std::string> hostFiles;  // what the export leaves in the host folder
};

const std::string kBody = PatternBytes(2600, 3);

std::vector<VolumeCase> VolumeCases() {
  return {
      {"chain past the last cluster",
       [](Layout& l) {
         const uint32_t c = Layout::First(l.Entry("BODYFI~1BIN"));
         l.SetFat(c, 300);  // the volume has fewer than 250 clusters
       },
       {"Unable to read file: invalid cluster or directory entry, /Body File.bin."},
       {"/docs", "/docs/note.txt"}},
      {"folder whose chain cycles",
       [](Layout& l) {
         const uint32_t c = Layout::First(l.Entry("DOCS       "));
         l.SetFat(c, c);
       },
       {},
       {"/Body File.bin", "/docs", "/docs/note.txt"}},
      {"long name with a slash",
       [](Layout& l) {
         SetLongName(l.Entry("BODYFI~1BIN"), {'.', '.', '/', 'x'});
       },
       {"Unsafe file name in the container: /../x."},
       {"/docs", "/docs/note.txt"}},
      {"long name that is a dot-dot",
       [](Layout& l) {
         SetLongName(l.Entry("BODYFI~1BIN"), {'.', '.'});
       },
       {"Unsafe file name in the container: /..."},
       {"/docs", "/docs/note.txt"}},
      {"long name with a NUL before its end",
       [](Layout& l) {
         SetLongName(l.Entry("BODYFI~1BIN"), {'a', 0, 'b'});
       },
       {},
       {"/a", "/docs", "/docs/note.txt"}},
      {"long name with an escape character",
       [](Layout& l) {
         SetLongName(l.Entry("BODYFI~1BIN"), {'a', 0x1B, '[', '2', 'J'});
       },
       {"Unsafe file name in the container: /a\\033[2J."},
       {"/docs", "/docs/note.txt"}},
      {"folder entry that leads to the root",
       [](Layout& l) { Store16(l.Entry("DOCS       ") + 26, 0); },
       {"Folder loop in the container: invalid cluster or directory entry, /docs."},
       {"/Body File.bin"}},
      {"long name with an unpaired surrogate",
       [](Layout& l) {
         SetLongName(l.Entry("BODYFI~1BIN"), {'a', 0xD800, 'b'});
       },
       {},
       {"/a\xEF\xBF\xBD"
        "b",
        "/docs", "/docs/note.txt"}},
  };
}

void ListHost(const std::string& root, const std::string& rel, std::set<std::string>* out) {
  DIR* dir = ::opendir((root + rel).c_str());
  if (dir == nullptr) return;
  while (dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    out->insert(rel + "/" + name);
    struct stat st;
    if (::lstat((root + rel + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      ListHost(root, rel + "/" + name, out);
  }
  ::closedir(dir);
}

class HostileVolumeTest : public ::testing::TestWithParam<VolumeCase> {};

void CheckVolumeCase(const VolumeCase& c) {
  FatImageFile image(12, 256, 1);
  ASSERT_TRUE(image.ok());
  ASSERT_TRUE(image.PutFile("/Body File.bin", kBody));
  ASSERT_TRUE(image.MakeFolder("/docs"));
  ASSERT_TRUE(image.PutFile("/docs/note.txt", "note"));
  std::vector<uint8_t> plain = LoadImage(image.path());
  const uint8_t* boot = plain.data();
  Layout layout{&plain, Load16(boot + kBootReservedSectors), 0, 0};
  layout.rootStart = layout.fatStart + boot[kBootFatCount] * Load16(boot + kBootSectorsPerFat16);
  layout.dataStart = layout.rootStart + Load16(boot + kBootRootEntries) / 16;
  ASSERT_NE(layout.Entry("BODYFI~1BIN"), nullptr);
  c.damage(layout);

  BuildOptions options;
  options.containerPath = ScratchPath("vl_hostile_volume_") + ".tc";
  options.outer.password = kTestPassword;
  options.outer.imageBytes = plain;
  std::string error;
  ASSERT_TRUE(BuildContainer(options, &error)) << error;
  const std::vector<uint8_t> before = LoadImage(options.containerPath);

  const std::string parent = ScratchPath("vl_hostile_parent_");
  const std::string target = parent + "/target";
  ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  std::set<std::string> messages;
  {
    Container container;
    ASSERT_TRUE(OpenContainer(container, options.containerPath, kTestPassword));
    TransferCallbacks callbacks;
    callbacks.error = [&](const wxString& m) { messages.insert(m.utf8_string()); };
    callbacks.hostError = callbacks.error;
    ExportItems(container, {{"/", true}}, target, callbacks);
  }
  EXPECT_EQ(messages, c.messages);
  std::set<std::string> written, outside;
  ListHost(target, "", &written);
  EXPECT_EQ(written, c.hostFiles);
  ListHost(parent, "", &outside);
  for (const auto& path : outside)
    EXPECT_EQ(path.rfind("/target", 0), 0u) << "written outside the target folder: " << path;
  EXPECT_EQ(LoadImage(options.containerPath), before) << "the container file changed";
  RunTool({"rm", "-rf", parent});
  ::unlink(options.containerPath.c_str());
}

TEST_P(HostileVolumeTest, ExportReportsExactlyAndStaysInsideTheTarget) {
  CheckVolumeCase(GetParam());
}

// A file whose chain loops back (cluster c + 1 points to c) within the file's size must fail
// with kFatIoError rather than be exported around the loop with wrong bytes.
TEST(HostileVolumeFaultTest, FileChainWithACycleIsRefused) {
  CheckVolumeCase({"file chain with a cycle",
                   [](Layout& l) {
                     const uint32_t c = Layout::First(l.Entry("BODYFI~1BIN"));
                     l.SetFat(c + 1, c);
                   },
                   {"Unable to read file: invalid cluster or directory entry, /Body File.bin."},
                   {"/docs", "/docs/note.txt"}});
}

// A short entry whose first byte is 0x05 stands for a name beginning with the byte 0xE5 ("Õ" in
// code page 850); exporting the root must bring that file out under its shown name, not leave it
// out without a word.
TEST(HostileVolumeFaultTest, NameStartingWithE5IsExported) {
  CheckVolumeCase({"0xE5 as the first name byte (stored as 0x05)",
                   [](Layout& l) {
                     uint8_t* e = l.Entry("BODYFI~1BIN");
                     e[0] = 0x05;
                     (e - 32)[0] = 0xE5;  // the long name goes, so the short name is shown
                   },
                   {},
                   {"/\xC3\x95ODYFI~1.BIN", "/docs", "/docs/note.txt"}});
}

INSTANTIATE_TEST_SUITE_P(Structures, HostileVolumeTest, ::testing::ValuesIn(VolumeCases()),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace

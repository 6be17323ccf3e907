// SPDX-License-Identifier: GPL-3.0-or-later
// Secrets after use. Memory that held the unlocked volume, cache pages, transfer buffers or the
// password is zero when it goes back to the allocator; the command line keeps the password out
// of its arguments, environment, output and files; plaintext copies on the host are private to
// the user (folders 0700, files 0600, whatever the umask).
//
// Freed blocks are inspected by an allocator hook in this program: in a normal build the global
// operator new and delete are replaced (each block carries its size in a small header); under
// AddressSanitizer, which owns operator new, the sanitizer's own free hook is used instead.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tomcrypt.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "container/container.h"
#include "container/file_transfer.h"
#include "container/transfer_workflows.h"
#include "container/volume_image.h"
#include "fat/partition.h"
#include "platform/secure_buffer.h"
#include "temp/temp_directory.h"
#include "tests/container/container_fixture.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/fat_images.h"
#include "volume/crypto_context.h"
#include "volume/volume_header.h"
#include "tests/support/container_fat.h"

#if defined(__SANITIZE_ADDRESS__)
#define VL_ASAN_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VL_ASAN_HOOKS 1
#endif
#endif

#if defined(VL_ASAN_HOOKS)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                              void (*)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void*);
}
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// The watch over freed blocks. Everything it keeps is in static storage: the hook must never
// allocate.

constexpr size_t kNeedleBytes = 16;
constexpr int kMaxNeedles = 512;
constexpr int kMaxFindings = 32;
constexpr int kMaxTracked = 8;

struct Needle {
  const char* label;
  uint8_t bytes[kNeedleBytes];
  size_t length;
};

struct Finding {
  const char* needle;
  size_t blockSize;
  size_t offset;
};

// A block whose whole contents must be zero when it is freed.
struct TrackedBlock {
  const void* address;
  const char* label;
  bool freed;
  bool zero;
};

struct FreedMemoryWatch {
  std::atomic<bool> armed;
  Needle needles[kMaxNeedles];
  int needleCount;
  Finding findings[kMaxFindings];
  int findingCount;
  TrackedBlock tracked[kMaxTracked];
  int trackedCount;
  size_t zeroSize;  // every freed block of exactly this size must be zero (0: no such rule)
  int zeroSizeFreed;
  int zeroSizeDirty;
};

FreedMemoryWatch g_watch;

bool AllZero(const uint8_t* p, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (p[i] != 0) return false;
  return true;
}

void InspectFreedBlock(const void* address, size_t size) {
  if (address == nullptr || !g_watch.armed.load(std::memory_order_relaxed)) return;
  const auto* bytes = static_cast<const uint8_t*>(address);
  for (int i = 0; i < g_watch.trackedCount; ++i) {
    TrackedBlock& t = g_watch.tracked[i];
    // The first free of the block is its own; a later block the allocator puts at the same
    // address is another's.
    if (t.address == address && !t.freed) {
      t.freed = true;
      t.zero = AllZero(bytes, size);
    }
  }
  if (g_watch.zeroSize != 0 && size == g_watch.zeroSize) {
    ++g_watch.zeroSizeFreed;
    if (!AllZero(bytes, size)) ++g_watch.zeroSizeDirty;
  }
  for (int i = 0; i < g_watch.needleCount; ++i) {
    const Needle& n = g_watch.needles[i];
    const void* hit = ::memmem(bytes, size, n.bytes, n.length);
    if (hit != nullptr && g_watch.findingCount < kMaxFindings) {
      g_watch.findings[g_watch.findingCount++] = {
          n.label, size, static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes)};
    }
  }
}

#if defined(VL_ASAN_HOOKS)
void AsanFreeHook(const volatile void* address) {
  if (address == nullptr || !g_watch.armed.load(std::memory_order_relaxed)) return;
  InspectFreedBlock(const_cast<const void*>(address), __sanitizer_get_allocated_size(address));
}
void AsanMallocHook(const volatile void*, size_t) {}
// The sanitizer refuses a hook pair with a null member.
void InstallHooks() {
  static bool installed = false;
  if (!installed)
    installed = __sanitizer_install_malloc_and_free_hooks(AsanMallocHook, AsanFreeHook) > 0;
}
#else
void InstallHooks() {}
#endif

// Arms the watch from construction to Stop(), with a clean slate of needles and findings.
class WatchWindow {
 public:
  WatchWindow() {
    InstallHooks();
    g_watch.armed = false;
    g_watch.needleCount = 0;
    g_watch.findingCount = 0;
    g_watch.trackedCount = 0;
    g_watch.zeroSize = 0;
    g_watch.zeroSizeFreed = 0;
    g_watch.zeroSizeDirty = 0;
  }
  ~WatchWindow() { Stop(); }

  // Up to 16 bytes of `bytes` become a needle.
  void AddNeedle(const char* label, const void* bytes, size_t length) {
    if (g_watch.needleCount == kMaxNeedles) return;
    Needle& n = g_watch.needles[g_watch.needleCount];
    n.label = label;
    n.length = std::min(length, kNeedleBytes);
    std::memcpy(n.bytes, bytes, n.length);
    ++g_watch.needleCount;
  }
  // Needles from every 512-byte stretch of `bytes` (kept alive by the caller past Stop()).
  void AddNeedlesFrom(const char* label, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += kSectorSize) {
      const size_t start = std::min(at + 37, bytes.size() - kNeedleBytes);
      AddNeedle(label, bytes.data() + start, kNeedleBytes);
    }
  }
  void Track(const void* address, const char* label) {
    if (g_watch.trackedCount < kMaxTracked)
      g_watch.tracked[g_watch.trackedCount++] = {address, label, false, false};
  }
  void RequireZeroBlocksOfSize(size_t size) { g_watch.zeroSize = size; }

  void Start() { g_watch.armed = true; }
  void Stop() { g_watch.armed = false; }

  std::string Findings() const {
    std::string text;
    for (int i = 0; i < g_watch.findingCount; ++i) {
      const Finding& f = g_watch.findings[i];
      text += std::string("  ") + f.needle + " in a freed block of " + std::to_string(f.blockSize) +
              " bytes at offset " + std::to_string(f.offset) + "\n";
    }
    return text;
  }
  int findingCount() const { return g_watch.findingCount; }
  const TrackedBlock& tracked(int i) const { return g_watch.tracked[i]; }
  int trackedCount() const { return g_watch.trackedCount; }
  int zeroSizeFreed() const { return g_watch.zeroSizeFreed; }
  int zeroSizeDirty() const { return g_watch.zeroSizeDirty; }
};

}  // namespace

#if !defined(VL_ASAN_HOOKS)
// The replacement allocator: malloc with the requested size stored in front of the block.
namespace {
constexpr size_t kHeader = alignof(std::max_align_t);

void* AllocateWithHeader(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) return nullptr;
  *static_cast<size_t*>(block) = size;
  return static_cast<char*>(block) + kHeader;
}

void FreeWithHeader(void* address) {
  if (address == nullptr) return;
  char* block = static_cast<char*>(address) - kHeader;
  InspectFreedBlock(address, *reinterpret_cast<size_t*>(block));
  std::free(block);
}

void* AllocateOrThrow(size_t size) {
  for (;;) {
    if (void* p = AllocateWithHeader(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateOrThrow(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { FreeWithHeader(p); }
void operator delete[](void* p) noexcept { FreeWithHeader(p); }
void operator delete(void* p, size_t) noexcept { FreeWithHeader(p); }
void operator delete[](void* p, size_t) noexcept { FreeWithHeader(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { FreeWithHeader(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { FreeWithHeader(p); }
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// Freed memory after a container session.

const uint8_t kMarker[kNeedleBytes] = {0xC3, 0x5A, 0x17, 0xE8, 0x42, 0x9B, 0x60, 0x0D,
                                       0xF1, 0x2E, 0x88, 0x73, 0xB4, 0x19, 0xD6, 0x3F};

// Keeps the optimiser from dropping a store into memory that is freed right after.
void Escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

// The watch itself: an unwiped block is reported, a wiped one and a SecureBuffer are not.
TEST(FreedSecretsTest, WatchReportsOnlyUnwipedBlocks) {
  WatchWindow watch;
  watch.AddNeedle("marker", kMarker, sizeof kMarker);
  watch.Start();
  void* plain = ::operator new(200);
  std::memcpy(static_cast<uint8_t*>(plain) + 50, kMarker, sizeof kMarker);
  Escape(plain);
  ::operator delete(plain);
  watch.Stop();
  EXPECT_EQ(watch.findingCount(), 1) << watch.Findings();

  WatchWindow clean;
  clean.AddNeedle("marker", kMarker, sizeof kMarker);
  clean.Start();
  void* wiped = ::operator new(200);
  std::memcpy(static_cast<uint8_t*>(wiped) + 50, kMarker, sizeof kMarker);
  WipeMemory(wiped, 200);
  ::operator delete(wiped);
  {
    SecureBuffer secure(300);
    std::memcpy(secure.data() + 7, kMarker, sizeof kMarker);
    Escape(secure.data());
  }
  clean.Stop();
  EXPECT_EQ(clean.findingCount(), 0) << clean.Findings();
}

// A whole session (open, export, import, stream out, list, remount, close) leaves no key
// material, plaintext or password in any freed block, and the blocks that held the unlocked
// volume, the cache and the transfer buffers are all zero when freed.
TEST(FreedSecretsTest, ClosedContainerLeavesNoSecretInFreedMemory) {
  FatImageFile image(16, 20000, 2);
  ASSERT_TRUE(image.ok()) << image.error();
  const std::string inside = PatternBytes(9 * 512 + 300, 91);
  const std::string outside = PatternBytes(5 * 512 + 77, 92);
  ASSERT_TRUE(image.PutFile("/inside.bin", inside));
  TestContainer made(image);
  ASSERT_TRUE(made.ok()) << made.error();
  HostFile source(outside);
  const std::string exported = ScratchPath("vl_sec_export_");

  // The key material this container unlocks to: the data keys from its decrypted header, and
  // the context's derived tables and cipher state record from a first open.
  uint8_t dataKey[32];
  uint8_t lrwKey[16];
  uint8_t product[16];
  uint8_t state[16];
  {
    const std::vector<uint8_t> file = LoadImage(made.path());
    ASSERT_GE(file.size(), 2048u);
    uint8_t headers[2 * kHeaderSize];
    std::memcpy(headers, file.data(), kHeaderSize);
    std::memcpy(headers + kHeaderSize, file.data() + HiddenHeaderPosition(file.size()),
                kHeaderSize);
    uint8_t decrypted[kHeaderSize];
    ASSERT_NE(DecryptVolumeHeader(headers, decrypted, kTestPassword, std::strlen(kTestPassword)),
              nullptr);
    std::memcpy(dataKey, decrypted + kDataCipherKeysOffset, sizeof dataKey);
    WipeMemory(decrypted, sizeof decrypted);

    Container first;
    ASSERT_TRUE(OpenContainer(first, made.path(), kTestPassword)) << first.errorText;
    ASSERT_NE(first.volumeKeys, nullptr);
    const CryptoContext* context = first.volumeKeys->get();
    ASSERT_EQ(context->blockSize, 16);
    std::memcpy(lrwKey, context->lrwKey, 16);
    std::memcpy(product, &context->byteProduct[2][0x9d], 16);
    std::memcpy(state, &context->cipherState[0].key, 16);
    ASSERT_TRUE(CloseContainer(first));
  }
  ASSERT_FALSE(AllZero(lrwKey, 16));
  ASSERT_FALSE(AllZero(state, 16));

  WatchWindow watch;
  watch.AddNeedle("LRW key", lrwKey, 16);
  watch.AddNeedle("LRW multiplication table", product, 16);
  watch.AddNeedle("AES key, first half", dataKey, 16);
  watch.AddNeedle("AES key, second half", dataKey + 16, 16);
  watch.AddNeedle("cipher state record", state, 16);
  watch.AddNeedle("password", kTestPassword, std::strlen(kTestPassword));
  watch.AddNeedlesFrom("plaintext of the exported file", inside);
  watch.AddNeedlesFrom("plaintext of the imported file", outside);
  watch.RequireZeroBlocksOfSize(kTransferBufferSize);

  Container container;
  watch.Start();
  ASSERT_TRUE(OpenContainer(container, made.path(), kTestPassword)) << container.errorText;
  watch.Track(container.volumeKeys->get(), "the unlocked volume's context");
  watch.Track(FatPartitionOf(container)->cache->pages.data(), "cache pages of the first mount");
  EXPECT_TRUE(ExportFile(container, "/inside.bin", exported)) << container.errorText;
  EXPECT_TRUE(ImportFile(container, source.path(), "/copy.bin")) << container.errorText;
  int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_TRUE(ExportFileToDescriptor(container, "/copy.bin", sink, "-")) << container.errorText;
  ::close(sink);
  FolderSet folders;
  FileMap files;
  EXPECT_EQ(ListFolder(container, "/", folders, files, true), FolderRead::kListed);
  ASSERT_TRUE(RemountFat(container));
  watch.Track(FatPartitionOf(container)->cache->pages.data(), "cache pages of the second mount");
  watch.Track(FatPartitionOf(container)->cache->slots.data(), "cache slot table");
  EXPECT_TRUE(CloseContainer(container));
  watch.Stop();

  EXPECT_EQ(watch.findingCount(), 0) << watch.Findings();
  for (int i = 0; i < watch.trackedCount(); ++i) {
    const TrackedBlock& t = watch.tracked(i);
    EXPECT_TRUE(t.freed) << t.label << " was not freed by CloseContainer";
    EXPECT_TRUE(t.zero) << t.label << " was not zero when freed";
  }
  // Export, stream and import each used a transfer buffer.
  EXPECT_GE(watch.zeroSizeFreed(), 3);
  EXPECT_EQ(watch.zeroSizeDirty(), 0) << "transfer buffers freed with data in them";
  EXPECT_EQ(container.volumeKeys, nullptr);

  // The session really moved the plaintext the needles come from.
  EXPECT_EQ(ReadHostFile(exported), inside);
  ::unlink(exported.c_str());
  Container check;
  ASSERT_TRUE(OpenContainer(check, made.path(), kTestPassword)) << check.errorText;
  DecryptedImage plain(check);
  ASSERT_TRUE(plain.ok());
  std::string copy;
  EXPECT_TRUE(plain.Read("/copy.bin", &copy));
  EXPECT_EQ(copy, outside);
}

// A failed open (wrong password) leaves the password and the tried header keys nowhere.
// A tree import locks one transfer buffer for all its files (not one per file, whose locking and
// wiping would cost more than copying a small file), and it is zero when freed at the end.
TEST(FreedSecretsTest, TreeImportKeepsOneWipedTransferBuffer) {
  FatImageFile image(16, 20000, 2);
  ASSERT_TRUE(image.ok()) << image.error();
  TestContainer made(image);
  ASSERT_TRUE(made.ok()) << made.error();
  const std::string folder = ScratchPath("vl_sec_tree_");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::vector<std::string> contents;
  for (int i = 0; i < 4; ++i) {
    contents.push_back(PatternBytes(700 + 900 * i, 60 + i));
    std::FILE* f = std::fopen((folder + "/f" + std::to_string(i)).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(contents.back().data(), 1, contents.back().size(), f);
    std::fclose(f);
  }
  Container container;
  ASSERT_TRUE(OpenContainer(container, made.path(), kTestPassword)) << container.errorText;
  WatchWindow watch;
  for (const std::string& bytes : contents) watch.AddNeedlesFrom("plaintext of an imported file", bytes);
  watch.RequireZeroBlocksOfSize(kTransferBufferSize);
  watch.Start();
  TransferCallbacks callbacks;
  const TransferOutcome imported =
      ImportHostItems(container, {folder}, "/", ReplaceMode::YesToAll, callbacks);
  watch.Stop();
  EXPECT_EQ(imported.failures, 0);
  EXPECT_FALSE(imported.stopped);
  EXPECT_EQ(watch.zeroSizeFreed(), 1);
  EXPECT_EQ(watch.zeroSizeDirty(), 0) << "the transfer buffer was freed with data in it";
  EXPECT_EQ(watch.findingCount(), 0) << watch.Findings();
  EXPECT_TRUE(CloseContainer(container));
  for (int i = 0; i < 4; ++i) ::unlink((folder + "/f" + std::to_string(i)).c_str());
  ::rmdir(folder.c_str());
}

TEST(FreedSecretsTest, FailedOpenLeavesNoPasswordInFreedMemory) {
  FatImageFile image(12, 2000, 1);
  ASSERT_TRUE(image.ok()) << image.error();
  TestContainer made(image);
  ASSERT_TRUE(made.ok()) << made.error();
  static const char kWrong[] = "Wrong-Otter-5521";

  WatchWindow watch;
  watch.AddNeedle("typed password", kWrong, std::strlen(kWrong));
  Container container;
  // Every generation is tried; PIM 1 keeps VeraCrypt's derivations short.
  OpenOptions options;
  options.pim = 1;
  watch.Start();
  EXPECT_FALSE(OpenContainer(container, made.path(), kWrong, options));
  watch.Stop();
  EXPECT_EQ(watch.findingCount(), 0) << watch.Findings();
  EXPECT_EQ(container.volumeKeys, nullptr);
  EXPECT_EQ(container.xtsKeys, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Modes of plaintext copies on the host.

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the umask for the life of the object; 0 shows that modes come from the program.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

class PlaintextModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchPath("vl_sec_modes_");
    ASSERT_EQ(::mkdir(dir_.c_str(), 0700), 0);
  }
  void TearDown() override { RunTool({"rm", "-rf", dir_}); }
  std::string dir_;
};

TEST_F(PlaintextModesTest, TemporaryFolderIsPrivate) {
  ScopedUmask open(0);
  const std::string fresh = dir_ + "/Vaultlens";
  ASSERT_TRUE(MakeTempDirectory(wxString::FromUTF8(fresh)));
  EXPECT_EQ(ModeOf(fresh), 0700u);

  // A folder left behind with a wider mode is made private again before it is used.
  const std::string widened = dir_ + "/widened";
  ASSERT_EQ(::mkdir(widened.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(widened.c_str(), 0777), 0);
  ASSERT_TRUE(MakeTempDirectory(wxString::FromUTF8(widened)));
  EXPECT_EQ(ModeOf(widened), 0700u);

  // A link planted in its place is refused, and its target keeps its mode.
  const std::string target = dir_ + "/elsewhere";
  const std::string link = dir_ + "/planted";
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(MakeTempDirectory(wxString::FromUTF8(link)));
  EXPECT_EQ(ModeOf(target), 0755u);
}

// Extracted copies (ExportFile) and decrypted images are 0600 whether the file is new or one
// with a wider mode is replaced.
struct ModeCase {
  const char* name;
  int existingMode;  // -1: the file does not exist yet
};

class PlaintextFileModeTest : public PlaintextModesTest,
                              public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PlaintextFileModeTest, ExtractedFileAndImageAre0600) {
  const ModeCase& c = GetParam();
  FatImageFile image(12, 2000, 1);
  ASSERT_TRUE(image.ok()) << image.error();
  const std::string bytes = PatternBytes(1500, 7);
  ASSERT_TRUE(image.PutFile("/letter.txt", bytes));
  TestContainer made(image);
  ASSERT_TRUE(made.ok()) << made.error();
  Container container;
  ASSERT_TRUE(OpenContainer(container, made.path(), kTestPassword)) << container.errorText;

  ScopedUmask open(0);
  const std::string extracted = dir_ + "/letter.txt";
  const std::string plainImage = dir_ + "/volume.img";
  if (c.existingMode >= 0) {
    for (const std::string& path : {extracted, plainImage}) {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, c.existingMode);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "old", 3), 3);
      ::close(fd);
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existingMode)), 0);
    }
  }
  ASSERT_TRUE(ExportFile(container, "/letter.txt", extracted, true)) << container.errorText;
  EXPECT_EQ(ReadHostFile(extracted), bytes);
  EXPECT_EQ(ModeOf(extracted), 0600u) << "extracted file";
  ASSERT_TRUE(DecryptVolumeToImage(container, plainImage, true)) << container.errorText;
  EXPECT_EQ(ModeOf(plainImage), 0600u) << "decrypted image";
}

// A copy or image that replaces an existing file of a wider mode is narrowed to 0600 too:
// open(O_CREAT) alone applies 0600 only to a file it creates.
INSTANTIATE_TEST_SUITE_P(Cases, PlaintextFileModeTest,
                         ::testing::Values(ModeCase{"New", -1}, ModeCase{"Readable0644", 0644},
                                           ModeCase{"Writable0666", 0666}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The command line and the password.

constexpr char kPassword[] = "Lantern-Quokka-8812";

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
  std::string cmdline;  // /proc/<pid>/cmdline and environ, read while the password was unsent
  std::string environ;
};

std::string Describe(const CliRun& r) {
  return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Waits until the process blocks in read() on its standard input (its state while it waits for
// a password), or ends. posix_spawn may return before the new program has replaced the old one.
bool WaitUntilReadingInput(const std::string& proc) {
  for (int i = 0; i < 30000; ++i) {
    if (ReadHostFile(proc + "/syscall").starts_with("0 0x0 ")) return true;
    const std::string stat = ReadHostFile(proc + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.compare(close, 3, ") Z") == 0) return false;
    ::usleep(1000);
  }
  return false;
}

// Runs vaultlens-cli in `folder` with a small environment whose HOME, TMPDIR and XDG folders
// lie inside `folder`. Standard input is a pipe; when there is `input`, /proc is read once the
// program waits on the pipe, before the input (the password) is written.
CliRun RunCli(const std::string& folder, const std::vector<std::string>& args,
              const std::string& input) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                  "LANG=C.UTF-8",
                                  "HOME=" + folder,
                                  "TMPDIR=" + folder + "/tmp",
                                  "XDG_RUNTIME_DIR=" + folder + "/run",
                                  "XDG_CONFIG_HOME=" + folder + "/config",
                                  "XDG_CACHE_HOME=" + folder + "/cache"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv = {VL_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  CliRun run;
  ::signal(SIGPIPE, SIG_IGN);  // a program that stops reading must not end this one
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  const std::string outPath = folder + "/.stdout";
  const std::string errPath = folder + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const bool started =
      posix_spawn(&pid, VL_CLI_PATH, &actions, nullptr, raw.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (started) {
    const std::string proc = "/proc/" + std::to_string(pid);
    if (input.empty() || WaitUntilReadingInput(proc)) {
      run.cmdline = ReadHostFile(proc + "/cmdline");
      run.environ = ReadHostFile(proc + "/environ");
    }
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(pipeFds[1], input.data() + done, input.size() - done);
      if (n <= 0) break;  // the program stopped reading
      done += static_cast<size_t>(n);
    }
  }
  ::close(pipeFds[1]);
  if (started) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  run.out = ReadHostFile(outPath);
  run.err = ReadHostFile(errPath);
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  return run;
}

// Every regular file below `folder`, with its path.
void ListFiles(const std::string& folder, std::vector<std::string>* files) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) ListFiles(path, files);
    if (S_ISREG(st.st_mode)) files->push_back(path);
  }
  ::closedir(dir);
}

class CliPasswordTest : public PlaintextModesTest {
 protected:
  void SetUp() override {
    PlaintextModesTest::SetUp();
    for (const char* sub : {"/tmp", "/run", "/config", "/cache"})
      ASSERT_EQ(::mkdir((dir_ + sub).c_str(), 0700), 0);
    passwordFile_ = dir_ + "/pw.txt";
    int fd = ::open(passwordFile_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string line = std::string(kPassword) + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
  }

  // Runs a command with the password on standard input and checks what the program showed.
  CliRun Typed(const std::vector<std::string>& args, const std::string& typed = kPassword) {
    CliRun r = RunCli(dir_, args, typed + "\n");
    const std::string head = typed.substr(0, 16);
    EXPECT_FALSE(r.cmdline.empty()) << "the program was gone before its password was sent";
    EXPECT_FALSE(Contains(r.cmdline, head)) << "arguments";
    EXPECT_FALSE(Contains(r.environ, head)) << "environment";
    EXPECT_FALSE(Contains(r.out + r.err, head)) << Describe(r);
    return r;
  }
  CliRun FromFile(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--password-file", passwordFile_});
    CliRun r = RunCli(dir_, args, "");
    EXPECT_FALSE(Contains(r.out + r.err, kPassword)) << Describe(r);
    return r;
  }

  std::string passwordFile_;
};

// encrypt, put, get, ls -R, rm and decrypt, with the password from a file and from standard
// input: the password shows in no argument, environment, output or written file, and what was
// written in plaintext is private.
TEST_F(CliPasswordTest, SessionKeepsPasswordOutOfArgumentsOutputAndFiles) {
  ScopedUmask open(0);
  FatImageFile image(12, 4000, 1);
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(image.MakeFolder("/docs"));
  ASSERT_TRUE(image.PutFile("/docs/readme.txt", "from mtools"));
  const std::string c = dir_ + "/vault.tc";
  const std::string upload = dir_ + "/upload";
  ASSERT_EQ(::mkdir(upload.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((upload + "/sub").c_str(), 0755), 0);
  const std::string leaf = PatternBytes(2000, 5);
  {
    HostFile staged(leaf);
    ASSERT_EQ(::rename(staged.path().c_str(), (upload + "/sub/leaf.bin").c_str()), 0);
  }
  const std::string out = dir_ + "/out";
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);

  CliRun r = FromFile({"encrypt", "--format", "tc-lrw", image.path(), c});
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = Typed({"put", c, upload, "/"});
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = Typed({"get", c, "/upload", "/docs", out});
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = Typed({"ls", "-R", c});
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_TRUE(Contains(r.out, "leaf.bin")) << r.out;
  r = FromFile({"rm", c, "/docs/readme.txt"});
  ASSERT_EQ(r.status, 0) << Describe(r);
  r = Typed({"decrypt", c, dir_ + "/plain.img"});
  ASSERT_EQ(r.status, 0) << Describe(r);

  // Plaintext the program wrote is private to the user even with umask 0.
  EXPECT_EQ(ReadHostFile(out + "/upload/sub/leaf.bin"), leaf);
  EXPECT_EQ(ModeOf(out + "/upload"), 0700u);
  EXPECT_EQ(ModeOf(out + "/upload/sub"), 0700u);
  EXPECT_EQ(ModeOf(out + "/upload/sub/leaf.bin"), 0600u);
  EXPECT_EQ(ModeOf(out + "/docs/readme.txt"), 0600u);
  EXPECT_EQ(ModeOf(dir_ + "/plain.img"), 0600u);

  // No file in the session's folder (its HOME, TMPDIR and XDG folders included) holds the
  // password, except the password file the user gave.
  std::vector<std::string> files;
  ListFiles(dir_, &files);
  EXPECT_GE(files.size(), 5u);
  for (const std::string& path : files) {
    if (path == passwordFile_) continue;
    EXPECT_FALSE(Contains(ReadHostFile(path), kPassword)) << path;
  }
}

// Refused passwords are not repeated back either: a wrong one, one that is too long, and a
// password file that does not exist (whose name is shown, not what was meant to be in it).
TEST_F(CliPasswordTest, RefusedPasswordIsNotShown) {
  FatImageFile image(12, 2000, 1);
  ASSERT_TRUE(image.ok()) << image.error();
  const std::string c = dir_ + "/vault.tc";
  CliRun r = FromFile({"encrypt", "--format", "tc-lrw", image.path(), c});
  ASSERT_EQ(r.status, 0) << Describe(r);

  // The wrong passwords go through every generation's trials; PIM 1 keeps VeraCrypt's short.
  r = Typed({"ls", "--pim", "1", c}, "Wrong-Otter-5521");
  EXPECT_EQ(r.status, 1) << Describe(r);
  r = Typed({"ls", "--pim", "1", c}, "Wrong-Otter-5521" + std::string(5000, 'k'));
  EXPECT_EQ(r.status, 1) << Describe(r);
  r = RunCli(dir_, {"ls", "--password-file", dir_ + "/missing", c}, "");
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_TRUE(Contains(r.err, dir_ + "/missing")) << Describe(r);
  EXPECT_FALSE(Contains(r.out + r.err, kPassword)) << Describe(r);
}

}  // namespace

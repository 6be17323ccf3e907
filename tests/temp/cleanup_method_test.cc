// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp/cleanup_method.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/log.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/child_process.h"
#include "platform/host_tree.h"
#include "temp/secure_delete.h"
#include "temp/temp_directory.h"
#include "tests/support/fat_images.h"
#include "tests/temp/captured_log.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kShred = "shred";  // coreutils', on every Debian system

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A private scratch folder, removed after the test.
class ScratchDir {
 public:
  ScratchDir() : path_(ScratchPath("vl_temp")) { fs::create_directory(path_); }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A temporary folder as the window leaves it: files of several sizes in nested folders, an
// empty file, a read-only file, a link to a file outside, and a "~" beside the folder that
// belongs to someone else. Every file also has a hard link outside the tree, so that what the
// deletion did to its content stays visible after its name is gone.
class TempCleanupTest : public testing::Test {
 protected:
  void SetUp() override {
    temp = dir.path() / "Vaultlens";
    witness = dir.path() / "witness";
    fs::create_directories(temp / "~VL0VL~");
    fs::create_directories(temp / "docs/old");
    fs::create_directory(witness);
    const std::pair<const char*, std::string> files[] = {
        {"~VL0VL~/a.txt", "alpha"},      {"docs/big.bin", std::string(3 << 20, 'b')},
        {"docs/old/notes.txt", "notes"}, {"docs/empty.log", ""},
        {".hidden", "hidden"},           {"readonly.txt", "read only"},
    };
    for (const auto& [name, bytes] : files) {
      Write(temp / name, bytes);
      const fs::path link = witness / fs::path(name).filename();
      fs::create_hard_link(temp / name, link);
      witnesses.push_back({link, bytes});
    }
    fs::permissions(temp / "readonly.txt", fs::perms::owner_read);
    readOnlyWritable = ::access((temp / "readonly.txt").c_str(), W_OK) == 0;  // as root
    outside = dir.path() / "outside.txt";
    Write(outside, "not ours");
    fs::create_symlink(outside, temp / "docs/link.txt");
    fs::create_directory_symlink(witness, temp / "folder-link");
    Write(dir.path() / "~", "someone's file");
    tempDirectory = wxString::FromUTF8(temp.string());
  }

  void Clean(int method) {
    CleanTempDirectory(tempDirectory, method, eraserCommandline, eraserArguments);
  }

  // Nothing outside the tree was touched.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(Read(outside), "not ours");
    EXPECT_EQ(Read(dir.path() / "~"), "someone's file");
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "~"));
  }

  ScratchDir dir;
  wxString tempDirectory;
  wxString eraserCommandline = "./eraserd.exe", eraserArguments = "-passes 7 -silent";
  fs::path temp, witness, outside;
  std::vector<std::pair<fs::path, std::string>> witnesses;
  bool readOnlyWritable = false;
};

TEST_F(TempCleanupTest, DontDeleteLeavesEverything) {
  Clean(DontDelete);
  for (const auto& [link, bytes] : witnesses) EXPECT_EQ(Read(link), bytes) << link;
  EXPECT_EQ(Read(temp / "~VL0VL~/a.txt"), "alpha");
  EXPECT_TRUE(fs::is_symlink(temp / "docs/link.txt"));
  ExpectOutsideUntouched();
}

TEST_F(TempCleanupTest, UnknownMethodLeavesEverything) {
  Clean(7);
  EXPECT_EQ(Read(temp / "docs/old/notes.txt"), "notes");
}

TEST_F(TempCleanupTest, NormalDeleteRemovesTheTreeWithoutOverwriting) {
  Clean(NormalDelete);
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  for (const auto& [link, bytes] : witnesses) EXPECT_EQ(Read(link), bytes) << link;
  EXPECT_EQ(fs::hard_link_count(witness / "a.txt"), 1u) << "the tree's name is gone";
  EXPECT_TRUE(fs::is_directory(witness)) << "a link to a folder is removed, not followed";
  ExpectOutsideUntouched();
}

TEST_F(TempCleanupTest, SecureDeleteOverwritesRenamesAndRemoves) {
  CapturedLog log;
  Clean(SecureDelete);
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "Vaultlens~")));
  for (const auto& [link, bytes] : witnesses) {
    SCOPED_TRACE(link.string());
    EXPECT_EQ(fs::hard_link_count(link), 1u);
    if (link.filename() == "readonly.txt" && !readOnlyWritable) {
      EXPECT_EQ(Read(link), bytes) << "a file that cannot be opened for update keeps its bytes";
    } else {
      EXPECT_EQ(Read(link), std::string(bytes.size(), '\0'));
    }
  }
  // The folder's "~" rename met someone else's "~": that file stays and the emptied folder is
  // removed under its own name. Links are removed without writing through them.
  ExpectOutsideUntouched();
  EXPECT_TRUE(fs::is_directory(witness));
  if (!readOnlyWritable) {
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_TRUE(log.messages[0].Contains("readonly.txt")) << log.messages[0];
  }
}

TEST_F(TempCleanupTest, SecureDeleteWithoutATildeBesideRenamesTheFolderToo) {
  fs::remove(dir.path() / "~");
  CapturedLog log;
  Clean(SecureDelete);
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "~"))) << "removed as ~";
}

TEST_F(TempCleanupTest, MissingFolderIsQuietForEveryMethod) {
  fs::remove_all(temp);
  for (int method : {NormalDelete, SecureDelete}) {
    CapturedLog log;
    Clean(method);
    EXPECT_TRUE(log.messages.empty());
    ExpectOutsideUntouched();
  }
}

// Starts the program as the clean-up does and waits for it to end, so its traces can be read.
class WaitingEraserLauncher {
 public:
  WaitingEraserLauncher() {
    SetEraserLauncher([this](const std::vector<std::string>& argv) -> long {
      ++calls;
      const pid_t pid = SpawnWithNullStdio(argv);
      if (pid <= 0) return pid;
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return pid;
    });
  }
  ~WaitingEraserLauncher() { SetEraserLauncher(nullptr); }
  int calls = 0;
};

// A script stands in for Eraser and writes the arguments it received, one a line, and what its
// standard input, output and error are.
TEST_F(TempCleanupTest, EraserGetsTheFolderAsOneArgumentWithoutAShellAndNoTerminal) {
  const fs::path script = dir.path() / "eraser stand-in.sh";
  const fs::path received = dir.path() / "received.txt";
  const fs::path streams = dir.path() / "streams.txt";
  Write(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + received.string() +
                    "'\nprintf '%s\\n' \"$(readlink /proc/$$/fd/0)\" \"$(readlink /proc/$$/fd/1)\" "
                    "\"$(readlink /proc/$$/fd/2)\" > '" +
                    streams.string() + "'\necho 'to the terminal'\necho 'to the log' >&2\n");
  fs::permissions(script, fs::perms::owner_all);
  // A folder name that a shell would split or expand.
  const fs::path odd = dir.path() / "my $HOME; `x` folder";
  fs::rename(temp, odd);
  tempDirectory = wxString::FromUTF8(odd.string());
  eraserCommandline = wxString::FromUTF8(script.string());
  eraserArguments = "-passes 7 -silent";
  WaitingEraserLauncher launcher;
  Clean(EraserDelete);
  ASSERT_EQ(launcher.calls, 1);
  ASSERT_TRUE(fs::exists(received)) << "the stand-in never ran";
  EXPECT_EQ(Read(received), "-folder\n" + odd.string() + "\n-subfolders\n-passes\n7\n-silent\n");
  EXPECT_EQ(Read(streams), "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_EQ(Read(odd / "~VL0VL~/a.txt"), "alpha") << "the program itself deletes nothing";
}

TEST_F(TempCleanupTest, EraserThatCannotStartIsReported) {
  eraserCommandline = "/nonexistent/eraserd";
  eraserArguments = "";
  WaitingEraserLauncher launcher;
  CapturedLog log;
  Clean(EraserDelete);
  EXPECT_EQ(launcher.calls, 1);
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_TRUE(log.messages[0].Contains("Failed to execute '/nonexistent/eraserd'"))
      << log.messages[0];
  EXPECT_EQ(Read(temp / "~VL0VL~/a.txt"), "alpha");
}

// The default eraser, the system's own shred, on each file: every file's contents end as zeros
// (shred rounds a file up to its last block, so the witness may be longer, never other bytes),
// every name goes, and neither link is written through.
TEST_F(TempCleanupTest, ShredErasesEachFileAndFollowsNoLink) {
  eraserCommandline = kShred;
  eraserArguments = "-z -n 1";
  CapturedLog log;
  Clean(EraserDelete);
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  for (const auto& [link, bytes] : witnesses) {
    SCOPED_TRACE(link.string());
    EXPECT_EQ(fs::hard_link_count(link), 1u) << "the tree's name is gone";
    const std::string now = Read(link);
    if (link.filename() == "readonly.txt" && !readOnlyWritable) {
      EXPECT_EQ(now, bytes) << "a file that cannot be opened for update keeps its bytes";
      continue;
    }
    EXPECT_GE(now.size(), bytes.size());
    EXPECT_EQ(now, std::string(now.size(), '\0'));
  }
  ExpectOutsideUntouched();
  EXPECT_TRUE(fs::is_directory(witness)) << "a link to a folder is removed, not followed";
  if (readOnlyWritable) EXPECT_TRUE(log.messages.empty());
}

// What the program is given: its words and arguments and "-" for the file, once for each regular
// file of the tree and for nothing else; a program that fails leaves no file readable (zeros in
// its place) and is reported once.
TEST_F(TempCleanupTest, EachFileGoesToTheProgramAndAFailureStillOverwrites) {
  for (const int status : {0, 1}) {
    SCOPED_TRACE(status);
    if (status == 1) {
      fs::remove_all(dir.path() / "witness");
      witnesses.clear();
      fs::remove_all(temp);
      SetUp();
    }
    std::vector<std::string> files;
    SetFileEraserRunner([&](const std::vector<std::string>& argv, const std::string& path) {
      EXPECT_EQ(argv, (std::vector<std::string>{"shred", "-n", "3", "-"}));
      files.push_back(fs::relative(path, temp).string());
      return status;
    });
    eraserCommandline = "shred";
    eraserArguments = "-n 3";
    CapturedLog log;
    Clean(EraserDelete);
    SetFileEraserRunner(nullptr);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{".hidden", "docs/big.bin", "docs/empty.log",
                                        "docs/old/notes.txt", "readonly.txt", "~VL0VL~/a.txt"}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    ExpectOutsideUntouched();
    for (const auto& [link, bytes] : witnesses) {
      SCOPED_TRACE(link.string());
      const bool keeps = status == 0 || (link.filename() == "readonly.txt" && !readOnlyWritable);
      EXPECT_EQ(Read(link), keeps ? bytes : std::string(bytes.size(), '\0'));
    }
    if (status == 1) {
      ASSERT_FALSE(log.messages.empty());
      EXPECT_TRUE(log.messages[0].Contains("'shred' could not erase")) << log.messages[0];
      EXPECT_EQ(log.messages.size(), readOnlyWritable ? 1u : 2u);
    } else {
      EXPECT_TRUE(log.messages.empty());
    }
  }
}

TEST(FileEraserArgvTest, OneFileAtATimeForShredOnly) {
  const struct {
    const char* program;
    const char* arguments;
    bool eachFile;
    std::vector<wxString> argv;
  } cases[] = {
      {"shred", "-z -n 1", true, {"shred", "-z", "-n", "1", "-"}},
      {"/usr/bin/shred", "", true, {"/usr/bin/shred", "-"}},
      {"shred --verbose", "'-n' 2", true, {"shred", "--verbose", "-n", "2", "-"}},
      {"./eraserd.exe", "-passes 7", false, {"./eraserd.exe", "-passes", "7", "-"}},
      {"shredder", "", false, {"shredder", "-"}},
      {"", "", false, {"-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(ErasesEachFile(c.program), c.eachFile);
    const wxArrayString argv = FileEraserArgv(c.program, c.arguments);
    EXPECT_EQ(std::vector<wxString>(argv.begin(), argv.end()), c.argv);
  }
}

TEST(EraserArgvTest, BuiltExactly) {
  const std::string script = ScratchPath("vl_eraser with space");
  Write(script, "");
  const struct {
    const char* name;
    wxString program, arguments;
    std::vector<wxString> argv;
  } cases[] = {
      {"defaults",
       "./eraserd.exe",
       "-passes 7 -silent",
       {"./eraserd.exe", "-folder", "/t/Vaultlens", "-subfolders", "-passes", "7", "-silent"}},
      {"empty arguments",
       "./eraserd.exe",
       "",
       {"./eraserd.exe", "-folder", "/t/Vaultlens", "-subfolders"}},
      {"quoted words",
       "eraser --quiet",
       "-name \"a b\" 'c d'",
       {"eraser", "--quiet", "-folder", "/t/Vaultlens", "-subfolders", "-name", "a b", "c d"}},
      {"existing program path with a space is one word",
       wxString::FromUTF8(script),
       "-silent",
       {wxString::FromUTF8(script), "-folder", "/t/Vaultlens", "-subfolders", "-silent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wxArrayString argv = EraserArgv(c.program, c.arguments, "/t/Vaultlens");
    EXPECT_EQ(std::vector<wxString>(argv.begin(), argv.end()), c.argv);
  }
  unlink(script.c_str());
}

TEST(TempDirectoryForTest, OptionRuntimeFolderOrPrivateFolder) {
  const std::string runtime = ScratchPath("vl_runtime");
  fs::create_directory(runtime);
  const char* saved = getenv("XDG_RUNTIME_DIR");
  const std::string savedValue = saved != nullptr ? saved : "";
  const wxString own = wxString::FromUTF8(ProcessPrivateFolder());
  const struct {
    const char* name;
    const char* option;
    const char* runtimeDir;  // nullptr: unset
    wxString expected;
  } cases[] = {
      {"dot uses the runtime folder", ".", runtime.c_str(),
       wxString::FromUTF8(runtime) + "/Vaultlens"},
      {"empty uses the runtime folder", "", runtime.c_str(),
       wxString::FromUTF8(runtime) + "/Vaultlens"},
      {"no runtime folder", ".", nullptr, own + "/Vaultlens"},
      {"runtime folder missing", ".", "/nonexistent/run", own + "/Vaultlens"},
      {"option as typed", "/data/tmp", runtime.c_str(), "/data/tmp/Vaultlens"},
      {"trailing slash kept", "/data/tmp/", nullptr, "/data/tmp//Vaultlens"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.runtimeDir != nullptr) {
      setenv("XDG_RUNTIME_DIR", c.runtimeDir, 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(TempDirectoryFor(c.option), c.expected);
  }
  if (saved != nullptr) {
    setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  fs::remove(runtime);
  // Without a runtime folder the copies go to a folder of this process that only its user may
  // enter, under the system's temporary folder and never beside the program.
  const std::string folder = own.utf8_string();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(ProcessPrivateFolder(), folder);  // one folder for the whole run
  EXPECT_EQ(fs::path(folder).parent_path(), fs::temp_directory_path());
  EXPECT_FALSE(own.StartsWith(ProgramFolder() + "/"));
  struct stat info;
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, getuid());
}

TEST(MakeTempDirectoryTest, PrivateFolderAndNoForeignLinks) {
  const fs::path base = ScratchPath("vl_make");
  fs::create_directory(base);
  const fs::path made = base / "Vaultlens";
  ASSERT_TRUE(MakeTempDirectory(wxString::FromUTF8(made.string())));
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::permissions(made, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(MakeTempDirectory(wxString::FromUTF8(made.string()))) << "an existing folder serves";
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::create_directory_symlink(made, base / "link");
  EXPECT_FALSE(MakeTempDirectory(wxString::FromUTF8((base / "link").string())));
  EXPECT_FALSE(MakeTempDirectory(wxString::FromUTF8((base / "no/parent").string())));
  fs::remove_all(base);
}

}  // namespace

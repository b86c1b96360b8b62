#include "core/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/test_node.h"
#include "support/files.h"
#include "support/recording_reporter.h"

namespace qz::core {
namespace {

namespace fs = std::filesystem;

using qz::test::RecordingReporter;

using ::qz::test::Slurp;

void Put(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct FilesTest : ::testing::Test {
  // A folder of its own inside the node's home, so that whatever the node keeps there
  // does not show in the listings.
  // The node's own hooks, so that what these files show reaches its main window as it
  // does in a running node.
  FilesTest() {
    fs::create_directory(home);
    files.Monitor = t.node.core.files.Monitor;
    files.AfterArrayWrite = t.node.core.files.AfterArrayWrite;
  }

  test::TestNode t;
  RecordingReporter log;
  Files files{log};
  fs::path home = t.node.home / "files";
};

TEST_F(FilesTest, MissingFilesReadAsEmptyWithoutReport) {
  EXPECT_EQ(files.LoadFile(home / "nothing.txt"), "");
  EXPECT_EQ(files.GetBinaryData(home / "nothing.txt"), "");
  EXPECT_EQ(files.GetBinaryData(home / "no/folder/either.txt"), "");
  EXPECT_TRUE(log.entries.empty());
}

// A file that cannot be read is named in the report: within the node's home from there,
// outside it whole. A file the system keeps write-only stands in for one the node may not
// read, as no mode keeps a privileged process out of its own files.
TEST_F(FilesTest, LoadFileNamesTheFileItCouldNotRead) {
  const fs::path writeOnly = "/sys/bus/pci/rescan";
  std::error_code ec;
  if (!fs::is_regular_file(writeOnly, ec)) GTEST_SKIP() << "no write-only file to read here";
  Files named(log, t.node.home);
  fs::create_symlink(writeOnly, home / "locked.txt");
  EXPECT_EQ(named.LoadFile(home / "locked.txt"), "");
  EXPECT_EQ(named.LoadFile(writeOnly), "");
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].where, "LoadFile");
  EXPECT_EQ(log.entries[0].message, "files/locked.txt Permission denied");
  EXPECT_EQ(log.entries[1].message, writeOnly.string() + " Permission denied");
}

// Only a regular file is read. Whatever else stands at the path (a FIFO would hold the
// read until a writer came; a link to a device would never end) is refused at once and said
// to be no file, and a file longer than the caller takes is not read at all.
TEST_F(FilesTest, ReadFileReadsARegularFileOnly) {
  ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
  fs::create_directory(home / "folder");
  fs::create_symlink("/dev/zero", home / "zero");
  Put(home / "ten.txt", "0123456789");
  fs::create_symlink(home / "ten.txt", home / "link.txt");
  const struct {
    const char* name;
    std::size_t most;
    std::string text;
    std::error_code ec;
  } cases[] = {
      {"fifo", SIZE_MAX, "", NotARegularFile()},
      {"folder", SIZE_MAX, "", NotARegularFile()},
      {"zero", SIZE_MAX, "", NotARegularFile()},
      {"ten.txt", 9, "", std::make_error_code(std::errc::file_too_large)},
      {"ten.txt", 10, "0123456789", {}},
      {"link.txt", SIZE_MAX, "0123456789", {}},
      {"missing", SIZE_MAX, "", std::make_error_code(std::errc::no_such_file_or_directory)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    EXPECT_EQ(files.ReadFile(home / c.name, ec, c.most), c.text);
    EXPECT_EQ(ec, c.ec);
  }
  EXPECT_EQ(NotARegularFile().message(), "not a regular file");
}

// The whole-file readers pass over anything but a regular file without waiting on it, and
// name it once; a missing file, a dangling link among them, is no news.
TEST_F(FilesTest, ReadersNameWhatIsNoRegularFileOnce) {
  ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
  fs::create_directory(home / "folder");
  fs::create_symlink("/dev/zero", home / "zero");
  fs::create_symlink(home / "gone", home / "dangling");
  const struct {
    const char* name;
    bool named;
  } cases[] = {{"fifo", true}, {"folder", true}, {"zero", true}, {"dangling", false}, {"missing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.entries.clear();
    EXPECT_EQ(files.LoadFile(home / c.name), "");
    EXPECT_EQ(files.GetBinaryData(home / c.name), "");
    EXPECT_EQ(files.LoadFile(home / c.name), "");
    if (!c.named) {
      EXPECT_TRUE(log.entries.empty());
      continue;
    }
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].message, (home / c.name).string() + " is not a regular file: it is not read");
  }
  EXPECT_TRUE(fs::is_directory(home / "folder"));
}

TEST_F(FilesTest, ReadersReturnEveryByte) {
  const std::string bytes(
      "A\0B\x1a"
      "C\r\n\xe9\xff",
      9);
  Put(home / "bytes.dat", bytes);
  EXPECT_EQ(files.GetBinaryData(home / "bytes.dat"), bytes);
  EXPECT_EQ(files.LoadFile(home / "bytes.dat"), bytes);
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(FilesTest, GetBinaryDataDeletesAZeroLengthFile) {
  Put(home / "empty.dat", "");
  EXPECT_EQ(files.GetBinaryData(home / "empty.dat"), "");
  EXPECT_FALSE(fs::exists(home / "empty.dat"));
  // LoadFile leaves one in place.
  Put(home / "empty.dat", "");
  EXPECT_EQ(files.LoadFile(home / "empty.dat"), "");
  EXPECT_TRUE(fs::exists(home / "empty.dat"));
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(FilesTest, AppendIntoMissingFolderWritesTheLine) {
  const fs::path path = home / "data/log/user/day.log";
  EXPECT_TRUE(files.AppendToHd(path, "first"));
  EXPECT_TRUE(files.AppendToHd(path, "second\r\nthird"));
  EXPECT_EQ(Slurp(path), "first\r\nsecond\r\nthird\r\n");
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(FilesTest, AppendWritesTheHeaderOnlyIntoANewFile) {
  const fs::path path = home / "with-header.txt";
  EXPECT_TRUE(files.AppendToHd(path, "one", "HEAD 1\r\nHEAD 2"));
  EXPECT_TRUE(files.AppendToHd(path, "two", "HEAD 1\r\nHEAD 2"));
  EXPECT_EQ(Slurp(path), "HEAD 1\r\nHEAD 2\r\none\r\ntwo\r\n");

  Put(home / "existing-empty.txt", "");
  EXPECT_TRUE(files.AppendToHd(home / "existing-empty.txt", "x", "HEAD"));
  EXPECT_EQ(Slurp(home / "existing-empty.txt"), "x\r\n");
}

TEST_F(FilesTest, AppendFailureIsReportedWithItsStep) {
  Put(home / "blocker", "a file where a folder should be");
  const fs::path path = home / "blocker/sub/x.log";
  EXPECT_FALSE(files.AppendToHd(path, "lost"));
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].where, "AppendToHd");
  EXPECT_EQ(log.entries[0].message.rfind(path.string() + " where = 2 ", 0), 0u)
      << log.entries[0].message;

  fs::create_directory(home / "a-folder");
  EXPECT_FALSE(files.AppendToHd(home / "a-folder", "lost"));  // the path is a folder
  EXPECT_EQ(log.entries.size(), 2u);
}

// A FIFO with a reader takes an append at once, one without holds the open until a reader
// comes, and a device swallows every line: no append goes to anything but a regular file,
// and each such path is named once, not per line.
TEST_F(FilesTest, AppendGoesToARegularFileOnlyAndNamesAnyOtherOnce) {
  ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
  const int reader = ::open((home / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::mkfifo((home / "lonely-fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", home / "null-link");
  Put(home / "ten.txt", "0123456789");
  fs::create_symlink(home / "ten.txt", home / "link.txt");
  const struct {
    const char* name;
    bool taken;
  } cases[] = {
      {"fifo", false}, {"lonely-fifo", false}, {"null-link", false}, {"link.txt", true}, {"new.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.entries.clear();
    EXPECT_EQ(files.AppendToHd(home / c.name, "one"), c.taken);
    EXPECT_EQ(files.AppendToHd(home / c.name, "two"), c.taken);
    if (c.taken) {
      EXPECT_TRUE(log.entries.empty());
      continue;
    }
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].where, "AppendToHd");
    EXPECT_EQ(log.entries[0].message, (home / c.name).string() + " is not a regular file: nothing is written to it");
  }
  char buffer[16];
  EXPECT_LT(::read(reader, buffer, sizeof buffer), 1) << "nothing reached the FIFO's reader";
  ::close(reader);
  EXPECT_EQ(Slurp(home / "ten.txt"), "0123456789one\r\ntwo\r\n");
  EXPECT_EQ(LastByteOf(home / "ten.txt"), '\n');
  EXPECT_EQ(LastByteOf(home / "lonely-fifo"), std::nullopt);
}

// A path that takes no line is named once a spell, whatever keeps it from taking lines:
// not at every line, and once more when it fails again after it took one.
TEST_F(FilesTest, AnAppendThatKeepsFailingIsNamedOnceASpell) {
  for (const test::UnwritableFile& kind : test::kUnwritableFiles) {
    SCOPED_TRACE(kind.name);
    const fs::path path = home / kind.name / "ann-14-Dec-2026.txt";
    test::PutUnwritable(path, kind);
    log.entries.clear();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(files.AppendToHd(path, "lost"));
    ASSERT_EQ(log.entries.size(), 1u) << ::testing::PrintToString(log.entries);
    EXPECT_NE(log.entries[0].message.find(path.filename().string()), std::string::npos) << log.entries[0].message;

    fs::remove(path);
    EXPECT_TRUE(files.AppendToHd(path, "taken"));
    fs::remove(path);
    test::PutUnwritable(path, kind);
    EXPECT_FALSE(files.AppendToHd(path, "lost again"));
    EXPECT_FALSE(files.AppendToHd(path, "lost again"));
    EXPECT_EQ(log.entries.size(), 2u) << ::testing::PrintToString(log.entries);
  }
}

TEST_F(FilesTest, AddDirectoryCreatesEveryMissingLevel) {
  files.AddDirectory(home / "a/b");
  EXPECT_TRUE(fs::is_directory(home / "a/b"));
  files.AddDirectory(home / "c/d/");
  EXPECT_TRUE(fs::is_directory(home / "c/d"));
  EXPECT_EQ(Listing(home / "c/d"), std::vector<std::string>{});
  files.AddDirectory(home / "a/b");  // all there: nothing to do
  EXPECT_TRUE(log.entries.empty());

  Put(home / "file", "x");
  files.AddDirectory(home / "file/e/f");
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].where, "AddDirectory error ");
  EXPECT_EQ(log.entries[0].message.rfind((home / "file").string() + " ", 0), 0u)
      << log.entries[0].message;
}

TEST_F(FilesTest, WriteToHdReplacesTheFileWhole) {
  const fs::path path = home / "cluster.cfg";
  Put(path, "old content that is longer than the new\r\n");
  ::chmod(path.c_str(), 0600);
  EXPECT_TRUE(files.WriteToHd(path, "new\r\ntext", false));
  EXPECT_EQ(Slurp(path), "new\r\ntext\r\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Listing(home), std::vector<std::string>{"cluster.cfg"});  // no temporary left
  EXPECT_TRUE(files.WriteToHd(home / "fresh.txt", "", false));
  EXPECT_EQ(Slurp(home / "fresh.txt"), "\r\n");
  EXPECT_TRUE(log.entries.empty());
}

// A rewritten file is the node's own, whatever stood at its path: it gets the mode the
// process gives new files, closed further only where the old file was closed to others,
// never open to the world through a link nor shut to the node itself; a link at the path is
// replaced, and what it pointed to is left as it was.
TEST_F(FilesTest, ARewrittenFileHasTheNodesOwnMode) {
  struct Case {
    const char* name;
    std::optional<mode_t> oldMode;  // the file that stood at the path; nothing for a link
    mode_t mode;
  };
  const Case cases[] = {
      {"new", std::nullopt, 0644},  {"private", 0600, 0600},      {"closed", 0, 0600},
      {"world", 0666, 0644},        {"group", 0640, 0640},        {"setuid", 04755, 0644},
  };
  const mode_t umaskBefore = ::umask(022);
  const fs::path elsewhere = home / "elsewhere.txt";
  Put(elsewhere, "not the node's\r\n");
  ::chmod(elsewhere.c_str(), 0666);
  for (const Case& c : cases) {
    for (const bool viaLink : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (viaLink ? " behind a link" : ""));
      const fs::path path = home / (std::string(c.name) + (viaLink ? ".link" : ".txt"));
      if (viaLink) {
        fs::create_symlink(c.oldMode ? elsewhere : "/dev/zero", path);
        if (c.oldMode) ::chmod(elsewhere.c_str(), *c.oldMode);
      } else if (c.oldMode) {
        Put(path, "old\r\n");
        ::chmod(path.c_str(), *c.oldMode);
      }
      EXPECT_TRUE(files.WriteToHd(path, "new", false));
      EXPECT_FALSE(fs::is_symlink(path));
      EXPECT_EQ(Slurp(path), "new\r\n");
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      // Through a link the old mode is not the file's: the node's own mode stands.
      EXPECT_EQ(st.st_mode & 07777, viaLink ? 0644u : c.mode);
    }
  }
  ::umask(umaskBefore);
  EXPECT_EQ(Slurp(elsewhere), "not the node's\r\n");
  EXPECT_TRUE(log.entries.empty());
}

// A whole-file write in two halves: the text goes a piece at a time to a file beside the
// old one, which every reader finds whole until the second half syncs the new one into its
// place. A fill that gives up, a folder that is not there, or a rename that fails leaves the
// old file as it was and no other.
TEST_F(FilesTest, AFileFilledInPiecesReplacesTheOldOneOnlyOnceSettled) {
  const fs::path path = home / "RemoteUsers.txt";
  Put(path, "old\r\n");
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "GB7DXS 2001 GB7DXS G4U" + std::to_string(i) + "\r\n";  // several pieces
  const auto lines = [&](const Files::Put& put) {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at) + 1;
      if (!put(std::string_view(text).substr(at, end - at))) return false;
      at = end;
    }
    return true;
  };
  unsigned counter = 0;
  fs::path temp;
  ASSERT_FALSE(FillTempFile(path, lines, counter, temp));
  EXPECT_EQ(temp.parent_path(), home);
  EXPECT_EQ(Slurp(path), "old\r\n");
  EXPECT_TRUE(Slurp(temp) == text);
  EXPECT_FALSE(SettleTempFile(temp, path));
  EXPECT_TRUE(Slurp(path) == text);
  EXPECT_EQ(Listing(home), std::vector<std::string>{"RemoteUsers.txt"});

  const auto half = [](const Files::Put& put) {
    put("half");
    return false;
  };
  EXPECT_EQ(FillTempFile(path, half, counter, temp), std::errc::operation_canceled);
  EXPECT_EQ(FillTempFile(home / "missing/RemoteUsers.txt", lines, counter, temp), std::errc::no_such_file_or_directory);
  const fs::path blocked = home / "RemoteRecords.txt";
  fs::create_directories(blocked / "in the way");
  ASSERT_FALSE(FillTempFile(blocked, lines, counter, temp));
  EXPECT_EQ(SettleTempFile(temp, blocked), std::errc::is_a_directory);
  EXPECT_TRUE(Slurp(path) == text);
  EXPECT_EQ(Listing(home), (std::vector<std::string>{"RemoteRecords.txt", "RemoteUsers.txt"}));
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(FilesTest, WriteToHdIntoMissingFolderFailsAndCreatesNothing) {
  const fs::path path = home / "missing/file.txt";
  EXPECT_FALSE(files.WriteToHd(path, "x", false));
  EXPECT_FALSE(fs::exists(home / "missing"));
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].where, "WriteToHd ");
  const std::string& m = log.entries[0].message;
  EXPECT_EQ(m.rfind(path.string() + " ", 0), 0u) << m;
  EXPECT_NE(m.find(" error number 2 No such file or directory"), std::string::npos) << m;
}

TEST_F(FilesTest, WriteToHdWithLockFailsWhileAnotherHolderHasTheFile) {
  const fs::path path = home / "cluster.cfg";
  Put(path, "kept\r\n");
  int holder = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  EXPECT_FALSE(files.WriteToHd(path, "new", true));
  EXPECT_EQ(Slurp(path), "kept\r\n");
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].where, "WriteToHd ");
  // Without the lock the write does not wait for the holder.
  EXPECT_TRUE(files.WriteToHd(path, "unlocked", false));
  EXPECT_EQ(Slurp(path), "unlocked\r\n");

  ::close(holder);
  EXPECT_TRUE(files.WriteToHd(path, "locked", true));
  EXPECT_EQ(Slurp(path), "locked\r\n");
  EXPECT_TRUE(files.WriteToHd(home / "new.cfg", "locked new", true));
  EXPECT_EQ(log.entries.size(), 1u);
}

TEST_F(FilesTest, WriteArrayToFileSkipsEmptyAndRepeatedLines) {
  struct Case {
    int countIn;
    int countOut;
    const char* content;
  };
  const StringArray lines = {"", "A", "A", "B", "A"};
  const Case cases[] = {
      {0, 4, "A\r\nB\r\nA\r\n"}, {10, 4, "A\r\nB\r\nA\r\n"}, {-1, 4, "A\r\nB\r\nA\r\n"},
      {2, 2, "A\r\n"},           {3, 3, "A\r\nB\r\n"},
  };
  for (const Case& c : cases) {
    int count = c.countIn;
    files.WriteArrayToFile(home / "list.txt", lines, false, count);
    EXPECT_EQ(count, c.countOut) << c.countIn;
    EXPECT_EQ(Slurp(home / "list.txt"), c.content) << c.countIn;
  }
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(FilesTest, WriteArrayToFileShowsTheGridCountAndRefusesToRunTwice) {
  t.node.geo.GridDbCount = 1234;
  int count = 0;
  files.WriteArrayToFile(home / "grid.dat", {" GridDb", "K1ABC FN42 240305"}, false, count);
  EXPECT_EQ(Slurp(home / "grid.dat"), " GridDb\r\nK1ABC FN42 240305\r\n");
  EXPECT_EQ(t.node.ui.SpotDataText[47], "1234");
  EXPECT_EQ(t.node.ui.lblSpotData[47].Caption, "1234");

  int nestedCount = 0;
  files.AfterArrayWrite = [&] {
    // A second write that arrives while the first is still under way writes nothing.
    files.WriteArrayToFile(home / "nested.txt", {"X"}, false, nestedCount);
  };
  files.WriteArrayToFile(home / "grid.dat", {" GridDb"}, false, count);
  EXPECT_FALSE(fs::exists(home / "nested.txt"));

  files.AfterArrayWrite = nullptr;  // the busy flag was cleared
  files.WriteArrayToFile(home / "nested.txt", {"X"}, false, nestedCount);
  EXPECT_EQ(Slurp(home / "nested.txt"), "X\r\n");
}

TEST_F(FilesTest, WriteArrayToFileFailureIsReportedAndClearsBusy) {
  int count = 0;
  const std::string shown = t.node.ui.SpotDataText[47];
  files.WriteArrayToFile(home / "missing/grid.dat", {"A"}, false, count);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].where, "WriteArrayToFile ");
  EXPECT_EQ(t.node.ui.SpotDataText[47], shown);
  files.WriteArrayToFile(home / "grid.dat", {"A"}, false, count);
  EXPECT_EQ(Slurp(home / "grid.dat"), "A\r\n");
}

TEST_F(FilesTest, MakeBackUpFileNeverReplacesALongerBackup) {
  struct Case {
    int backupSize;  // -1: none
    bool replaced;
  };
  const Case cases[] = {{-1, true}, {90, true}, {100, false}, {120, false}};
  const std::string file(100, 'f');
  for (const Case& c : cases) {
    Put(home / "grid.dat", file);
    fs::remove(home / "grid.dat.bak");
    if (c.backupSize >= 0) Put(home / "grid.dat.bak", std::string(c.backupSize, 'b'));
    files.MakeBackUpFile(home / "grid.dat");
    EXPECT_EQ(Slurp(home / "grid.dat.bak"), c.replaced ? file : std::string(c.backupSize, 'b'))
        << c.backupSize;
  }
  EXPECT_TRUE(log.entries.empty());

  files.MakeBackUpFile("");
  EXPECT_TRUE(log.entries.empty());
  files.MakeBackUpFile(home / "GridNew.dat");
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].where, "MakeBackUpFile");
  EXPECT_EQ(log.entries[0].message.rfind((home / "GridNew.dat").string() + " ", 0), 0u);
  EXPECT_FALSE(fs::exists(home / "GridNew.dat.bak"));
}

// The name of a whole-file writer's temporary file, and the owner read back from it; any
// other name has none, so the start-up sweep never takes it for one.
TEST(FilesTempNames, TheWritersFormAndItsOwner) {
  EXPECT_EQ(TempFileName("DxNok.cfg", 4242, 7), ".DxNok.cfg.tmp-4242-7");
  struct Case {
    const char* name;
    long owner;  // -1: none
  };
  const Case cases[] = {
      {".DxNok.cfg.tmp-4242-7", 4242},
      {".grid.dat.tmp-1-12", 1},
      {".a.tmp-5.tmp-77-3", 77},        // the target's own name may hold the mark
      {".DxNok.cfg.tmp-4242", -1},      // no counter
      {".DxNok.cfg.tmp--7", -1},        // no process id
      {"DxNok.cfg.tmp-4242-7", -1},     // not hidden
      {".tmp-4242-7", -1},              // no target
      {".DxNok.cfg.tmp-4242-7x", -1},
      {"frontend.connid.tmp", -1},
      {".DxNok.cfg.tmp-12345678901-1", -1},  // no process id is that long
  };
  for (const Case& c : cases) {
    const std::optional<long> owner = TempFileOwner(c.name);
    EXPECT_EQ(owner.value_or(-1), c.owner) << c.name;
  }
}

TEST(FilesWildcard, MatchesStarAndQuestionMark) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"a1.log", "a?.log", true},    {"a10.log", "a?.log", false},
      {"a10.log", "a*.log", true},   {"a.log", "a*.log", true},
      {"a.log.bak", "*.log", false}, {"x-05-Mar-2024.dat", "*-05-Mar-2024.dat", true},
      {"noext", "*.*", true},        {"abc", "*", true},
      {"ABC.LOG", "*.log", false},   {"aXbXc", "a*b*c", true},
      {"aXbX", "a*b*c", false},      {"", "*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST_F(FilesTest, RemoveFileDeletesEveryMatchAndShowsTheFirstName) {
  for (const char* name : {"a1.log", "a2.log", "b1.log", "a10.txt"}) Put(home / name, "x");
  fs::create_directory(home / "a3.log");  // a folder is never a match

  files.RemoveFile(home / "a?.log");
  EXPECT_EQ(Listing(home), (std::vector<std::string>{"a10.txt", "a3.log", "b1.log"}));
  EXPECT_EQ(t.node.ui.Monitor, "a1.log\r\n");

  files.RemoveFile(home / "b1.log");
  EXPECT_EQ(t.node.ui.Monitor, "a1.log\r\nb1.log\r\n");
  files.RemoveFile(home / "nothing*.log");  // no match: nothing shown
  files.RemoveFile(home / "gone.txt");
  EXPECT_EQ(t.node.ui.Monitor, "a1.log\r\nb1.log\r\n");

  files.RemoveFile(home / "*.*");
  EXPECT_EQ(Listing(home), std::vector<std::string>{"a3.log"});
  EXPECT_TRUE(log.entries.empty());
}

TEST_F(FilesTest, RemoveDirectoryLeavesAFolderWithASubfolder) {
  fs::create_directories(home / "data/log/conn/sub");
  Put(home / "data/log/conn/one.log", "1");
  Put(home / "data/log/conn/.two", "2");
  files.RemoveDirectory(home / "data/log/conn");
  EXPECT_EQ(Listing(home / "data/log/conn"), std::vector<std::string>{"sub"});
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].where, "RemoveDirectory");
  EXPECT_EQ(log.entries[0].message.rfind((home / "data/log/conn").string() + " ", 0), 0u);

  fs::remove(home / "data/log/conn/sub");
  Put(home / "data/log/conn/three.log", "3");
  files.RemoveDirectory(home / "data/log/conn");
  EXPECT_FALSE(fs::exists(home / "data/log/conn"));
  files.RemoveDirectory(home / "data/log/conn");  // missing: nothing to do
  EXPECT_EQ(log.entries.size(), 1u);
}

}  // namespace
}  // namespace qz::core

/*
 * Exercises the file helpers that read, replace and prepare files in a folder where a link, fifo,
 * device or folder may stand in a file's place. SafeFileTest gives every test a fresh folder
 * holding two CRLF files: plain, five bytes, and outside, nine bytes. The size-limit cases and the
 * folder entry counts below are built on exactly these two files. ReplaceFile's failures are read
 * back through errno and turned into log text by DescribeFileWrite, and PreparePrivateFolder
 * reports each refusal through an error string.
 */
#include "exchange/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>

#include "exchange/gbk.h"

namespace exchange {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs in separate processes apart, and remove_all first clears anything
    // an aborted earlier run left behind.
    folder_ = ::testing::TempDir() + "/safe-file-" + std::to_string(::getpid());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::ofstream(Path("plain")) << "abc\r\n";
    // outside is later the target of a link; the chmod that follows fixes its mode at 0644
    // whatever the umask, so the replace test can check that the mode stays 0644.
    std::ofstream(Path("outside")) << "outside\r\n";
    ::chmod(Path("outside").c_str(), 0644);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // lstat reports a link's own mode, not its target's. Masking with 07777 keeps the permission,
  // setuid, setgid and sticky bits and drops the file type. A missing entry gives 0.
  unsigned Mode(const std::string& name) const {
    struct stat info;
    return ::lstat(Path(name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  std::string folder_;
};

TEST_F(SafeFileTest, ReadsOnlyRegularFilesOfABoundedSize) {
  fs::create_symlink(Path("plain"), Path("link"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);  // no writer: an open would block
  // A followed link to an endless device must still be refused as not regular, rather than read up
  // to the limit.
  fs::create_symlink("/dev/zero", Path("zero"));
  struct Case {
    const char* name;
    std::string path;
    size_t limit;
    bool follow;
    FileRead expected;
  } cases[] = {
      {"regular", Path("plain"), 100, false, FileRead::kOk},
      {"missing", Path("none"), 100, false, FileRead::kMissing},
      {"link refused", Path("link"), 100, false, FileRead::kSymlink},
      {"link followed", Path("link"), 100, true, FileRead::kOk},
      {"fifo", Path("fifo"), 100, false, FileRead::kNotRegular},
      {"device behind a followed link", Path("zero"), 100, true, FileRead::kNotRegular},
      {"folder", folder_, 100, false, FileRead::kNotRegular},
      {"one byte too many", Path("plain"), 4, false, FileRead::kTooLarge},
      {"exactly the limit", Path("plain"), 5, false, FileRead::kOk},
  };
  for (const auto& c : cases) {
    // Starting from stale shows that the result is replaced on success and emptied on every
    // failure, never appended to.
    std::string content = "stale";
    EXPECT_EQ(ReadRegularFile(c.path, content, c.limit, c.follow), c.expected) << c.name;
    EXPECT_EQ(content, c.expected == FileRead::kOk ? "abc\r\n" : "") << c.name;
  }
}

TEST_F(SafeFileTest, ReplaceNeverWritesThroughALinkAndSetsTheMode) {
  // reply is a link to outside. Replacing it must put a regular 0600 file in the link's place and
  // leave outside's content and its 0644 mode untouched.
  fs::create_symlink(Path("outside"), Path("reply"));
  ASSERT_TRUE(ReplaceFile(Path("reply"), "new\r\n", 0600));
  EXPECT_FALSE(fs::is_symlink(Path("reply")));
  EXPECT_EQ(Mode("reply"), 0600u);
  EXPECT_EQ(Mode("outside"), 0644u);
  std::string content;
  ASSERT_EQ(ReadRegularFile(Path("outside"), content, 100, false), FileRead::kOk);
  EXPECT_EQ(content, "outside\r\n");

  ::chmod(Path("plain").c_str(), 0644);  // an existing file with a wider mode
  // An existing 0644 file comes out 0600, so the given mode is applied even when the file was
  // already there.
  ASSERT_TRUE(ReplaceFile(Path("plain"), "x", 0600));
  EXPECT_EQ(Mode("plain"), 0600u);
  // Nothing but the files themselves is left in the folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  // The three entries are plain, outside and reply, so no temporary file survives a replace.
  EXPECT_EQ(entries, 3u);

  EXPECT_FALSE(ReplaceFile(Path("no/such/folder/x"), "x", 0600));
}

TEST_F(SafeFileTest, AFailedReplaceSaysWhyAndNamesTheFileAsItLiesOnDisk) {
  // A folder where the file belongs: the rename fails, and nothing is left behind.
  const std::string path = Path("基站.TXT");
  // A folder in the file's place makes the final rename fail with EISDIR.
  fs::create_directory(path);
  errno = 0;
  EXPECT_FALSE(ReplaceFile(path, "1 COM1\r\n", 0600));
  const int error = errno;
  EXPECT_EQ(error, EISDIR);
  // The three entries are plain, outside and the folder, so the temporary file written before the
  // rename was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 3)
      << "a temporary file is left";
  // GBK text for the log: the UTF-8 name converted, not pasted in as it is.
  EXPECT_EQ(DescribeFileWrite(path, error), ToGbk(path) + ": Is a directory");
  EXPECT_EQ(ToUtf8(DescribeFileWrite(path, error)), path + ": Is a directory");
}

TEST_F(SafeFileTest, PrivateFolderIsTightenedButALinkIsRefused) {
  fs::create_directories(Path("wide"));
  ::chmod(Path("wide").c_str(), 0777);
  std::string error;
  // An existing 0777 folder is narrowed to 0700, and a missing one is created with 0700.
  ASSERT_TRUE(PreparePrivateFolder(Path("wide"), &error)) << error;
  EXPECT_EQ(Mode("wide"), 0700u);
  ASSERT_TRUE(PreparePrivateFolder(Path("new"), &error)) << error;
  EXPECT_EQ(Mode("new"), 0700u);

  fs::create_directories(Path("target"));
  ::chmod(Path("target").c_str(), 0755);
  fs::create_symlink(Path("target"), Path("linked"));
  // A link to a folder is refused with a message naming the symbolic link, and its 0755 target is
  // left as it was; a path to a regular file is refused too.
  EXPECT_FALSE(PreparePrivateFolder(Path("linked"), &error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_EQ(Mode("target"), 0755u);
  EXPECT_FALSE(PreparePrivateFolder(Path("plain"), &error));
}

}  // namespace
}  // namespace exchange

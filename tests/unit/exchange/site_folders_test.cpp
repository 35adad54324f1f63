// Which folder a run takes for the site: --folder, the installed layout's marker beside the
// programs (only while nobody but root may change it), or the folder of the programs.
#include "exchange/site_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace exchange {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder named after the process id, with programs and site beneath it. programs
// is set to 0755, so only its owner may change it; the marker test starts from this state.
class SiteFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("site-folders-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "programs");
    fs::create_directories(root_ / "site");
    ::chmod((root_ / "programs").c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Programs is given as a caller would pass it, with a trailing slash. Site is canonical because
  // the resolved site folder is compared in canonical form.
  std::string Programs() const { return (root_ / "programs").string() + "/"; }
  std::string Site() const { return fs::canonical(root_ / "site").string() + "/"; }
  // Removing the old marker first means that a link left by an earlier case is replaced, not
  // written through. The mode defaults to 0644, which only the owner may write.
  void Mark(const std::string& content, mode_t mode = 0644) const {
    const fs::path marker = root_ / "programs" / kSiteMarkerName;
    fs::remove(marker);
    std::ofstream(marker) << content;
    ::chmod(marker.c_str(), mode);
  }

  fs::path root_;
};

TEST_F(SiteFoldersTest, WithoutMarkerOrOptionTheSiteIsTheProgramsFolder) {
  std::string error;
  // With no option and no marker, the site is the canonical programs folder and nothing is handed
  // to the driver.
  auto folders = ResolveSiteFoldersFor(Programs(), "", &error);
  ASSERT_TRUE(folders) << error;
  EXPECT_EQ(folders->site, fs::canonical(root_ / "programs").string() + "/");
  EXPECT_EQ(folders->source, SiteFolders::Source::kBesideExecutable);
  EXPECT_FALSE(folders->HandToDriver());
}

TEST_F(SiteFoldersTest, TheFolderOptionWinsAndIsHandedToTheDriver) {
  // The marker names a folder that does not exist, yet the option's folder is taken and the
  // programs folder stays as given.
  Mark("/nonexistent/elsewhere\n");
  std::string error;
  auto folders = ResolveSiteFoldersFor(Programs(), (root_ / "site").string(), &error);
  ASSERT_TRUE(folders) << error;
  EXPECT_EQ(folders->site, Site());
  EXPECT_EQ(folders->programs, Programs());
  EXPECT_TRUE(folders->HandToDriver());

  // A missing folder in the option fails, and the error carries the system's message.
  folders = ResolveSiteFoldersFor(Programs(), (root_ / "missing").string(), &error);
  EXPECT_FALSE(folders);
  EXPECT_NE(error.find("cannot be used: No such file or directory"), std::string::npos) << error;
}

// The marker decides only while it and its folder are root's alone; anything else is
// refused, never taken for the installed layout nor silently ignored.
TEST_F(SiteFoldersTest, TheMarkerCountsOnlyWhileOnlyRootMayChangeIt) {
  // Both making the marker root's and giving it to another owner need root.
  if (::geteuid() != 0) GTEST_SKIP() << "root's marker needs root";
  // The newline after the marker's folder is accepted.
  Mark(Site() + "\n");
  std::string error;
  auto folders = ResolveSiteFoldersFor(Programs(), "", &error);
  ASSERT_TRUE(folders) << error;
  EXPECT_EQ(folders->site, Site());
  EXPECT_EQ(folders->source, SiteFolders::Source::kMarker);
  EXPECT_TRUE(folders->HandToDriver());

  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* said;
  };
  const fs::path marker = root_ / "programs" / kSiteMarkerName;
  // Each case spoils one thing about a marker that would otherwise be taken: its mode or owner,
  // its folder's mode or owner, its kind, or what it names. The uid and gid 65534 serve only as an
  // owner other than root.
  const Case cases[] = {
      {"marker writable by the group", [&] { ::chmod(marker.c_str(), 0664); },
       "may be changed by others than root"},
      {"marker of another user", [&] { ::chown(marker.c_str(), 65534, 65534); },
       "may be changed by others than root"},
      {"folder writable by others", [&] { ::chmod((root_ / "programs").c_str(), 0777); },
       "may be changed by others than root"},
      {"folder of another user", [&] { ::chown((root_ / "programs").c_str(), 65534, 65534); },
       "may be changed by others than root"},
      {"marker is a link",
       [&] {
         fs::remove(marker);
         fs::create_symlink(Site(), marker);
       },
       "no regular file"},
      {"relative folder", [&] { Mark("site\n"); }, "names no absolute folder"},
      {"empty marker", [&] { Mark(""); }, "names no absolute folder"},
      {"missing site folder", [&] { Mark("/nonexistent/kelmar\n"); }, "cannot be used"},
  };
  // Every case first restores the good state: a fresh marker, which also removes the link of the
  // link case, and programs owned by root:root with 0755. Each refusal then comes only from that
  // case's spoiling, and clearing the error keeps an earlier message from satisfying the search.
  for (const Case& spoiled : cases) {
    SCOPED_TRACE(spoiled.name);
    Mark(Site() + "\n");
    ::chown((root_ / "programs").c_str(), 0, 0);
    ::chmod((root_ / "programs").c_str(), 0755);
    spoiled.spoil();
    error.clear();
    EXPECT_FALSE(ResolveSiteFoldersFor(Programs(), "", &error));
    EXPECT_NE(error.find(spoiled.said), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace exchange

// Where a run of either program finds its programs and where it finds its site's data.
//
// A site that runs from a folder (a development build, the tests, the demo, a site copied
// by hand) keeps both in one folder: the folder of the executable. An installed site keeps
// them apart: the programs in a folder only root can write, the data (settings, logs,
// exchange files, the link's sockets, the driver's settings and error log) in the service
// user's folder. The package says so with a marker beside the programs, the one-line file
// `site-folder` naming the site folder; it counts only while it and the programs' folder
// are root's and nobody else may change them, so that a folder copied by hand (which
// its user may write) is never taken for an installed one. `--folder DIR` names the site
// folder explicitly and wins over both.
#pragma once

#include <optional>
#include <string>

namespace exchange {

// The name of the installed layout's marker in the programs' folder.
inline constexpr const char* kSiteMarkerName = "site-folder";

struct SiteFolders {
  enum class Source {
    kBesideExecutable,  // no --folder, no marker: the folder of the executable
    kMarker,            // the installed layout's marker
    kOption,            // --folder DIR
  };
  std::string programs;  // the folder of the running executable, with a trailing '/'
  std::string site;      // the site folder, with a trailing '/'
  Source source = Source::kBesideExecutable;

  // True when a driver launched from `programs` must be told the site folder: it would
  // otherwise take the folder beside its file, or the marker's.
  bool HandToDriver() const { return source != Source::kBesideExecutable; }
};

// Folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

// The folders of this run: `folder_option` is the value of --folder (empty when not given),
// absolute or relative to the working directory. The site folder must exist and be a
// folder; it is given as an absolute path with its links resolved. Nothing, with the
// reason in `error` (English), when the site folder cannot be used or the marker is there
// but cannot be trusted or read.
std::optional<SiteFolders> ResolveSiteFolders(const std::string& folder_option, std::string* error);

// The same for an executable in `programs` (tests).
std::optional<SiteFolders> ResolveSiteFoldersFor(const std::string& programs,
                                                 const std::string& folder_option,
                                                 std::string* error);

// The site folder the marker in `programs` names, or nothing when there is no marker. A
// marker that is not root's, that others may write, or that lies in a folder others may
// write, and one whose content is no absolute folder path, give nothing with `error` set.
std::optional<std::string> ReadSiteMarker(const std::string& programs, std::string* error);

}  // namespace exchange

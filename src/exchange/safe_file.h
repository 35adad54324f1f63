// File access that cannot be steered by what lies in a folder: reads that take only regular
// files of a bounded size (a FIFO, a device or a huge file is refused without blocking),
// optionally without following a symbolic link; writes that replace a file through a
// temporary file and a rename, so they never write through a link and a reader sees either
// the old or the new content; and folders kept private to their owner.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace exchange {

enum class FileRead { kOk, kMissing, kSymlink, kNotRegular, kTooLarge, kError };

// Reads the whole file at `path` into `content` (empty unless kOk). Only a regular file of
// at most `limit` bytes is read; with `follow_links` false a symbolic link at `path` is
// refused. Never blocks on a FIFO or device and never opens one.
FileRead ReadRegularFile(const std::string& path, std::string& content, size_t limit,
                         bool follow_links);

// Why a read failed, as a short GBK text for a log line ("" for kOk).
std::string DescribeFileRead(FileRead result);

// Writes all of `data` to `fd`, going on after interrupted or partial writes. False on an
// error (errno tells which).
bool WriteAll(int fd, std::string_view data);

// The write(2) that AppendWhole goes through; a test hands in one that fails or falls short
// on demand, as a full disk does.
class FileWrites {
 public:
  virtual ~FileWrites() = default;
  // As write(2): the number of bytes written, or -1 with errno set.
  virtual ssize_t Write(int fd, const char* data, size_t size);
};

// Appends `data` to `fd` (opened with O_APPEND) as one piece: when a write fails or falls
// short (a full disk, a file-size limit), what went out of `data` is cut off again, so no
// reader ever finds a part of it. Bytes another writer appended after it meanwhile are
// never cut (the part then stays). `writes` null is write(2) itself. False on failure,
// with errno telling why.
bool AppendWhole(int fd, std::string_view data, FileWrites* writes = nullptr);

// Replaces the file at `path` with `data`: a temporary file is created beside it
// (O_EXCL|O_NOFOLLOW, with `mode` less the umask), written and renamed over `path`. A
// symbolic link at `path` is replaced, never followed; the result has `mode` whatever the
// mode of the file it replaces. False on any failure (the temporary is removed), with
// errno telling why.
bool ReplaceFile(const std::string& path, std::string_view data, unsigned mode);

// "<path>: <reason>" as GBK text for a message about a file that could not be written:
// `path` is a file name as it lies on disk (UTF-8), `error` an errno value (ENOSPC gives
// "No space left on device").
std::string DescribeFileWrite(const std::string& path, int error);

// Creates `folder` with mode 0700, or checks that an existing one is a real folder (not a
// symbolic link) of this user and tightens its mode to 0700. False with the reason in
// `error` (English) when it cannot be used.
bool PreparePrivateFolder(const std::string& folder, std::string* error);

// Opens `folder`, creating it with `mode` (less the umask) when it is missing, and checks
// that it is a real folder of this user: a symbolic link in its place (which would put
// what is written there outside the site folder), something that is not a folder, or
// another user's folder is refused. A trailing '/' is dropped first: it would make the
// kernel follow a link in the folder's place. Returns a descriptor of the folder that was
// checked, for openat() and fchmod(), or -1 with the reason in `error` (English).
int OpenOwnFolder(const std::string& folder, unsigned mode, std::string* error);

// The same for a folder that must exist already: a missing one gives -1 with errno ENOENT.
int OpenExistingOwnFolder(const std::string& folder, std::string* error);

}  // namespace exchange

#pragma once
// The program's own files on disk. Only a regular file is ever read: a FIFO,
// a device or a folder under the expected name counts as a missing file, and
// the open never waits (a FIFO without a writer would block an ordinary open
// for good). A file the program saves is replaced whole or not at all.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

struct TFileCloser {
  void operator()(std::FILE* file) const noexcept;
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// True when the name (symbolic links followed) is a regular file.
bool IsRegularFile(const std::string& fileName);

// The file opened for binary reading, or null when it is missing, cannot be
// opened or is not a regular file (errno then tells why; EINVAL for a file that
// is not regular, EISDIR for a folder).
TFilePtr OpenRegularFile(const std::string& fileName);

// Reads the whole regular file into Bytes (replacing them). False when it
// cannot be opened (as OpenRegularFile), a read fails, or it is larger than
// MaxSize bytes: a file that large is not one of ours and is ignored whole.
bool ReadRegularFile(const std::string& fileName, std::string& bytes, std::size_t maxSize);

// Replaces the file whole with Bytes, or leaves it as it was. The bytes go to a
// new file in the same folder, reach the disk, and only then take the old
// file's place in one rename, so a full disk or a failed write never leaves a
// half-written file behind. A symbolic link is followed: the file it names is
// replaced and the link stays. An existing file keeps its permission bits (and
// its owner, where the system allows). A target that exists and is not a
// regular file is refused, and so is one whose mode bits forbid writing it: one
// whose owner may not write it (whoever saves, root included), or one whose
// write bit for this process's class (owner, group, others) is clear. False on
// any failure, with Error set to the errno that says why (EISDIR for a folder,
// EINVAL for another kind of file, EACCES for a write-protected one, ENOENT for
// an empty name); nothing of the attempt is left on disk then.
bool ReplaceFileWhole(const std::string& fileName, const std::string& bytes, int& error);

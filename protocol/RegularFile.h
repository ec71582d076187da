#pragma once
// Opening the program's input files. Only a regular file is ever read: a FIFO,
// a device or a folder under the expected name counts as a missing file, and
// the open never waits (a FIFO without a writer would block an ordinary open
// for good).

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

#pragma once
// What a test reads of its own process and of the system beside it: the
// program's own threads, and the shared-memory objects behind busy flags.

#include <filesystem>
#include <string>

#include "FileBytes.h"

// Threads of the program's own: Qt's pool threads come and go by themselves.
inline int ThreadCount() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    if (ReadFileBytes((entry.path() / "comm").string()).rfind("Thread (pooled)", 0) != 0) ++count;
  return count;
}

// Whether the shared-memory object of a busy flag exists.
inline bool ShmExists(const std::string& name) { return !name.empty() && std::filesystem::exists("/dev/shm/" + name); }

#pragma once
// Appending to a log or value file, shared by the transport's logging, the
// main window's own log lines and the Registers poller's value files, so all
// of them behave the same on every failure.

#include <string>

// Appends Line and CR LF to the file, creating it when missing and closing it
// again. False, with Error set to the errno that says why, when that fails.
// Only a regular file (or a new name) is written: anything else under the name
// (a FIFO, a device, a socket) is refused with EINVAL before it is opened for
// writing, so nothing here ever waits for a reader; a folder gives EISDIR.
bool AppendLineToFile(const std::string& fileName, const std::string& line, int& error);
// The same for text written exactly as given (no line end added); an empty
// text still creates a missing file.
bool AppendTextToFile(const std::string& fileName, const std::string& text, int& error);

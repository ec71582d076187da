#pragma once
// Appending one line to a log file, shared by the transport's logging and the
// main window's own log lines so both behave the same on every failure.

#include <string>

// The system's text for an error number, in the program's code page.
std::string SystemErrorText(int error);

// Appends Line and CR LF to the file, creating it when missing and closing it
// again; EInOutError with the system's text when that fails. A name that is a
// pipe nobody reads fails the line instead of waiting for a reader.
void AppendLineToFile(const std::string& fileName, const std::string& line);
// The same for text written exactly as given (no line end added); an empty
// text still creates a missing file.
void AppendTextToFile(const std::string& fileName, const std::string& text);

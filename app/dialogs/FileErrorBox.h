#pragma once
// The one box of the program that names a file and the system's reason why it
// could not be loaded, saved or written, and the reason's text in the build's
// edition.

#include <QString>

class QWidget;

// What was done to the file when it failed; it picks the box's first words.
enum class TFileAction { Load, Save, Write };

// The reason for an errno in the build's edition: the errors a user meets with
// files have texts of their own (Russian in the Russian edition), any other
// errno the C library's text.
QString FileErrorReason(int error);
// The same for an errno that a file helper of the program gave for this file:
// EINVAL, which the helpers give for a name that stands for something other
// than a regular file or a folder (a FIFO, a device), reads so when the name
// still stands for such a thing.
QString FileErrorReason(int error, const QString& fileName);

// The box's text: its first words, the file's name as the user knows it and
// the reason.
QString FileErrorText(TFileAction action, const QString& fileName, int error);

// Shows that text in an error box with one Yes button.
void ShowFileErrorBox(TFileAction action, const QString& fileName, int error, QWidget* parent);

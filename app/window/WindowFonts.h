#pragma once
// The window definition's fonts. "MS Sans Serif" and "Courier New" are Windows
// fonts; where they are not installed, fonts with their metrics stand in
// (Liberation Sans has Arial's, close to the dialog font; Liberation Mono has
// Courier New's), so that texts sized for the originals fit their fields. The
// system's own sans and monospace fonts, which are wider, come last.

#include <QFont>

// "MS Sans Serif" of the given character height in pixels.
QFont DialogFont(int pixelSize, bool bold = false);
// "Courier New" of the given character height in pixels.
QFont TerminalFont(int pixelSize);

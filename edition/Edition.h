#pragma once
// The program's edition. Both programs share every compiled source; each links
// one of EditionRu.cpp / EditionEn.cpp, which picks the edition's texts, window
// size and analyser rule.

#include <QString>

#include <string>

#include "Codepage.h"

extern const bool kEnglishEdition;

// A user-visible text in the build's edition; both arguments are UTF-8 literals.
inline QString Ed(const char* russian, const char* english) {
  return QString::fromUtf8(kEnglishEdition ? english : russian);
}

// Crossing the Qt boundary: the program's own texts are Windows-1251.
inline QString ToQ(const std::string& cp1251) { return QString::fromUtf8(Cp1251ToUtf8(cp1251)); }
inline std::string FromQ(const QString& text) { return Utf8ToCp1251(text.toUtf8().toStdString()); }

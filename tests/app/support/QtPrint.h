#pragma once
// gtest shows a QString (and so a QStringList) by its text.

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

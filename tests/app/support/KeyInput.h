#pragma once
// Keys as the window system gives them to a widget: pressed and released.

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

inline void Key(QWidget* target, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// Types the text key by key, as the engineer would: a letter's key is its capital's.
inline void Type(QWidget* target, const QString& text) {
  for (const QChar c : text) Key(target, c.toUpper().unicode(), QString(c));
}

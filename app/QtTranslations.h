#pragma once
// Qt's own translations for the edition's language: without them the standard
// buttons of message boxes ("Yes", "No", "OK") and the file dialogs speak
// English in the Russian edition too.

class QCoreApplication;

// Installs Qt's Russian translations into the application in the Russian
// edition (found in Qt's translations folder); the English edition needs none.
// False when the Russian edition's translations are not installed.
bool InstallQtTranslations(QCoreApplication& application);

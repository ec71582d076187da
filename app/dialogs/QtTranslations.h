#pragma once
// Qt's own translations and locale for the edition's language: without them the
// standard buttons of message boxes ("Yes", "No", "OK") and the file dialogs
// speak English in the Russian edition too.

class QCoreApplication;

// In the Russian edition: makes Russian (Russia) the default locale, then
// installs Qt's Russian translations into the application (found in Qt's
// translations folder). The English edition needs neither and keeps the
// system's locale. False when the Russian edition's translations are not
// installed (the locale is set all the same).
bool InstallQtTranslations(QCoreApplication& application);

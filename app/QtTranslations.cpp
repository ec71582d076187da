/*
 * For the Russian edition, loads Qt's base translation and installs it application-wide; the
 * English edition returns true without loading.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "Edition.h"

bool InstallQtTranslations(QCoreApplication& application) {
  if (kEnglishEdition) return true;
  auto* translator = new QTranslator(&application);
  // The edition's language, whatever the system's locale says.
  if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Parented to the application, so deleting it here keeps a failed translator from lingering.
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "Edition.h"

bool InstallQtTranslations(QCoreApplication& application) {
  if (kEnglishEdition) return true;
  // Qt's own formatting (the file dialogs' dates and sizes, the MIME type names)
  // follows the default locale. The program's own number texts never ask QLocale,
  // so they keep "." as the decimal point.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  auto* translator = new QTranslator(&application);
  // The edition's language, whatever the system's locale says.
  if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

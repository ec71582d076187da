// The English edition's file dialogs stay as Qt makes them: dates and sizes in
// the system's locale, type names in English; the size column still shows
// four-digit sizes whole.
#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include "FileDialogsFixture.h"
#include "Edition.h"

namespace {

TEST_F(FileDialogs, DetailViewStaysEnglish) {
  ASSERT_TRUE(kEnglishEdition);
  EXPECT_EQ(QLocale::system().name(), QLocale().name());
  MakeDetailFolder();
  const TDetails details = ReadDetailFolder();
  ASSERT_TRUE(details.Loaded);
  const TDetailRow& data = details.Rows.at(QStringLiteral("data.zzqx"));
  EXPECT_EQ(QLocale::system().toString(kModified, QLocale::ShortFormat), data.Date);
  EXPECT_EQ(QStringLiteral("Folder"), details.Rows.at(QStringLiteral("sub")).Type);
  EXPECT_EQ(QStringLiteral("Size"), details.SizeHeader);
  EXPECT_TRUE(details.SizeHeaderFits);
  EXPECT_TRUE(details.ColumnsFitView);
  for (const QString& name : {QStringLiteral("data.zzqx"), QStringLiteral("big.zzqx")})
    EXPECT_TRUE(details.Rows.at(name).SizeFits) << details.Rows.at(name).Size.toStdString();
  // The system's locale decides; on a Russian system the dates would be Russian here too.
  if (QLocale::system().language() == QLocale::Russian) return;
  EXPECT_FALSE(data.Date.startsWith(QStringLiteral("14.12.2023"))) << data.Date.toStdString();
  for (const QString& name : {QStringLiteral("data.zzqx"), QStringLiteral("big.zzqx")}) {
    const TDetailRow& row = details.Rows.at(name);
    EXPECT_FALSE(HasCyrillic(row.Type) || HasCyrillic(row.Size) || HasCyrillic(row.Date))
        << row.Type.toStdString() << " " << row.Size.toStdString() << " " << row.Date.toStdString();
  }
}

}  // namespace

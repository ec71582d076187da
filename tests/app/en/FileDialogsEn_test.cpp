// The English edition's file dialogs stay as Qt makes them: dates and sizes in
// the system's locale, type names in English; the columns and the side panel
// still show their texts whole.
#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>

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

// Qt makes the columns and the side panel for short texts ("10/29/81 02:02PM"),
// and brings back the widths an earlier dialog left.
TEST_F(FileDialogs, ColumnsAndPlacesShowTheirTextsWhole) {
  MakeDetailFolder();
  // The earlier dialog's widths and view mode, which Qt brings back.
  struct TBefore {
    const char* situation;
    bool narrow;
    QFileDialog::ViewMode mode;
  };
  const TBefore cases[] = {
      {"a dialog", false, QFileDialog::Detail},
      {"after a dialog that left narrow widths", true, QFileDialog::Detail},
      {"after a dialog that left narrow widths in list mode", true, QFileDialog::List},
  };
  for (const TBefore& before : cases) {
    const char* situation = before.situation;
    if (before.narrow) LeaveNarrowWidths(&parent_, before.mode);
    const TDetails details = ReadDetailFolder();
    ASSERT_TRUE(details.Loaded) << situation;
    const TDetailRow& notes = details.Rows.at(QStringLiteral("notes.txt"));
    EXPECT_EQ(QStringLiteral("plain text document"), notes.Type) << situation;
    EXPECT_EQ(QLocale::system().toString(kNotesModified, QLocale::ShortFormat), notes.Date) << situation;
    EXPECT_TRUE(std::any_of(details.Places.begin(), details.Places.end(),
                            [](const TPlace& place) { return place.Text == QStringLiteral("Computer"); }))
        << situation;
    ExpectWholeTexts(details, situation);
  }
}

}  // namespace

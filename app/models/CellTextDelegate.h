#pragma once
// Draws and edits the cells of the Slave and Registers grids, whose texts may
// be megabytes long (a description naming a register with a whole file, a
// table row holding a dump). A cell shows at most kShownChars characters of
// its text and an ellipsis after them when the text goes on: the style lays
// out and elides every character it is given, seconds of work and hundreds of
// megabytes for a text of a few million, on each paint. The whole text stays
// in the model (its display and edit roles) and in the files written from it.
//
// The models give what a cell shows in TCellText::kShownRole and the length of
// the whole text in TCellText::kLengthRole, both without converting the whole
// text; this delegate asks for nothing else when it paints or measures.
//
// An editor opened on a text longer than a line editor holds (QLineEdit's
// maxLength, 32767 characters) would cut it there and write the cut text back,
// and laying it out whole would freeze the window: it opens empty instead,
// with the start of the text shown greyed as its placeholder. Closed without a
// change, it leaves the cell as it was; what is typed into it replaces the
// whole text, as typing over a selected cell does.

#include <QString>
#include <QStyledItemDelegate>

#include <cstddef>
#include <string>

namespace TCellText {

// The text as a cell draws it (QString).
inline constexpr int kShownRole = Qt::UserRole + 1;
// The length of the whole text in characters (qulonglong).
inline constexpr int kLengthRole = Qt::UserRole + 2;
// Characters a cell draws at most: more than the widest column shows.
inline constexpr std::size_t kShownChars = 1024;
// Marks that a shown text goes on.
inline constexpr char16_t kCutMark = u'\u2026';

// What a cell shows of a Windows-1251 text of length bytes whose first bytes
// are prefix (at least kShownChars of them when the text is longer): the text
// itself, or its first kShownChars characters and the mark.
QString Shown(const std::string& prefix, std::size_t length);

}  // namespace TCellText

class TCellTextDelegate : public QStyledItemDelegate {
  Q_OBJECT

public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

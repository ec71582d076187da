#include "CellTextDelegate.h"

#include <QItemEditorFactory>
#include <QLineEdit>
#include <QVariant>

#include "Edition.h"

namespace {

// Set on an editor that opened empty on a text too long for it: the cell
// keeps its text unless something is typed.
constexpr char kKeepsWholeText[] = "vqptKeepsWholeText";

}  // namespace

QString TCellText::Shown(const std::string& prefix, std::size_t length) {
  // Windows-1251 has one byte per character, so a prefix of the bytes is a
  // prefix of the text.
  if (length <= kShownChars && prefix.size() >= length) return ToQ(prefix);
  QString shown = ToQ(prefix.substr(0, kShownChars));
  shown += QChar(kCutMark);
  return shown;
}

void TCellTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  // The styled delegate's own set-up would take the display role, the whole
  // text. The grid models give no font, colour, alignment, check state or
  // icon of their own, so the text is all there is to take.
  option->index = index;
  const QVariant shown = index.data(TCellText::kShownRole);
  if (shown.isValid()) {
    option->features |= QStyleOptionViewItem::HasDisplay;
    option->text = shown.toString();
  }
  option->backgroundBrush = QBrush();
  option->styleObject = nullptr;
}

QWidget* TCellTextDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  // The styled delegate would convert the whole text only to learn that it is
  // a text; the cells are always texts.
  const QItemEditorFactory* factory = itemEditorFactory() ? itemEditorFactory() : QItemEditorFactory::defaultFactory();
  return factory->createEditor(QMetaType::QString, parent);
}

void TCellTextDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = qobject_cast<QLineEdit*>(editor);
  const qulonglong length = index.data(TCellText::kLengthRole).toULongLong();
  if (line == nullptr || length <= static_cast<qulonglong>(line->maxLength())) {
    if (line) line->setProperty(kKeepsWholeText, false);
    QStyledItemDelegate::setEditorData(editor, index);
    return;
  }
  line->setProperty(kKeepsWholeText, true);
  line->clear();
  line->setPlaceholderText(index.data(TCellText::kShownRole).toString());
}

void TCellTextDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  const auto* line = qobject_cast<QLineEdit*>(editor);
  if (line && line->property(kKeepsWholeText).toBool() && !line->isModified()) return;
  QStyledItemDelegate::setModelData(editor, model, index);
}

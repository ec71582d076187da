#pragma once
// Paints the rows of a terminal list: one line of text each at one fixed height, drawing only
// the characters in sight, so that a line thousands of characters long (a dump of bytes that
// made no frame) costs no more to show than a short one. Nothing is measured but the
// characters painted, and only the part of a line being painted is converted to Unicode.

#include <QAbstractItemDelegate>
#include <QFont>

#include <cstddef>

class TTerminalListModel;

// The characters of a line that a stretch of pixels shows.
struct TCharSpan {
  std::size_t First = 0;
  std::size_t Count = 0;
  friend bool operator==(const TCharSpan&, const TCharSpan&) = default;
};

class TTerminalLineDelegate : public QAbstractItemDelegate {
  Q_OBJECT

public:
  // Blank pixels before the first character of a line.
  static constexpr int kTextMargin = 2;

  explicit TTerminalLineDelegate(const TTerminalListModel* lines, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Every row has the model's item size, whatever its text.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // In a font whose characters all advance by charWidth pixels: the characters of a line of
  // length characters, its first character's left edge at textLeft, that show any pixel of
  // [left, right).
  static TCharSpan VisibleChars(std::size_t length, double charWidth, double textLeft, double left,
                                double right);

private:
  // The part of the row's line in [left, right) and the left edge of its first character.
  TCharSpan SpanInSight(std::size_t row, const QFont& font, double textLeft, double left, double right,
                        double& firstLeft) const;

  const TTerminalListModel* lines_;
  // The last font painted with, whether all its characters have one advance, and that advance.
  mutable QFont font_;
  mutable bool fontKnown_ = false;
  mutable bool fixedPitch_ = false;
  mutable double charWidth_ = 0;
};

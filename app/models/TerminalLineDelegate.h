#pragma once
// Paints the rows of a terminal list: one line of text each at one fixed height, drawing only
// the characters in sight, so that a line thousands of characters long (a dump of bytes that
// made no frame) costs no more to show than a short one. Nothing is measured but the
// characters painted, and only the part of a line being painted is converted to Unicode.
// A line longer than its row is wide ends in an ellipsis at the row's right end, so that the
// cut shows; the list keeps and saves the whole line.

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

// Where a line is cut to fit its row: the characters drawn before the mark, and whether the
// line was cut (the mark drawn after them).
struct TLineCut {
  std::size_t Shown = 0;
  bool Cut = false;
  friend bool operator==(const TLineCut&, const TLineCut&) = default;
};

class TTerminalLineDelegate : public QAbstractItemDelegate {
  Q_OBJECT

public:
  // Blank pixels before the first character of a line.
  static constexpr int kTextMargin = 2;
  // Drawn where a line is cut.
  static constexpr char16_t kCutMark = u'\u2026';

  explicit TTerminalLineDelegate(const TTerminalListModel* lines, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Every row has the model's item size, whatever its text.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // In a font whose characters all advance by charWidth pixels: the characters of a line of
  // length characters, its first character's left edge at textLeft, that show any pixel of
  // [left, right).
  static TCharSpan VisibleChars(std::size_t length, double charWidth, double textLeft, double left,
                                double right);

  // In a font whose characters all advance by charWidth pixels: how a line of length
  // characters fits width pixels, a cut leaving room for a mark markWidth pixels wide.
  static TLineCut CutToWidth(std::size_t length, double charWidth, double markWidth, double width);

private:
  // What of the row's line is drawn in [left, right) of a row whose text runs from textLeft
  // to rowRight: its characters and the left edge of the first, and the left edge of the cut
  // mark (negative when there is none to draw there).
  struct TInSight {
    TCharSpan Chars;
    double FirstLeft = 0;
    double MarkLeft = -1;
  };
  TInSight PartInSight(std::size_t row, const QFont& font, double textLeft, double rowRight, double left,
                       double right) const;

  const TTerminalListModel* lines_;
  // The last font painted with, whether all its characters have one advance, and that advance.
  mutable QFont font_;
  mutable bool fontKnown_ = false;
  mutable bool fixedPitch_ = false;
  mutable double charWidth_ = 0;
  mutable double markWidth_ = 0;
};

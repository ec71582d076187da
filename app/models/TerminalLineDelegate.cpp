/*
 * Paints terminal rows by working out, from the row's geometry and the font, which characters fall
 * inside the visible stretch and where a cut mark goes, then drawing only those. VisibleChars and
 * CutToWidth do the arithmetic for a font whose characters share one advance. PartInSight caches
 * the font's metrics in mutable members, uses that arithmetic for a fixed-pitch font, and
 * otherwise adds up advances chunk by chunk from the line's start. paint narrows the row to the
 * viewport, asks PartInSight for the part in sight, and fetches only those characters from the
 * model.
 */
#include "TerminalLineDelegate.h"

#include <QAbstractScrollArea>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

#include "TerminalListModel.h"

TTerminalLineDelegate::TTerminalLineDelegate(const TTerminalListModel* lines, QObject* parent)
    : QAbstractItemDelegate(parent), lines_(lines) {}

// The size comes from the model's SizeHintRole, the same for every row, so laying out a row
// measures no text.
QSize TTerminalLineDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  return index.data(Qt::SizeHintRole).toSize();
}

TCharSpan TTerminalLineDelegate::VisibleChars(std::size_t length, double charWidth, double textLeft,
                                              double left, double right) {
  // The negated comparisons also turn away NaN widths and edges, giving an empty span.
  if (length == 0 || !(charWidth > 0) || !(right > left)) return {};
  // Character i covers [textLeft + i * w, textLeft + (i + 1) * w).
  const double from = std::floor((left - textLeft) / charWidth);
  // Example: width 7, textLeft 2, stretch [30, 60): from = floor(28/7) = 4 and to = ceil(58/7) =
  // 9, so the span is {4, 5}. A line of length 6 clamps it to {4, 2}.
  const double to = std::ceil((right - textLeft) / charWidth);
  const double n = static_cast<double>(length);
  const double first = std::clamp(from, 0.0, n);
  const double end = std::clamp(to, 0.0, n);
  // A stretch wholly left of the text or past its end clamps both ends to one value and shows
  // nothing.
  if (end <= first) return {};
  return {static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)};
}

TLineCut TTerminalLineDelegate::CutToWidth(std::size_t length, double charWidth, double markWidth,
                                           double width) {
  // A non-positive advance shows nothing and reports no cut.
  if (!(charWidth > 0)) return {0, false};
  const double n = static_cast<double>(length);
  if (n * charWidth <= width) return {length, false};
  // Whole characters only, and the mark after them.
  const double shown = std::clamp(std::floor((width - markWidth) / charWidth), 0.0, n);
  return {static_cast<std::size_t>(shown), true};
}

TTerminalLineDelegate::TInSight TTerminalLineDelegate::PartInSight(std::size_t row, const QFont& font,
                                                                   double textLeft, double rowRight,
                                                                   double left, double right) const {
  // The metrics are measured again only when the font changes, not on each painted row. The
  // advance of '0' stands for every character of a fixed-pitch font.
  if (!fontKnown_ || font != font_) {
    font_ = font;
    fontKnown_ = true;
    fixedPitch_ = QFontInfo(font).fixedPitch();
    const QFontMetricsF metrics(font);
    charWidth_ = metrics.horizontalAdvance(QLatin1Char('0'));
    markWidth_ = metrics.horizontalAdvance(QChar(kCutMark));
  }
  TInSight part;
  part.FirstLeft = textLeft;
  const std::size_t length = lines_->LineLength(row);
  if (fixedPitch_) {
    const TLineCut cut = CutToWidth(length, charWidth_, markWidth_, rowRight - textLeft);
    part.Chars = VisibleChars(cut.Shown, charWidth_, textLeft, left, right);
    // FirstLeft moves to the left edge of the first visible character, so the fetched text starts
    // at the right pixel.
    part.FirstLeft = textLeft + static_cast<double>(part.Chars.First) * charWidth_;
    if (cut.Cut) part.MarkLeft = textLeft + static_cast<double>(cut.Shown) * charWidth_;
    return part;
  }
  // A font of varying widths (the fixed-pitch one is missing): add up the advances of the
  // characters from the start of the line to the right edge of the stretch, a few hundred
  // at a time, so that a long line scrolled to its start is still not read to its end. The
  // cut is found on the way when the stretch reaches the row's right end.
  const QFontMetricsF metrics(font);
  constexpr std::size_t kChunk = 256;
  // A character ending past markFrom would overlap the room kept for the mark at the row's right
  // end.
  const double markFrom = rowRight - markWidth_;
  std::size_t first = length;
  double x = textLeft;
  std::size_t i = 0;
  bool done = false;
  // Characters right of the stretch are never fetched or measured.
  while (!done && i < length && x < right) {
    const QString chunk = lines_->LineText(row, i, kChunk);
    if (chunk.isEmpty()) break;
    for (qsizetype k = 0; k < chunk.size(); ++k) {
      const double advance = metrics.horizontalAdvance(chunk[k]);
      if (x + advance > markFrom) {
        // The rest of the line either ends within the row or is cut here.
        double rest = x;
        std::size_t j = i;
        const QString tail = lines_->LineText(row, i, kChunk);
        // At most one chunk past i is measured, stopping once rowRight is exceeded.
        for (qsizetype t = 0; t < tail.size() && rest <= rowRight; ++t, ++j) rest += metrics.horizontalAdvance(tail[t]);
        // A line with more than a chunk left after i counts as cut, as does one whose rest
        // overruns the row.
        if (j < length || rest > rowRight) {
          // The mark takes the place of character i and everything after it.
          part.MarkLeft = x;
          done = true;
          break;
        }
      }
      // The first character whose right edge passes left is the first one drawn.
      if (first == length && x + advance > left) {
        first = i;
        part.FirstLeft = x;
      }
      x += advance;
      ++i;
      if (x >= right) {
        done = true;
        break;
      }
    }
  }
  // first still equal to length means no character reached the stretch, and the span stays empty.
  if (first != length) part.Chars = {first, i - first};
  return part;
}

void TTerminalLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  if (!index.isValid() || index.row() < 0) return;
  const QRect rect = option.rect;
  // The palette group follows the widget: disabled, active window or inactive.
  const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                              : QPalette::Inactive;
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  if (selected) painter->fillRect(rect, option.palette.brush(group, QPalette::Highlight));

  // Only the stretch of the row inside the view's visible area is drawn.
  double left = rect.left();
  double right = rect.left() + rect.width();
  // In a scroll area the stretch is cut to the viewport, so a row 10000 pixels wide is drawn only
  // where it shows.
  if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget)) {
    left = std::max(left, 0.0);
    right = std::min(right, static_cast<double>(view->viewport()->width()));
  }
  const double textLeft = rect.left() + kTextMargin;
  const double rowRight = rect.left() + rect.width();
  const std::size_t row = static_cast<std::size_t>(index.row());
  const TInSight part = PartInSight(row, option.font, textLeft, rowRight, left, right);
  // The mark is drawn only when there is one and some of its width overlaps the stretch.
  const bool markInSight = part.MarkLeft >= 0 && part.MarkLeft < right && part.MarkLeft + markWidth_ > left;
  if (part.Chars.Count > 0 || markInSight) {
    const QFontMetricsF metrics(option.font);
    // The font's height is centred in the row.
    const double baseline = rect.top() + (rect.height() - metrics.height()) / 2.0 + metrics.ascent();
    painter->save();
    painter->setClipRect(rect);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    if (part.Chars.Count > 0)
      painter->drawText(QPointF(part.FirstLeft, baseline), lines_->LineText(row, part.Chars.First, part.Chars.Count));
    if (markInSight) painter->drawText(QPointF(part.MarkLeft, baseline), QString(QChar(kCutMark)));
    painter->restore();
  }

  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    // The focus frame covers only the visible stretch, not the whole wide row.
    focus.rect = QRectF(left, rect.top(), right - left, rect.height()).toAlignedRect();
    focus.state |= QStyle::State_KeyboardFocusChange;
    focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
    const QStyle* style = option.widget ? option.widget->style() : nullptr;
    if (style) style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
  }
}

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

QSize TTerminalLineDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  return index.data(Qt::SizeHintRole).toSize();
}

TCharSpan TTerminalLineDelegate::VisibleChars(std::size_t length, double charWidth, double textLeft,
                                              double left, double right) {
  if (length == 0 || !(charWidth > 0) || !(right > left)) return {};
  // Character i covers [textLeft + i * w, textLeft + (i + 1) * w).
  const double from = std::floor((left - textLeft) / charWidth);
  const double to = std::ceil((right - textLeft) / charWidth);
  const double n = static_cast<double>(length);
  const double first = std::clamp(from, 0.0, n);
  const double end = std::clamp(to, 0.0, n);
  if (end <= first) return {};
  return {static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)};
}

TCharSpan TTerminalLineDelegate::SpanInSight(std::size_t row, const QFont& font, double textLeft, double left,
                                             double right, double& firstLeft) const {
  if (!fontKnown_ || font != font_) {
    font_ = font;
    fontKnown_ = true;
    fixedPitch_ = QFontInfo(font).fixedPitch();
    charWidth_ = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
  }
  const std::size_t length = lines_->LineLength(row);
  if (fixedPitch_) {
    const TCharSpan span = VisibleChars(length, charWidth_, textLeft, left, right);
    firstLeft = textLeft + static_cast<double>(span.First) * charWidth_;
    return span;
  }
  // A font of varying widths (the fixed-pitch one is missing): add up the advances of the
  // characters from the start of the line to the right edge of the stretch, a few hundred
  // at a time, so that a long line scrolled to its start is still not read to its end.
  const QFontMetricsF metrics(font);
  constexpr std::size_t kChunk = 256;
  TCharSpan span{length, 0};
  double x = textLeft;
  std::size_t i = 0;
  while (i < length && x < right) {
    const QString chunk = lines_->LineText(row, i, kChunk);
    if (chunk.isEmpty()) break;
    for (const QChar c : chunk) {
      const double advance = metrics.horizontalAdvance(c);
      if (span.First == length && x + advance > left) {
        span.First = i;
        firstLeft = x;
      }
      x += advance;
      ++i;
      if (x >= right) break;
    }
  }
  if (span.First == length) return {};
  span.Count = i - span.First;
  return span;
}

void TTerminalLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  if (!index.isValid() || index.row() < 0) return;
  const QRect rect = option.rect;
  const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                              : QPalette::Inactive;
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  if (selected) painter->fillRect(rect, option.palette.brush(group, QPalette::Highlight));

  // Only the stretch of the row inside the view's visible area is drawn.
  double left = rect.left();
  double right = rect.left() + rect.width();
  if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget)) {
    left = std::max(left, 0.0);
    right = std::min(right, static_cast<double>(view->viewport()->width()));
  }
  const double textLeft = rect.left() + kTextMargin;
  double firstLeft = textLeft;
  const std::size_t row = static_cast<std::size_t>(index.row());
  const TCharSpan span = SpanInSight(row, option.font, textLeft, left, right, firstLeft);
  if (span.Count > 0) {
    const QFontMetricsF metrics(option.font);
    const double baseline = rect.top() + (rect.height() - metrics.height()) / 2.0 + metrics.ascent();
    painter->save();
    painter->setClipRect(rect);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(QPointF(firstLeft, baseline), lines_->LineText(row, span.First, span.Count));
    painter->restore();
  }

  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = QRectF(left, rect.top(), right - left, rect.height()).toAlignedRect();
    focus.state |= QStyle::State_KeyboardFocusChange;
    focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
    const QStyle* style = option.widget ? option.widget->style() : nullptr;
    if (style) style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
  }
}

/*
 * Builds the window's Qt fonts from ordered family lists, where later families stand in for
 * missing earlier ones, sized in pixels with a sans or monospace style hint.
 */
#include "WindowFonts.h"

#include <QStringList>

namespace {

QFont Font(const QStringList& families, QFont::StyleHint hint, int pixelSize, bool bold) {
  QFont font(families.first());
  font.setFamilies(families);
  font.setStyleHint(hint);
  // Pixels, not points, so the height stays the same whatever the screen's resolution.
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

}  // namespace

QFont DialogFont(int pixelSize, bool bold) {
  return Font({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")},
              QFont::SansSerif, pixelSize, bold);
}

QFont TerminalFont(int pixelSize) {
  return Font({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")}, QFont::Monospace, pixelSize,
              false);
}

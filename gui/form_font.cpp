/*
 * Builds a font from a fallback list of families and shrinks it until the captions fit their boxes
 * by measured width.
 */
#include "gui/form_font.h"

#include <QFontMetrics>

namespace teldo {
namespace {

constexpr double kSmallestPoints = 5.0;

}  // namespace

QFont formFont(int points, bool bold) {
    QFont font;
    // Metric-compatible with the design's Arial first, so captions keep their widths; the
    // wide DejaVu Sans, Debian's default, last.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

bool captionsFit(const QFont& font, const CaptionBox& box) {
    const QFontMetrics metrics(font);
    // The first caption wider than the room fails the box; an equal width still fits.
    for (const QString& caption : box.captions) {
        if (metrics.horizontalAdvance(caption) > box.room.width()) return false;
    }
    return true;
}

QFont fittingFormFont(int points, bool bold, std::initializer_list<CaptionBox> boxes) {
    QFont font = formFont(points, bold);
    // From 10 points this tries 10, 9.5 and so on down to 5; the first size that suits every box
    // wins.
    for (double size = points; size >= kSmallestPoints; size -= 0.5) {
        font.setPointSizeF(size);
        bool fits = true;
        for (const CaptionBox& box : boxes) fits = fits && captionsFit(font, box);
        if (fits) return font;
    }
    // Nothing fitted: the font keeps the last size tried, or points itself if that was below 5.
    return font;
}

}  // namespace teldo

// The forms' sans-serif font at a design point size, and the one that fits their fixed
// boxes: the controls are pixel boxes of the design, and a stock desktop may have only a
// wide sans (DejaVu) where the design had a narrow one.
#pragma once
#include <QFont>
#include <QSize>
#include <QStringList>
#include <initializer_list>

namespace teldo {

QFont formFont(int points, bool bold);

// Every caption a box can show, and the box's room for text (its width is what counts: a
// line of text taller than its box is clipped at most by a pixel).
struct CaptionBox {
    QStringList captions;
    QSize room;
};

bool captionsFit(const QFont& font, const CaptionBox& box);

// formFont(points, bold), made smaller in half points only where a caption would not fit
// its box otherwise.
QFont fittingFormFont(int points, bool bold, std::initializer_list<CaptionBox> boxes);

}  // namespace teldo

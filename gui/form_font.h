// The forms' sans-serif font at a design point size.
#pragma once
#include <QFont>

namespace teldo {

QFont formFont(int points, bool bold);

}  // namespace teldo

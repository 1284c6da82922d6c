// Shapes that several sets of line icons draw alike, on the same 24-unit grid
// as paintStrokeIcon.
#pragma once

#include <QIcon>

class QPainter;
class QPixmap;

namespace zuno {

// Two chain links, slanted.
void drawLinkShape(QPainter &p);
// Two overlapping sheets.
void drawCopyShape(QPainter &p);
// A padlock, its shackle open or closed.
void drawLockShape(QPainter &p, bool open);

// An icon showing `normal`, and `disabled` when disabled.
QIcon iconWithDisabled(const QPixmap &normal, const QPixmap &disabled);

} // namespace zuno

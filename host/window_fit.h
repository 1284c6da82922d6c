// Fitting the main window into the part of its screen that windows may take
// (the screen less its panels). Sizes are the window's own; `frame` is what
// the window system draws around it, unknown (none) until the window is
// shown, and none at all without a window manager.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace windowfit {

// The largest window whose frame fits in `area`.
QSize largest(QRect area, QMargins frame);
// A minimum the window can keep on this screen: the one asked for, cut to `largest`.
QSize minimum(QSize requested, QRect area, QMargins frame);
// The size asked for, at least `minimum`, at most `largest`.
QSize size(QSize requested, QSize minimum, QRect area, QMargins frame);
// The frame's top-left that centres a frame of `outer` in `area`.
QPoint centred(QSize outer, QRect area);
// The frame's top-left nearest to `outer`'s own that keeps it inside `area`
// (the top-left corner wins when it cannot fit).
QPoint inside(QRect outer, QRect area);

} // namespace windowfit

// The phone home's scroll bars: a thin rounded handle with no arrows or track,
// as phones draw them. The platform style's bar (gradients, arrows, frame) was
// a large share of every frame of a tab with two scrolling columns.
#pragma once

#include "app_export.h"

class QAbstractScrollArea;

namespace zuno {

class Theme;

// Gives the area's vertical bar the slim look; the bar keeps its behaviour
// (wheel, drag, page clicks on either side of the handle).
ZUNO_APP_EXPORT void useSlimScrollBar(QAbstractScrollArea *area, Theme &theme);

} // namespace zuno

// The tooltip on screen now, if any.
#pragma once

#include <QApplication>
#include <QLabel>

namespace zuno::test {

inline QLabel *shownToolTip()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowType() == Qt::ToolTip && w->isVisible() && w->inherits("QTipLabel"))
            return qobject_cast<QLabel *>(w);
    return nullptr;
}

} // namespace zuno::test

/*
 * Checks a key event against the platform's own back shortcut first, then against Escape and
 * Backspace pressed without modifiers.
 */
#include "core/widgets/back_keys.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace zuno {

bool isBackKey(const QKeyEvent *event)
{
    if (event->matches(QKeySequence::Back))
        return true;
    // The keypad flag is masked out, so it alone doesn't count as a held modifier.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Backspace);
}

} // namespace zuno

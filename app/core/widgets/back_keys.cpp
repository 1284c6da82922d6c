#include "core/widgets/back_keys.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QObject>
#include <QWidget>

namespace zuno {

bool isBackKey(const QKeyEvent *event)
{
    if (event->matches(QKeySequence::Back))
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Backspace);
}

namespace {

class BackKeyPass final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !isBackKey(static_cast<QKeyEvent *>(event)))
            return false;
        // Ignored and filtered: the key goes on to the parent widgets.
        event->ignore();
        return true;
    }
};

} // namespace

void passBackKeys(QWidget *scrollArea)
{
    scrollArea->installEventFilter(new BackKeyPass(scrollArea));
}

} // namespace zuno

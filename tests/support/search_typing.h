// Typing into a search field as a user does: the text there is selected and
// replaced key by key; the empty text is a Backspace over all of it.
#pragma once

#include <QLineEdit>
#include <QTest>

namespace zuno::test {

inline void typeReplacing(QLineEdit *field, const QString &text)
{
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

} // namespace zuno::test

// Text committed to a field one character at a time, as an input method or
// the emoji panel commits it: an emoji sequence arrives whole.
#pragma once

#include <QApplication>
#include <QInputMethodEvent>
#include <QTextBoundaryFinder>
#include <QWidget>

namespace zuno::test {

inline void commitByCharacter(QWidget *field, const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
        QInputMethodEvent commit;
        commit.setCommitString(text.mid(from, to - from));
        QApplication::sendEvent(field, &commit);
        from = to;
    }
}

} // namespace zuno::test

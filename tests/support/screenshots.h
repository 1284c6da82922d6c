// Pictures taken in the light and the dark theme, for people to look at; the
// checks of such tests are on state, never on pixels.
#pragma once

#include <QFileInfo>
#include <QString>
#include <QTest>
#include <QWidget>

namespace zuno::test {

// The rows "light" and "dark" of a bool column "dark".
inline void addThemeRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

inline QString themeName(bool dark)
{
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Grabs `w` into `file`; false unless a non-empty picture was written.
inline bool saveScreenshot(QWidget *w, const QString &file)
{
    return w->grab().save(file) && QFileInfo(file).size() > 0;
}

} // namespace zuno::test

// Screens of given sizes for Qt's offscreen platform (its own is 800 x 600):
// call before the application exists. `screens` is the platform's JSON list,
// e.g. [{"name": "desk", "x": 0, "y": 0, "width": 1400, "height": 900}].
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace zuno::test {

inline bool useOffscreenScreens(const QTemporaryDir &dir, const QByteArray &screens)
{
    const QString config = dir.path() + QStringLiteral("/screens.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(R"({"screens": )" + screens + "}");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    return true;
}

} // namespace zuno::test

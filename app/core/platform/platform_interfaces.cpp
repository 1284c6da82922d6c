/*
 * Reads a picked file's bytes and size from disk at each call, keeping nothing in between.
 */
#include "core/platform/platform_interfaces.h"

#include <QFile>
#include <QFileInfo>

namespace zuno {

QByteArray PickedFile::readAll() const
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

qint64 PickedFile::size() const
{
    return QFileInfo(path).size();
}

} // namespace zuno

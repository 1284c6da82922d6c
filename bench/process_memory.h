// This process's memory as Linux reports it, for the benchmarks' memory targets.
#pragma once

#include <QByteArray>
#include <QFile>

namespace bench {

// A size from /proc/self/status in bytes: "VmRSS:" (resident now) or
// "VmHWM:" (the peak); -1 when it cannot be read.
inline qint64 procStatus(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Starts the peak over from the current resident size.
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

inline double mb(qint64 bytes)
{
    return double(bytes) / (1024 * 1024);
}

} // namespace bench

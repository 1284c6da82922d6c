// JSON in tests, written with single quotes in place of double ones: moc
// mis-reads raw string literals in files it scans.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

namespace zuno::test {

// The object in `json` ("{'a': 1}"); a test that writes bad JSON stops at once.
inline QJsonObject obj(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json).replace('\'', '"'), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad test JSON: %s", json);
    return doc.object();
}

} // namespace zuno::test

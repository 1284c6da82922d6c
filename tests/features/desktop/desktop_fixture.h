// Helpers of the desktop tests: a snapshot written by hand (for the lists,
// which read only the state), a message event, and a key press as the
// keyboard sends it, auto-repeat included.
#pragma once

#include "core/ws/ready_data.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

namespace zuno::test {

struct ReadyBuilder {
    ReadyData ready;

    ReadyBuilder &user(const QString &id, const QString &name, bool online = false, QJsonObject extra = {})
    {
        extra.insert(QStringLiteral("_id"), id);
        extra.insert(QStringLiteral("username"), name);
        extra.insert(QStringLiteral("online"), online);
        ready.users << extra;
        return *this;
    }
    ReadyBuilder &space(const QString &id, const QString &name, const QStringList &channels, QJsonArray categories = {},
                        const QString &owner = QStringLiteral("u-owner"), QJsonObject extra = {})
    {
        extra.insert(QStringLiteral("_id"), id);
        extra.insert(QStringLiteral("name"), name);
        extra.insert(QStringLiteral("owner"), owner);
        extra.insert(QStringLiteral("channels"), QJsonArray::fromStringList(channels));
        if (!categories.isEmpty())
            extra.insert(QStringLiteral("categories"), categories);
        ready.servers << extra;
        return *this;
    }
    ReadyBuilder &channel(const QString &id, const QString &name, const QString &space, bool voice = false,
                          const QString &description = {})
    {
        QJsonObject o{{QStringLiteral("_id"), id},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("server"), space},
                      {QStringLiteral("channel_type"), voice ? QStringLiteral("VoiceChannel") : QStringLiteral("TextChannel")}};
        if (!description.isEmpty())
            o.insert(QStringLiteral("description"), description);
        ready.channels << o;
        return *this;
    }
    ReadyBuilder &dm(const QString &id, const QString &name, const QString &type = QStringLiteral("Group"))
    {
        ready.channels << QJsonObject{{QStringLiteral("_id"), id},
                                      {QStringLiteral("name"), name},
                                      {QStringLiteral("channel_type"), type}};
        return *this;
    }
    ReadyBuilder &member(const QString &space, const QString &user, QJsonObject extra = {})
    {
        extra.insert(QStringLiteral("_id"), QJsonObject{{QStringLiteral("server"), space}, {QStringLiteral("user"), user}});
        ready.members << extra;
        return *this;
    }
};

inline QJsonObject category(const QString &id, const QString &title, const QStringList &channels)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("channels"), QJsonArray::fromStringList(channels)}};
}

inline QJsonObject messageEvent(const QString &channel, const QString &author, const QString &id,
                                const QString &content = QStringLiteral("hi"))
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("Message")},
                       {QStringLiteral("_id"), id},
                       {QStringLiteral("channel"), channel},
                       {QStringLiteral("author"), author},
                       {QStringLiteral("content"), content}};
}

// Waits until the service has seen no new request for a while, so that no
// answer is still on its way when the test's client goes away.
template<class Server>
void settleRequests(Server &server)
{
    qsizetype last = -1;
    for (int i = 0; i < 60; ++i) {
        const qsizetype n = server.requests().size();
        if (n == last)
            break;
        last = n;
        QTest::qWait(60);
    }
}

// A key press on the focused widget as the keyboard delivers it, with the
// shortcut-override round first.
inline void pressKey(Qt::Key key, Qt::KeyboardModifiers mods, bool autoRepeat = false)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        return;
    QTest::simulateEvent(target, true, key, mods, QString(), autoRepeat);
    QTest::simulateEvent(target, false, key, mods, QString(), autoRepeat);
}

} // namespace zuno::test

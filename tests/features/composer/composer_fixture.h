// A signed-in alice with a chat view open against the fake service, a window
// for it, a file-drop source the test drives, and short ways to read what was
// sent.
#pragma once

#include "../chat/chat_fixture.h"
#include "core/platform/desktop_plugins.h"
#include "features/chat/chat_view.h"
#include "features/chat/input_bar.h"
#include "features/chat/message_list_model.h"
#include "state/pending_messages_controller.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace zuno::test {

struct ComposerFixture : ChatFixture {
    ChatView *view = nullptr;
    std::shared_ptr<FileDropPlugin> drops = std::make_shared<FileDropPlugin>();

    explicit ComposerFixture(bool fakeClock = true) : ChatFixture(fakeClock)
    {
        env.plugins.add<FileDropPlugin>(drops);
        if (!signIn())
            qFatal("sign-in failed");
    }
    ChatView *open(const QString &channelId)
    {
        view = new ChatView(c(), channel(channelId));
        show(view);
        if (!waitUntil([&] { return !view->loading(); }))
            qFatal("the first page did not load");
        return view;
    }
    InputBar *bar() { return view->inputBar(); }
    ComposerField *field() { return view->inputBar()->field(); }
    MessageListModel &model() { return view->messages(); }
    // Typing as the user does: each change is reported.
    void type(const QString &text)
    {
        field()->setFocus();
        field()->moveCursor(QTextCursor::End);
        field()->insertPlainText(text);
    }
    QString messagesPath(const QString &channel) const
    {
        return QStringLiteral("/api/channels/") + channel + QStringLiteral("/messages");
    }
    QList<QJsonObject> sent(const QString &channel) const
    {
        QList<QJsonObject> out;
        for (const auto &r : server.requestsTo("POST", messagesPath(channel)))
            out << r.json().toObject();
        return out;
    }
    PendingMessagesController &queue() { return c().get(pendingMessagesProvider); }
    // A file of `bytes` in the test's data folder.
    QString file(const QString &name, const QByteArray &bytes = "data")
    {
        const QString path = env.dataDir.path() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    QPointF windowPointOfView() const { return QPointF(view->mapTo(view->window(), view->rect().center())); }
};

} // namespace zuno::test

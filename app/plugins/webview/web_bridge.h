// The script bridge of a web view: named handlers that the main frame's scripts
// call through Qt WebChannel, the client's own evaluations that wait for a
// promise, and the page that keeps the main frame on one origin.
#pragma once

#include "core/platform/webview_plugin.h"
#include "core/base/completion.h"

#include <QHash>
#include <QSet>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

class BridgePage;
class QWebChannel;

// The object the page's bridge script talks to (registered as "zunoBridge").
class WebBridge final : public QObject {
    Q_OBJECT
public:
    struct Evaluation {
        bool ok = false;
        QJsonValue value;
        QString error;
    };

    explicit WebBridge(BridgePage *page);
    ~WebBridge() override;

    // The script injected at document creation into the main frame only.
    static QString bridgeScript();

    void addHandler(const QString &name, zuno::JavaScriptHandler handler);
    // Whether the page's main frame is on the allowed origin now.
    bool onAllowedOrigin() const;

    // Starts evaluating `expression` in the main frame; the completion carries its value.
    zuno::Completion<Evaluation> evaluate(const QString &expression);
    // Ends every evaluation still waiting (the view is going).
    void failPending(const QString &why);

public slots:
    // From the page: a handler call (its arguments a JSON array), answered by
    // `answered` or `failed` with the same document token and id.
    void call(const QString &token, int id, const QString &name, const QString &argumentsJson);
    // From the page: the value of an evaluation ({"value": ...} as JSON text) or its error.
    void settled(int id, bool ok, const QString &valueJson);
    // From the page: a new document's bridge is up, so the one before it is gone.
    void documentReady(const QString &token);

signals:
    void answered(const QString &token, int id, const QString &answerJson);
    void failed(const QString &token, int id, const QString &message);

private:
    static QCoro::Task<> run(QPointer<WebBridge> self, QString token, int id, zuno::JavaScriptHandler handler,
                             QJsonArray arguments);

    QPointer<BridgePage> page_;
    QHash<QString, zuno::JavaScriptHandler> handlers_;
    struct Pending {
        zuno::Completion<Evaluation> done;
        QString document; // empty until the page said which document runs it
    };
    void evaluationStarted(int id, const QVariant &document);

    QHash<int, Pending> pending_;
    int nextEvaluation_ = 1;
    QString document_;       // the main frame's document now
    QSet<QString> replaced_; // documents that will never settle anything
};

// A page whose main frame stays on the bridge's origin and that opens no windows.
class BridgePage final : public QWebEnginePage {
    Q_OBJECT
public:
    explicit BridgePage(QObject *parent);

    // Null once the page's scripts have deleted it (they can; it only ends their bridge).
    WebBridge *bridge() const { return bridge_; }
    // Kept here rather than on the bridge, which the page's scripts can delete.
    void setAllowedOrigin(const QUrl &origin) { origin_ = origin; }
    // True for any address while no origin is set.
    bool allows(const QUrl &url) const;

signals:
    void consoleMessage(const QString &message);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceId) override;

private:
    QPointer<WebBridge> bridge_;
    QWebChannel *channel_ = nullptr;
    QUrl origin_;
};

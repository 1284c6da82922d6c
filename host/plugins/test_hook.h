// A control socket for the end-to-end test of the program, opened only when the
// environment names one (ZUNO_TEST_HOOK=<socket path>; the test makes the path
// in a private folder). One command per line, one JSON answer per line:
//   state                  the window's title, geometry, minimum size and shown screen
//   click <objectName>     clicks the visible button of that name
//   type <objectName> <t>  puts text into the visible line edit of that name
//   grab <file>            saves a picture of the window
//   resize <w> <h>         resizes the window (the minimum size still holds)
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QWidget;

class TestHook : public QObject {
    Q_OBJECT
public:
    TestHook(QString socketPath, QWidget *window, QObject *parent = nullptr);
    bool listen();
    QJsonObject run(const QString &command);

private:
    QJsonObject state() const;

    QString path_;
    QPointer<QWidget> window_;
    QLocalServer *server_ = nullptr;
};

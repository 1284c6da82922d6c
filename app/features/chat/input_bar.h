// The composer bar. Stand-in until the composer lands: it holds the draft in a
// one-line field and shows the placeholder, or the hint while sending is not
// allowed.
#pragma once

#include "app_export.h"

#include <QString>
#include <QWidget>

class QLineEdit;

namespace zuno {

class Theme;

class ZUNO_APP_EXPORT InputBar : public QWidget {
    Q_OBJECT
public:
    explicit InputBar(Theme &theme, QWidget *parent = nullptr);

    QLineEdit *field() const { return field_; }
    QString text() const;
    void setText(const QString &text);

    // "给 " + channel name + " 发消息", or "编辑消息".
    void setHint(const QString &hint);
    void setCanSend(bool canSend, const QString &disabledHint);
    bool canSend() const { return canSend_; }
    // What the empty field shows now.
    QString shownHint() const;

private:
    void restyle();

    Theme &theme_;
    QLineEdit *field_ = nullptr;
    QString hint_;
    QString disabledHint_;
    bool canSend_ = true;
};

} // namespace zuno

// One message as a list tile of the pinned sheet and the channel search: the
// author's avatar, a title row (name, and a date where given) and the content in
// at most two lines. The whole tile is one tap target.
#pragma once

#include "app_export.h"
#include "core/models/stoat_message.h"
#include "state/ready_records.h"

#include <QWidget>

namespace zuno {

class ElidedText;
class ProviderContainer;
class Theme;

class ZUNO_APP_EXPORT MessageTile : public QWidget {
    Q_OBJECT
public:
    MessageTile(ProviderContainer &container, const StoatMessage &message, const QString &title,
                const QString &date, QWidget *parent = nullptr);

    const StoatMessage &message() const { return message_; }
    QString titleText() const { return title_; }
    QString subtitleText() const;
    // The content with mentions by name, "[附件]" without content but with
    // attachments, else "[消息]".
    static QString preview(const StoatMessage &m, const UserMap &users);

signals:
    void tapped(const QString &messageId);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Theme &theme_;
    StoatMessage message_;
    QString title_;
    ElidedText *subtitle_ = nullptr;
    bool hovered_ = false;
};

} // namespace zuno

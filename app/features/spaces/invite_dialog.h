// "邀请加入 <space>": makes one invite of a channel when it opens and offers to
// share or copy its link. Closing it revokes nothing.
#pragma once

#include "app_export.h"
#include "core/widgets/dialog_frame.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;

namespace zuno {

class ProviderContainer;
class ProgressSpinner;
class Theme;

class ZUNO_APP_EXPORT InviteDialog : public DialogFrame {
    Q_OBJECT
public:
    static inline const QString kNoTextChannel = QStringLiteral("该空间暂无文字频道，无法生成邀请");
    static inline const QString kFailed = QStringLiteral("生成失败，请重试");
    static inline const QString kCopied = QStringLiteral("邀请链接已复制");

    // withLead: the "把链接分享给好友…" line above the link.
    InviteDialog(OverlayHost &host, ProviderContainer &c, QWidget *context, QString spaceName, QString channelId,
                 bool withLead);

    const std::optional<QString> &link() const { return link_; }
    const std::optional<QString> &error() const { return error_; }

    // Opens the dialog of the space's first text channel, or shows the
    // no-text-channel message and opens nothing.
    static InviteDialog *openFor(QWidget *context, ProviderContainer &c, const QString &spaceId,
                                 const QString &spaceName, bool withLead);

private:
    QCoro::Task<> create(QString channelId);
    void redraw();

    ProviderContainer &c_;
    Theme &theme_;
    QPointer<QWidget> context_;
    QString spaceName_;
    std::optional<QString> link_;
    std::optional<QString> error_;
    ProgressSpinner *spinner_ = nullptr;
    QWidget *spinArea_ = nullptr;
    QLabel *lead_ = nullptr;
    QLabel *linkLabel_ = nullptr;
    QWidget *linkBox_ = nullptr;
    QLabel *errorLabel_ = nullptr;
    QPushButton *share_ = nullptr;
    QPushButton *copy_ = nullptr;
    bool withLead_;
};

} // namespace zuno

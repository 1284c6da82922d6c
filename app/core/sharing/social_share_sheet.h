// The bottom sheet in which the user chooses how to share: the outside apps,
// then copying the link, the card and the system share. It only answers the
// choice (closing its sheet with a ShareAction); the share flow carries it out.
#pragma once

#include "core/sharing/social_share_types.h"

#include <QMap>
#include <QScrollArea>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace zuno {

class SocialShareService;
class Theme;
enum class Icon;

// One choice of the sheet: a coloured circle with an icon, a label and maybe a
// status line. Its object name is "share-" + the action's name.
class ShareSheetItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 86;

    ShareSheetItem(Theme &theme, ShareAction action, Icon icon, QString label, std::optional<QColor> circle,
                   QWidget *parent = nullptr);
    ShareAction action() const { return action_; }
    QString label() const { return label_; }
    QString status() const { return status_; }
    void setStatus(const QString &status);
    QSize sizeHint() const override;
    // Sizes the item for its texts at the theme's text size: 86 wide unless a
    // text needs more, as tall as the circle and both lines.
    void restyle();
    // The label as drawn (cut only when the item could not grow).
    QString shownLabel() const;
    bool textsWhole() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF labelBox() const;
    QRectF statusBox() const;

    Theme &theme_;
    ShareAction action_;
    Icon icon_;
    QString label_;
    QString status_;
    std::optional<QColor> circle_; // none: the theme's strongest surface container
    bool hover_ = false;
};

class SocialShareSheet : public QScrollArea {
    Q_OBJECT
public:
    // The channel choices, in order.
    static const QList<ShareAction> &_channelActions();

    SocialShareSheet(SocialShareService &service, Theme &theme, QWidget *parent = nullptr);
    ~SocialShareSheet() override;

    QSize sizeHint() const override;

    // The lookup's answers once all have come; none while it runs.
    const std::optional<QMap<SocialChannel, ShareAvailability>> &_statuses() const { return statuses_; }
    ShareSheetItem *item(ShareAction action) const;
    // The status line of a channel for an availability (none: still looking).
    static QString statusLine(std::optional<ShareAvailability> availability);

signals:
    void statusesLoaded();

private:
    QCoro::Task<> _load();
    void refresh();
    ShareSheetItem *_item(ShareAction action, Icon icon, const QString &label, std::optional<QColor> circle);

    SocialShareService &service_;
    Theme &theme_;
    std::optional<QMap<SocialChannel, ShareAvailability>> statuses_;
    QList<ShareSheetItem *> items_;
};

} // namespace zuno

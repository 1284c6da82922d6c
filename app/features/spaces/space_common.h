// What the space sheets share: the REST client, the space as the latest
// snapshot holds it, the signed-in user, and messages that show only while
// whoever asked is still on screen.
#pragma once

#include "app_export.h"
#include "core/models/stoat_server.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zuno {

class ProviderContainer;
class StoatClient;

namespace spaces {

// The current REST client; throws when there is none (no service chosen yet).
std::shared_ptr<StoatClient> client(ProviderContainer &c);
// The space of this id in the latest snapshot, none when it has gone.
ZUNO_APP_EXPORT std::optional<StoatServer> latestSpace(ProviderContainer &c, const QString &spaceId);
// The signed-in user's id, none when signed out.
std::optional<QString> selfId(ProviderContainer &c);
// A 4-second snack bar over the window of `context`, only while it exists.
void snack(const QPointer<QWidget> &context, const QString &text);
// AuthController::refreshReady.
QCoro::Task<> refresh(ProviderContainer &c);
// "https://" + host + "/invite/" + code.
ZUNO_APP_EXPORT QString inviteLink(ProviderContainer &c, const QString &code);
// The first channel of the space, in its own order, that is not a voice channel.
std::optional<QString> inviteChannel(ProviderContainer &c, const QString &spaceId);
// A category id: the time in whole milliseconds, base 36, lower-case digits.
ZUNO_APP_EXPORT QString genId(ProviderContainer &c);

} // namespace spaces
} // namespace zuno

#include <QAbstractButton>

namespace zuno {

class Theme;

// One tappable row of the space sheets: an optional icon glyph, a title, an
// optional subtitle, and a check mark when checked. Destructive rows draw in
// the error colour.
class ZUNO_APP_EXPORT SheetRow : public QAbstractButton {
    Q_OBJECT
public:
    SheetRow(Theme &theme, QString icon, QString title, QString subtitle = {}, bool destructive = false,
             QWidget *parent = nullptr);

    const QString &title() const { return title_; }
    const QString &subtitle() const { return subtitle_; }
    bool destructive() const { return destructive_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Theme &theme_;
    QString icon_;
    QString title_;
    QString subtitle_;
    bool destructive_;
    bool hover_ = false;
};

namespace spaces {
// 70 % of the window height of `context` (the tall sheets).
int tallSheetHeight(const QWidget *context);
// A bold one-line title cut with an ellipsis.
QLabel *sheetTitle(Theme &theme, const QString &text, int px = 16);
} // namespace spaces

} // namespace zuno

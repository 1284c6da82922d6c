// What the space sheets share: the REST client, the space as the latest
// snapshot holds it, the signed-in user, and messages that show only while
// whoever asked is still on screen.
#pragma once

#include "app_export.h"
#include "core/models/stoat_server.h"
#include "core/widgets/confirm_dialog.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zuno {

class FormDialog;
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

// Asks with a destructive confirmation; on yes runs `write` (the request and
// its refresh). A failure shows `failed` while `context` exists; the server's
// text goes to the debug log only. True when the write went through.
QCoro::Task<bool> confirmThenWrite(QPointer<QWidget> context, ConfirmDialogOptions options,
                                   std::function<QCoro::Task<>()> write, QString failed);

// The name dialog "空间设置": editServer, then refresh; a failure only clears
// the saving state.
FormDialog *spaceNameDialog(QWidget *context, ProviderContainer &c, const StoatServer &space, bool counter);

// One row of a notification sheet: the level it sets (none: follow the default).
struct LevelOption {
    std::optional<QString> value;
    QString label;
    QString subtitle;
};
// The notification sheets of a channel and of a space: a 360-pixel sheet of
// levels under a one-line title, the row of `stored` checked. A tap closes the
// sheet, then hands `choose` the row's value.
void showLevelSheet(QWidget *context, ProviderContainer &c, const QString &name, const QString &title,
                    const QList<LevelOption> &options, const std::optional<QString> &stored,
                    std::function<void(std::optional<QString>)> choose);

} // namespace spaces
} // namespace zuno

#include "core/widgets/icon_font.h"

#include <QAbstractButton>

class QFrame;

namespace zuno {

class Theme;

// One tappable row of the space sheets: an optional icon, a title, an optional
// subtitle, and a check mark when checked. Destructive rows draw in the error
// colour, icon and title both.
class ZUNO_APP_EXPORT SheetRow : public QAbstractButton {
    Q_OBJECT
public:
    SheetRow(Theme &theme, std::optional<Icon> icon, QString title, QString subtitle = {},
             bool destructive = false, QWidget *parent = nullptr);

    std::optional<Icon> icon() const { return icon_; }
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
    std::optional<Icon> icon_;
    QString title_;
    QString subtitle_;
    bool destructive_;
    bool hover_ = false;
};

// A bold one-line title: cut with an ellipsis when it does not fit, the whole
// text then in its tooltip. Plain text only.
class ZUNO_APP_EXPORT SheetTitle : public QWidget {
    Q_OBJECT
public:
    SheetTitle(Theme &theme, QString text, int px, QWidget *parent = nullptr);

    const QString &text() const { return text_; }
    void setText(const QString &text);
    // The text as drawn at the current width.
    QString shownText() const;
    bool isElided() const { return shownText() != text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();

    Theme &theme_;
    QString text_;
    int px_;
};

namespace spaces {
// 70 % of the window height of `context` (the tall sheets).
int tallSheetHeight(const QWidget *context);
SheetTitle *sheetTitle(Theme &theme, const QString &text, int px = 16);
// The one-pixel line under a sheet's title.
QFrame *divider(Theme &theme);
// The theme's type at `px` in the system's fixed-width family.
ZUNO_APP_EXPORT QFont monoFont(Theme &theme, double px, int weight = QFont::Normal);
} // namespace spaces

} // namespace zuno

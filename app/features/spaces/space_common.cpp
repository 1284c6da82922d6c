/*
 * Gives the space sheets and dialogs their common ground: short reads of provider state, a
 * confirm-then-write sequence, and the widgets that rows and titles are made of. The reads fetch
 * the current state at each call and keep nothing, so a caller that waits has to ask again
 * afterwards. The level sheet is put together from the row and title widgets defined further down,
 * and reports the choice through a callback. Both widgets paint their own text and cut it to the
 * width they are given.
 */
#include "features/spaces/space_common.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "state/auth_controller.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QFontDatabase>
#include <QFrame>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <stdexcept>

namespace zuno::spaces {

// Throws instead of returning null, so callers use the result without a test but have to call this
// inside their try. The shared_ptr keeps the client alive while a caller waits on a request.
std::shared_ptr<StoatClient> client(ProviderContainer &c)
{
    auto client = c.get(stoatClientProvider).get();
    if (!client)
        throw std::runtime_error("no service client");
    return client;
}

// Returns a copy of the space as it is in the list now, or nullopt when the list no longer has it.
// Callers use it after a dialog, when their own copy may be out of date.
std::optional<StoatServer> latestSpace(ProviderContainer &c, const QString &spaceId)
{
    for (const StoatServer &s : c.get(serversProvider).get())
        if (s.id() == spaceId)
            return s;
    return std::nullopt;
}

std::optional<QString> selfId(ProviderContainer &c)
{
    return selfIdOf(c.get(authProvider).stateCell().peek());
}

// A context that has gone drops the message, so coroutines can call this after a wait without a
// test of their own.
void snack(const QPointer<QWidget> &context, const QString &text)
{
    if (context)
        showSnackBar(context, text, snack::normal);
}

QCoro::Task<> refresh(ProviderContainer &c)
{
    co_await c.get(authProvider).refreshReady();
}

QString inviteLink(ProviderContainer &c, const QString &code)
{
    return QStringLiteral("https://") + c.get(instanceConfigProvider).peek().host() + QStringLiteral("/invite/") +
           code;
}

// Takes the first channel in list order that is not a voice channel. A space with voice channels
// alone, or with none, gives nullopt.
std::optional<QString> inviteChannel(ProviderContainer &c, const QString &spaceId)
{
    for (const StoatChannel &ch : c.get(serverChannelsProvider)(spaceId).get())
        if (!ch.isVoice())
            return ch.id();
    return std::nullopt;
}

QString genId(ProviderContainer &c)
{
    const qint64 ms = c.clock().now().toMSecsSinceEpoch();
    // The clock's milliseconds in base 36 make a short id of digits and lower-case letters:
    // 1700000000000 becomes "loyw3v28".
    return QString::number(ms, 36).toLower();
}

// Returns true only when the user agreed and the write finished. Declining gives false without a
// message; a write that throws gives false and shows the failure text. The parameters are taken by
// value, so they stay valid across both waits.
QCoro::Task<bool> confirmThenWrite(QPointer<QWidget> context, ConfirmDialogOptions options,
                                   std::function<QCoro::Task<>()> write, QString failed)
{
    auto asked = showConfirmDialog(context, options);
    if (!co_await std::move(asked))
        co_return false;
    try {
        // write is called inside the try, so an exception thrown while it makes its task is caught
        // as well as one thrown while the task runs.
        auto written = write();
        co_await std::move(written);
    } catch (const std::exception &e) {
        qDebug() << "[space sheets]" << options.title << "failed:" << e.what();
        snack(context, failed);
        co_return false;
    }
    co_return true;
}

void showLevelSheet(QWidget *context, ProviderContainer &c, const QString &name, const QString &title,
                    const QList<LevelOption> &options, const std::optional<QString> &stored,
                    std::function<void(std::optional<QString>)> choose)
{
    Theme &theme = c.get(themeProvider);
    auto *content = new QWidget;
    content->setObjectName(name);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(0);
    auto *head = sheetTitle(theme, title);
    head->setObjectName(name + QStringLiteral("Title"));
    head->setContentsMargins(16, 4, 16, 8);
    col->addWidget(head);
    for (const LevelOption &option : options) {
        auto *row = new SheetRow(theme, {}, option.label, option.subtitle);
        row->setCheckable(true);
        // Two empty optionals compare equal, so with nothing stored the row whose value is nullopt
        // gets the tick. A stored value that no row has leaves them all unticked.
        row->setChecked(option.value == stored);
        const std::optional<QString> value = option.value;
        QObject::connect(row, &QAbstractButton::clicked, row, [row, choose, value] {
            // The sheet is closed first and the choice reported after, so choose should not count
            // on the sheet. Picking the ticked row again reports its value too.
            IosSheet::close(row);
            choose(value);
        });
        col->addWidget(row);
    }
    col->addStretch(1);
    detach(showIosSheet(context, content, 360), QStringLiteral("[notify sheet]"));
}

} // namespace zuno::spaces


namespace zuno {

SheetRow::SheetRow(Theme &theme, std::optional<Icon> icon, QString title, QString subtitle, bool destructive,
                   QWidget *parent)
    : QAbstractButton(parent), theme_(theme), icon_(icon), title_(std::move(title)),
      subtitle_(std::move(subtitle)), destructive_(destructive)
{
    setObjectName(QStringLiteral("sheetRow"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    theme_.bind(this, [this] { update(); });
}

QSize SheetRow::sizeHint() const
{
    // These heights go with the fixed text boxes in paintEvent: at 60 the title takes 8 to 32 and
    // the subtitle 32 to 52, leaving 8 below.
    return QSize(240, subtitle_.isEmpty() ? 48 : 60);
}

void SheetRow::enterEvent(QEnterEvent *event)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SheetRow::leaveEvent(QEvent *event)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SheetRow::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hover_ || isDown())
        p.fillRect(rect(), withAlpha(c.onSurface, 0.05));
    const QColor main = destructive_ ? c.error : c.onSurface;
    int x = 16;
    if (icon_) {
        paintIcon(p, *icon_, QRectF(x, (height() - 22) / 2.0, 22, 22), destructive_ ? c.error : c.onSurfaceVariant);
        x += 38;
    }
    // A checked row keeps 44 pixels free for the tick. At a width of 360 with an icon, the text
    // starts at 54 and ends at 344, or at 316 when checked, and the tick is drawn from 320 to 342.
    const int right = isChecked() ? width() - 44 : width() - 16;
    QFont titleFont = theme_.font(15);
    p.setFont(titleFont);
    p.setPen(main);
    if (subtitle_.isEmpty()) {
        drawPlainText(p, QRect(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                      elidedPlainText(title_, titleFont, right - x));
    } else {
        drawPlainText(p, QRect(x, 8, right - x, 24), Qt::AlignVCenter | Qt::AlignLeft,
                      elidedPlainText(title_, titleFont, right - x));
        QFont sub = theme_.font(12);
        p.setFont(sub);
        p.setPen(c.onSurfaceVariant);
        drawPlainText(p, QRect(x, 32, right - x, 20), Qt::AlignVCenter | Qt::AlignLeft,
                      elidedPlainText(subtitle_, sub, right - x));
    }
    if (isChecked())
        paintIcon(p, Icon::Check, QRectF(width() - 40, (height() - 22) / 2.0, 22, 22), c.primary);
}

SheetTitle::SheetTitle(Theme &theme, QString text, int px, QWidget *parent)
    : QWidget(parent), theme_(theme), text_(std::move(text)), px_(px)
{
    // The Ignored policy makes layouts disregard the text's width, so a long space name is cut
    // instead of widening its sheet.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    theme_.bind(this, [this] {
        // A new theme font can change both the height and the point at which the text is cut, so
        // layout and tooltip are renewed along with the painting.
        updateGeometry();
        updateToolTip();
        update();
    });
    updateToolTip();
}

void SheetTitle::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    updateToolTip();
    // No updateGeometry is needed: the height depends on the font and margins alone, and the width
    // hint is ignored.
    update();
}

QString SheetTitle::shownText() const
{
    const QRect r = contentsRect();
    // Margins can be wider than the widget while it is still small, so the width is held at zero
    // or above.
    return elidedPlainText(text_, theme_.font(px_, QFont::Bold), std::max(0, r.width()));
}

QSize SheetTitle::sizeHint() const
{
    const QFont font = theme_.font(px_, QFont::Bold);
    const QFontMetrics fm(font);
    const QMargins m = contentsMargins();
    return QSize(plainTextAdvance(text_, font) + m.left() + m.right(), fm.height() + m.top() + m.bottom());
}

QSize SheetTitle::minimumSizeHint() const
{
    // Lets a layout shrink the title to almost nothing in width while the height stays whole.
    return QSize(1, sizeHint().height());
}

void SheetTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(theme_.font(px_, QFont::Bold));
    p.setPen(theme_.colors().onSurface);
    drawPlainText(p, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void SheetTitle::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The new width may cut the text or make room for all of it, and that decides whether a
    // tooltip is shown.
    updateToolTip();
}

void SheetTitle::updateToolTip()
{
    // Only a cut title needs its whole text on hover.
    setToolTip(isElided() ? plainToolTip(text_) : QString());
}

namespace spaces {

int tallSheetHeight(const QWidget *context)
{
    const OverlayHost *host = OverlayHost::of(context);
    // Seven tenths of the host's height: 800 gives 560. Without a host, 600 stands in and gives
    // 420.
    return int((host ? host->height() : 600) * 0.7);
}

QFrame *divider(Theme &theme)
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(cssColor(theme.colors().outlineVariant)));
    return line;
}

SheetTitle *sheetTitle(Theme &theme, const QString &text, int px)
{
    return new SheetTitle(theme, text, px);
}

QFont monoFont(Theme &theme, double px, int weight)
{
    QFont f = theme.font(px, weight);
    // The theme font supplies the size and weight, and the family is then replaced by the system's
    // fixed-pitch one. The hint and the pitch flag steer Qt to a similar font if that family
    // cannot be matched.
    f.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    return f;
}

} // namespace spaces
} // namespace zuno

#include "moc_space_common.cpp"

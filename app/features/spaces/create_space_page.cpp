/*
 * Builds one block of create-or-join content and hosts it in two shells, a page in a navigator and
 * a dialog on an overlay host. Each shell hands the block three callbacks: free creation goes to a
 * name sheet, a template card to a preview page, and joining to the join dialog. The slow work
 * runs in detached coroutines that can outlast the widget that started them. They therefore hold
 * widgets through QPointer and test them again after each wait, while the provider container is
 * held by plain reference and must outlive them all. Both creating and joining end by reloading
 * the ready snapshot, which has to follow the server call to include the new space.
 */
#include "features/spaces/create_space_page.h"

#include "core/widgets/app_bar.h"
#include "core/api/http_error.h"
#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/icon_font.h"
#include "features/admin/space_creation.h"
#include "features/admin/space_templates.h"
#include "state/auth_controller.h"
#include "core/base/provider_container.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

// The one text for every failed join except existing membership; the exception's own message goes
// only to the log.
const QString kJoinFailed = QStringLiteral("空间ID或邀请码无效（空间可能未开启公开加入）");

// How a shell tells the shared content where each way on leads. All three must be set, since the
// click handlers call them without a test. The handlers keep copies, so the struct itself can be a
// local of the shell's constructor.
struct ContentActions {
    std::function<void()> createFree;
    std::function<void(const SpaceTemplate &)> openTemplate;
    std::function<void()> join;
};

// `compact` is the dialog's variant, with tighter margins and smaller tiles; the page passes
// false. The shells differ only in this flag and in their callbacks, so a change here shows in
// both.
QWidget *buildContent(ProviderContainer &c, bool compact, const ContentActions &actions, QWidget *parent)
{
    Theme &theme = c.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("createSpaceContent"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, compact ? 8 : 20, 20, compact ? 16 : 20);
    col->setSpacing(compact ? 10 : 12);

    // Three tiles, each larger and in a stronger tint than the one before.
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    tiles->addStretch(1);
    const QStringList emojis{QStringLiteral("💬"), QStringLiteral("🎵"), QStringLiteral("🎮")};
    for (int i = 0; i < 3; ++i) {
        // Compact sides are 44, 52 and 60; the page's are 52, 62 and 72.
        const int side = (compact ? 44 : 52) + i * (compact ? 8 : 10);
        auto *tile = plainLabel(emojis[i], body);
        tile->setAlignment(Qt::AlignCenter);
        tile->setFixedSize(side, side);
        tile->setFont(theme.font(side * 0.45));
        // The tint's alpha runs 0.15, 0.35, 0.55. The radius is an integer division, so a side of
        // 62 gives 15.
        tile->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;")
                                .arg(cssColor(withAlpha(cs.primary, 0.15 + 0.2 * i)))
                                .arg(side / 4));
        // Bottom alignment stands the unequal tiles on one line; centred, they would float at
        // different heights.
        tiles->addWidget(tile, 0, Qt::AlignBottom);
    }
    tiles->addStretch(1);
    col->addLayout(tiles);

    auto *heading = plainLabel(QStringLiteral("你的空间 你说了算"), body);
    heading->setFont(theme.font(compact ? 18 : 20, QFont::Bold));
    heading->setAlignment(Qt::AlignCenter);
    col->addWidget(heading);
    auto *line = plainLabel(
        QStringLiteral("无论是游戏开黑、兴趣交流，还是小圈子聚会，你都可以从这里搭建属于自己的空间"), body);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    line->setFont(theme.font(13));
    setTextColor(line, cs.onSurfaceVariant);
    col->addWidget(line);

    auto *free = new QPushButton(QIcon(iconPixmap(Icon::Plus, cs.onPrimary, 18)), QStringLiteral("自由创建"),
                                 body);
    free->setObjectName(QStringLiteral("createFreeButton"));
    free->setMinimumHeight(44);
    free->setFont(theme.font(15, QFont::DemiBold));
    free->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;}")
                            .arg(cssColor(cs.primary), cssColor(cs.onPrimary)));
    // With `body` as the context the connection ends when the content is destroyed, so the
    // callback cannot fire for a shell that has gone with it.
    QObject::connect(free, &QPushButton::clicked, body, [f = actions.createFree] { f(); });
    col->addWidget(free);

    auto *section = plainLabel(QStringLiteral("模板创建"), body);
    section->setFont(theme.font(13, QFont::DemiBold));
    setTextColor(section, cs.onSurfaceVariant);
    col->addWidget(section);
    for (const SpaceTemplate &tpl : spaceTemplates()) {
        // The closure takes the template by value, so a tap does not depend on the loop's
        // reference still being valid.
        auto *card = new TemplateCard(c, tpl.emoji, tpl.title, tpl.subtitle,
                                      [open = actions.openTemplate, tpl] { open(tpl); }, body);
        col->addWidget(card);
    }

    auto *join = new QPushButton(QIcon(iconPixmap(Icon::Link, cs.primary, 16)),
                                 QStringLiteral("使用空间ID或邀请码加入空间"), body);
    join->setObjectName(QStringLiteral("joinButton"));
    join->setFlat(true);
    join->setFixedHeight(32);
    join->setFont(theme.font(14));
    join->setCursor(Qt::PointingHandCursor);
    setTextColor(join, cs.primary);
    QObject::connect(join, &QPushButton::clicked, body, [f = actions.join] { f(); });
    col->addWidget(join, 0, Qt::AlignHCenter);
    // Takes up the spare height when the scroll area is taller than the content, keeping the rows
    // together at the top.
    col->addStretch(1);
    return body;
}

// The free creation's action: one step, then the reloaded snapshot.
CreateAction freeCreation(ProviderContainer &c)
{
    // The container is read again after the first await, and a lambda coroutine reaches its
    // captures through the closure object. Whoever calls this action must therefore keep it alive
    // until the task ends. The name and the report are parameters, which the coroutine frame holds
    // itself.
    return [&c](QString name, StepReport report) -> QCoro::Task<> {
        // Named before awaited: g++ 12 mishandles temporaries across a co_await.
        std::shared_ptr<StoatClient> client = c.get(stoatClientProvider).peek();
        // Holds its own share of the client and its own copy of the name, so the request does not
        // lean on the outer coroutine's locals.
        std::function<QCoro::Task<CreatedServer>()> act = [client, name]() -> QCoro::Task<CreatedServer> {
            co_return co_await client->createServer(name);
        };
        QCoro::Task<CreatedServer> step =
            _runStep<CreatedServer>(c.clock(), report, QStringLiteral("正在创建空间…"), std::move(act));
        co_await std::move(step);
        // Reached only when the step returned normally: an exception from it leaves the coroutine
        // before the reload. The created server's data is dropped here, and the reload is what
        // brings the space into the app's state.
        QCoro::Task<> refresh = c.get(authProvider).refreshReady();
        co_await std::move(refresh);
    };
}

// Leaves `onDone` unset. The page adds one to close itself, while the desktop dialog is already
// closed by the time the sheet opens.
NameSheetOptions freeOptions(ProviderContainer &c)
{
    NameSheetOptions o;
    o.title = QStringLiteral("自由创建");
    o.note = QStringLiteral("创建一个空白空间，之后可以随时添加频道与角色");
    o.initialName = _defaultName(c, QStringLiteral(" 的空间"));
    return o;
}

// Returns null when `context` has no overlay host, so callers must test the result before waiting
// on it. With `selectSpace` left empty, a space the user already belongs to is selected through
// the shared provider instead.
JoinDialog *openJoinDialog(QWidget *context, ProviderContainer &c, QWidget *anchor, SelectSpace selectSpace = {})
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        return nullptr;
    auto *dialog = new JoinDialog(*host, c, anchor, std::move(selectSpace));
    dialog->open();
    dialog->field()->setFocus(Qt::OtherFocusReason);
    return dialog;
}

} // namespace

// ---- the template card --------------------------------------------------------

TemplateCard::TemplateCard(ProviderContainer &container, const QString &emoji, const QString &title,
                           const QString &subtitle, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), container_(container), onTap_(std::move(onTap))
{
    setObjectName(QStringLiteral("TemplateCard"));
    setCursor(Qt::PointingHandCursor);
    Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto *e = plainLabel(emoji, this);
    e->setAlignment(Qt::AlignCenter);
    e->setFixedSize(40, 40);
    e->setFont(theme.font(20));
    e->setStyleSheet(QStringLiteral("background:%1;border-radius:10px;").arg(cssColor(withAlpha(cs.primary, 0.15))));
    row->addWidget(e);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *t = plainLabel(title, this);
    t->setObjectName(QStringLiteral("templateCardTitle"));
    t->setFont(theme.font(15, QFont::Bold));
    text->addWidget(t);
    auto *s = plainLabel(subtitle, this);
    s->setFont(theme.font(12));
    setTextColor(s, cs.onSurfaceVariant);
    text->addWidget(s);
    row->addLayout(text, 1);
    auto *chev = new QLabel(this);
    chev->setPixmap(iconPixmap(Icon::ChevronRight, cs.onSurfaceVariant, 16));
    row->addWidget(chev);
    // Lets clicks on the labels and the chevron land on the card itself, whose release handler
    // does the tapping. The loop has to stay last: a child added after it would take mouse events
    // of its own.
    for (QWidget *w : findChildren<QWidget *>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A tap is a left release inside the card. Qt sends the release to the widget that was pressed, so
// dragging off the card and letting go at, say, y = -5 fails the bounds test and cancels the tap.
void TemplateCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
        auto tap = onTap_; // the tap may delete this card
        tap();
    }
}

void TemplateCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Looked up at each paint, so a repaint uses the theme's current colour.
    p.setBrush(container_.get(themeProvider).colors().surfaceContainerHigh);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- the join dialog ----------------------------------------------------------

JoinDialog::JoinDialog(OverlayHost &host, ProviderContainer &container, QWidget *snackAnchor,
                       SelectSpace selectSpace)
    : DialogFrame(host, 280, 400, 16), container_(container), anchor_(snackAnchor),
      selectSpace_(std::move(selectSpace))
{
    setObjectName(QStringLiteral("JoinDialog"));
    Theme &theme = host.theme();
    auto *col = new QVBoxLayout(box());
    col->setContentsMargins(24, 20, 24, 12);
    col->setSpacing(14);
    auto *title = plainLabel(QStringLiteral("加入空间"), box());
    title->setFont(theme.font(18, QFont::Bold));
    col->addWidget(title);
    field_ = new QLineEdit(box());
    field_->setObjectName(QStringLiteral("joinField"));
    field_->setPlaceholderText(QStringLiteral("空间ID、邀请码或邀请链接"));
    field_->setFont(theme.font(15));
    connect(field_, &QLineEdit::returnPressed, this, &JoinDialog::submit);
    col->addWidget(field_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("取消"), box());
    cancel_->setObjectName(QStringLiteral("joinCancel"));
    cancel_->setFlat(true);
    // Closes the dialog but does not stop a request under way. A join already sent may still
    // succeed and reload the snapshot; `run` then finds the dialog closed and shows nothing.
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(false); });
    buttons->addWidget(cancel_);
    join_ = new QPushButton(QStringLiteral("加入"), box());
    join_->setObjectName(QStringLiteral("joinSubmit"));
    join_->setFlat(true);
    setTextColor(join_, theme.colors().primary);
    connect(join_, &QPushButton::clicked, this, &JoinDialog::submit);
    buttons->addWidget(join_);
    col->addLayout(buttons);
}

void JoinDialog::setBusy(bool busy)
{
    busy_ = busy;
    join_->setEnabled(!busy);
    join_->setText(busy ? QStringLiteral("加入中…") : QStringLiteral("加入"));
}

void JoinDialog::submit()
{
    // Needed although the button is disabled while busy: the field stays enabled, and Enter in it
    // also leads here. Without this test a second Enter would send a second join.
    if (busy_)
        return;
    // Blank input is ignored silently: three spaces trim to an empty string, and the dialog stays
    // idle.
    const QString text = field_->text().trimmed();
    if (text.isEmpty())
        return;
    // Must come before the call to `run`. A QCoro task starts at once, so a failure reached
    // without suspending would reset the busy state first and this line would then lock the
    // dialog.
    setBusy(true);
    // `run` is static and receives copies and guarded pointers, because the dialog may be deleted
    // while the request is out. It must not reach for members except through `self`.
    detach(run(QPointer<JoinDialog>(this), container_, StoatClient::extractInviteCode(text), anchor_, selectSpace_),
           QStringLiteral("[join space]"));
}

namespace {

// True only for an HTTP status error of 409 whose JSON body names this type, as in
// {"type":"AlreadyInServer"}. A 409 with another type remains an ordinary failure.
bool alreadyInServer(const std::exception &error)
{
    const auto *http = dynamic_cast<const HttpError *>(&error);
    if (!http || http->kind() != HttpError::Kind::Status || http->status() != 409)
        return false;
    // A body that is not a JSON object needs no check of its own: it parses to an empty object,
    // the missing value reads as an empty string, and the comparison fails.
    return QJsonDocument::fromJson(http->body()).object().value(QStringLiteral("type")).toString() ==
           QLatin1String("AlreadyInServer");
}

// The space a code of one of the user's spaces names: a space id as typed, else
// the invite's space. None when that cannot be told.
QCoro::Task<std::optional<QString>> spaceOfCode(ProviderContainer &c, std::shared_ptr<StoatClient> client,
                                                QString code)
{
    // The loaded spaces are searched first, so a typed space id is settled without a request.
    for (const StoatServer &s : c.get(serversProvider).get())
        if (s.id() == code)
            co_return code;
    try {
        QCoro::Task<std::optional<QString>> lookup = client->fetchInviteServerId(code);
        // Awaited inside the try, so a failed lookup is logged and becomes an empty result. The
        // user then still learns of the membership, only without the space being selected.
        co_return co_await std::move(lookup);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[join space] invite lookup failed:" << e.what();
    }
    co_return std::nullopt;
}

} // namespace

// Ends in one of four ways: joined, already a member, failed, or abandoned because the dialog went
// away. The first two close the dialog with true, a failure leaves it open for another attempt,
// and the last touches no widget.
QCoro::Task<> JoinDialog::run(QPointer<JoinDialog> self, ProviderContainer &c, QString code,
                              QPointer<QWidget> anchor, SelectSpace selectSpace)
{
    bool ok = false;
    bool member = false;
    std::shared_ptr<StoatClient> client = c.get(stoatClientProvider).peek();
    try {
        co_await client->joinServer(code);
        // Comes before `ok` is set, so a dialog that closes after a fresh join does so with the
        // snapshot already reloaded.
        co_await c.get(authProvider).refreshReady();
        ok = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[join space]" << e.what();
        // Only noted here, since C++ forbids co_await inside a catch handler; the lookup of the
        // space waits until after the try block.
        member = alreadyInServer(e);
    } catch (...) {
    }
    std::optional<QString> spaceId;
    if (member) {
        // A valid code: the user is in that space already, so it is shown rather than refused.
        spaceId = co_await spaceOfCode(c, client, code);
        // Set whether or not the space was found. Without an id the message still appears and the
        // dialog closes, but the selection stays as it was.
        ok = true;
    }
    // The last wait is over, so this one test covers everything below. A deleted dialog gives
    // null, and a cancelled one may still exist but be closed; either way no message appears and
    // the selection is left alone.
    if (!self || self->isClosed())
        co_return;
    if (ok) {
        // A fresh join skips this block: no message, and no change of selection from here.
        if (member) {
            if (anchor)
                showSnackBar(anchor, kAlreadyMember);
            if (spaceId) {
                if (selectSpace)
                    selectSpace(*spaceId);
                else
                    c.get(selectedServerIdProvider).set(*spaceId);
            }
        }
        // Comes after the selection, so whoever waits on the result finds the space already
        // selected.
        self->finish(true);
        co_return;
    }
    // The typed text is kept and the button works again, so the user can correct the code and
    // retry.
    self->setBusy(false);
    if (anchor)
        showSnackBar(anchor, kJoinFailed);
}

// Answers false at once when no overlay host is found. The host also serves as the anchor for
// messages, so they do not hang on the widget that asked for the dialog.
QCoro::Task<bool> _showJoinDialog(QWidget *context, ProviderContainer &container, SelectSpace selectSpace)
{
    OverlayHost *host = OverlayHost::of(context);
    JoinDialog *dialog = openJoinDialog(context, container, host, std::move(selectSpace));
    if (!dialog)
        co_return false;
    co_return co_await dialog->result();
}

// ---- the desktop dialog -------------------------------------------------------

CreateSpaceDialog::CreateSpaceDialog(OverlayHost &host, ProviderContainer &container, SelectSpace selectSpace)
    : DialogFrame(host, 320, 440, 16), container_(container)
{
    setObjectName(QStringLiteral("CreateSpaceDialog"));
    Theme &theme = host.theme();
    auto *col = new QVBoxLayout(box());
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 12, 12, 8);
    auto *title = plainLabel(QStringLiteral("创建空间"), box());
    title->setFont(theme.font(17, QFont::Bold));
    header->addWidget(title, 1);
    QToolButton *close = makeIconButton(theme, Icon::Close, 36, 20, box());
    close->setObjectName(QStringLiteral("createSpaceClose"));
    connect(close, &QToolButton::clicked, this, [this] { finish(false); });
    header->addWidget(close);
    col->addLayout(header);
    header_ = header;
    auto *line = new QFrame(box());
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(cssColor(theme.colors().outlineVariant)));
    col->addWidget(line);

    // Every way on first closes this dialog, so a failure or a cancel later
    // leaves the user on the desktop.
    QPointer<OverlayHost> hostPtr(&host);
    // The handlers below use this reference and the guarded host, so once they have called
    // `finish` they read none of the dialog's members.
    ProviderContainer &c = container_;
    ContentActions actions;
    actions.createFree = [this, hostPtr, &c] {
        finish(false);
        if (hostPtr)
            detach(_showNameSheet(hostPtr, c, freeCreation(c), freeOptions(c)), QStringLiteral("[free create]"));
    };
    actions.openTemplate = [this, hostPtr, &c](const SpaceTemplate &tpl) {
        finish(false);
        if (hostPtr)
            detach(hostPtr->navigator().push(new TemplatePreviewPage(c, tpl)), QStringLiteral("[template page]"));
    };
    // Only this route passes `selectSpace` on. It is captured by value because the join dialog
    // outlives this one.
    actions.join = [this, hostPtr, &c, selectSpace] {
        finish(false);
        if (hostPtr)
            detach(_showJoinDialog(hostPtr, c, selectSpace), QStringLiteral("[join dialog]"));
    };
    auto *scroll = new QScrollArea(box());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = buildContent(c, true, actions, scroll);
    scroll->setWidget(content_);
    // The box's rounded corners show through: the list paints no square of its own
    // (setWidget turns the content's fill on).
    scroll->viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    scroll_ = scroll;
    col->addWidget(scroll);
}

// Fixes the list's height from its content, so a short list makes a short dialog and a long one
// scrolls. It reads the header, content and scroll pointers unchecked, so the constructor must
// have set all three before the first resize arrives.
void CreateSpaceDialog::fitHeight()
{
    // At most 640 high, and never taller than the window allows.
    const int chrome = header_->sizeHint().height() + 1; // the title row and its divider
    // The 48 keeps a margin to the window's edge and 200 is the floor before the title row is
    // taken off. A height of 600 gives 552, 800 gives 640, and 200 gives 200, each less `chrome`.
    const int limit = std::min(640, std::max(200, height() - 48)) - chrome;
    // The width the content is measured at, kept within the limits given to the frame: 360 gives
    // 320, 400 gives 352, 800 gives 440.
    const int w = std::min(440, std::max(320, width() - 48));
    // The introduction wraps, so the content's height depends on its width. A plain size hint
    // would not be tied to `w` and could leave the list too short or too tall.
    const int want = content_->layout()->hasHeightForWidth() ? content_->layout()->totalHeightForWidth(w)
                                                              : content_->sizeHint().height();
    scroll_->setFixedHeight(std::min(want, limit));
}

void CreateSpaceDialog::resizeEvent(QResizeEvent *event)
{
    // Runs first, so the base class handles the resize with the list's new height in place.
    fitHeight();
    DialogFrame::resizeEvent(event);
}

// Does nothing when `context` has no overlay host. The dialog's result is not awaited, since each
// way on starts its own work.
void showCreateSpaceDialog(QWidget *context, ProviderContainer &container, SelectSpace selectSpace)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        return;
    auto *dialog = new CreateSpaceDialog(*host, container, std::move(selectSpace));
    dialog->open();
}

// ---- the page -----------------------------------------------------------------

CreateSpacePage::CreateSpacePage(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("CreateSpacePage"));
    Theme &theme = container_.get(themeProvider);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(8, 8, 8, 0);
    QToolButton *close = makeIconButton(theme, Icon::Close, 40, 22, this);
    close->setObjectName(QStringLiteral("backButton"));
    // The navigator is looked up at the click, because the page is not yet inside one while it is
    // being constructed.
    connect(close, &QToolButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->popPage(this);
    });
    top->addWidget(close);
    auto *title = plainLabel(QStringLiteral("创建空间"), this);
    title->setObjectName(QStringLiteral("createSpaceTitle"));
    title->setFont(theme.font(17, QFont::Bold));
    top->addWidget(title, 1);
    col->addLayout(top);

    QPointer<CreateSpacePage> self(this);
    ProviderContainer &c = container_;
    ContentActions actions;
    // A bare `this` is enough here: the button belongs to this page's content and its connection
    // ends with that content.
    actions.createFree = [this] { _createFree(); };
    // Unlike the desktop dialog, the page is not closed first, so it stays beneath the preview.
    actions.openTemplate = [self, &c](const SpaceTemplate &tpl) {
        if (self)
            if (Navigator *nav = Navigator::of(self))
                detach(nav->push(new TemplatePreviewPage(c, tpl)), QStringLiteral("[template page]"));
    };
    actions.join = [this] { _join(); };
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(buildContent(c, false, actions, scroll));
    col->addWidget(scroll, 1);
}

// The page stays in place under the name sheet, and `onDone` is what pops it. The callback holds a
// guarded pointer because the page may be gone by the time it runs.
void CreateSpacePage::_createFree()
{
    QPointer<CreateSpacePage> self(this);
    NameSheetOptions options = freeOptions(container_);
    options.onDone = [self] {
        if (self)
            if (Navigator *nav = Navigator::of(self))
                nav->popPage(self);
    };
    detach(_showNameSheet(this, container_, freeCreation(container_), std::move(options)),
           QStringLiteral("[free create]"));
}

// Pops the page when the join dialog answers true, which includes a code for a space the user is
// already in. A cancel answers false and leaves the page as it was.
void CreateSpacePage::_join()
{
    QPointer<CreateSpacePage> self(this);
    JoinDialog *dialog = openJoinDialog(this, container_, this);
    if (!dialog)
        return;
    // Captures nothing on purpose: the closure is a local that dies when `_join` returns, while
    // parameters are copied into the coroutine frame and survive the wait.
    auto wait = [](QPointer<CreateSpacePage> self, QPointer<JoinDialog> dialog) -> QCoro::Task<> {
        const bool joined = co_await dialog->result();
        // The page is tested after the wait, since it may have been closed while the dialog was
        // open.
        if (joined && self)
            if (Navigator *nav = Navigator::of(self))
                nav->popPage(self);
    };
    detach(wait(self, dialog), QStringLiteral("[join]"));
}

} // namespace zuno

#include "moc_create_space_page.cpp"

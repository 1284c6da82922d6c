/*
 * Decides what the signed-in user may do to a member of a space, and carries it out. The rank and
 * permission rules are plain functions; showMemberManageSheet uses them to choose its rows, waits
 * for the key of the chosen row and then goes on to a dialog, another sheet or a request.
 * Nickname, timeout, kick and ban requests are wrapped as a MemberAction and passed to a runner
 * that sends them, refreshes the snapshot and shows the outcome. The role sheet saves on its own,
 * so that it can stay open after a failure. Widgets can vanish during any wait, so they are held
 * through QPointer and tested afterwards.
 */
#include "features/chat/member_moderation.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/dialog_frame.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/length_limit.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "core/widgets/icon_font.h"
#include "state/auth_controller.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zuno {

namespace {

const QString kFailed = QStringLiteral("操作失败，请重试");

// An empty nickname counts as none and gives the user name.
QString nameOf(const StoatUser &user, const std::optional<StoatMember> &member)
{
    if (member && member->nickname() && !member->nickname()->isEmpty())
        return *member->nickname();
    return user.username();
}

// Answers with a copy, since the callers still need the record after waits during which the member
// map may change.
std::optional<StoatMember> memberOf(const MemberMap &members, const QString &serverId, const QString &userId)
{
    if (const StoatMember *m = members.find(memberKey(serverId, userId)))
        return *m;
    return std::nullopt;
}

QString selfId(ProviderContainer &c)
{
    // Empty when there is no signed-in user. The rules test for that, so that an empty id cannot
    // match an owner.
    return selfIdOf(c.get(authProvider).stateCell().peek()).value_or(QString());
}

// Drops the response, so that calls to the client fit MemberAction, which yields nothing. A
// failure still reaches the caller as an exception.
QCoro::Task<> awaitCall(std::shared_ptr<StoatClient> client, QCoro::Task<HttpResponse> call)
{
    // The client stays alive until its answer is in.
    (void)client;
    co_await std::move(call);
}

// Awaits the action and a fresh snapshot, then tells the outcome through `context`.
QCoro::Task<> runMemberAction(QPointer<QWidget> context, ProviderContainer *container, MemberAction action,
                              QString success)
{
    // One try around both waits: the success text appears only when the request and the refresh
    // have both gone through, so the screen already shows the new state by then.
    try {
        QCoro::Task<> call = action();
        co_await std::move(call);
        QCoro::Task<> refresh = container->get(authProvider).refreshReady();
        co_await std::move(refresh);
    } catch (const std::exception &e) {
        // The reason goes to the log; the user gets the general text.
        qDebug().noquote() << "[members] action failed:" << e.what();
        // The widget may have been closed during the request, in which case the outcome is not
        // shown.
        if (context)
            showSnackBar(context, kFailed);
        co_return;
    }
    if (context)
        showSnackBar(context, success);
}

// Binds the place for messages and the container, so that callers supply only the action and its
// success text. The widget is guarded, but the container is kept as a plain pointer and has to
// outlive every run.
MemberRun makeRun(QWidget *context, ProviderContainer &container)
{
    QPointer<QWidget> ctx(context);
    ProviderContainer *c = &container;
    return [ctx, c](MemberAction action, QString success) {
        return runMemberAction(ctx, c, std::move(action), std::move(success));
    };
}

// A row of a sheet: an icon, a title and an optional subtitle; a click runs `onClick`.
class SheetEntry : public QWidget {
public:
    // The icon and subtitle are left out entirely when not given, so a row without them takes no
    // space for them. `danger` colours the icon and title as an error.
    SheetEntry(Theme &theme, std::optional<Icon> icon, const QString &title, const QString &subtitle,
               bool danger, std::function<void()> onClick)
        : onClick_(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves, which the tint in paintEvent
        // depends on.
        setAttribute(Qt::WA_Hover);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(14);
        const ColorScheme &c = theme.colors();
        const QColor ink = danger ? c.error : c.onSurface;
        if (icon) {
            auto *ic = new QLabel;
            ic->setObjectName(QStringLiteral("entryIcon"));
            ic->setProperty("iconName", QString::fromLatin1(iconGlyph(*icon).name));
            ic->setPixmap(iconPixmap(*icon, danger ? c.error : c.onSurfaceVariant, 22));
            ic->setFixedSize(22, 22);
            row->addWidget(ic);
        }
        auto *col = new QVBoxLayout;
        col->setSpacing(2);
        auto *t = plainLabel(title);
        t->setObjectName(QStringLiteral("entryTitle"));
        t->setFont(theme.font(15));
        setTextColor(t, ink);
        col->addWidget(t);
        if (!subtitle.isEmpty()) {
            auto *s = plainLabel(subtitle);
            s->setObjectName(QStringLiteral("entrySubtitle"));
            s->setFont(theme.font(12));
            // Long explanations wrap and make the row taller.
            s->setWordWrap(true);
            setTextColor(s, c.onSurfaceVariant);
            col->addWidget(s);
        }
        row->addLayout(col, 1);
    }
    // The constructor always makes this label, so it needs no test, unlike the subtitle.
    QString title() const { return findChild<QLabel *>(QStringLiteral("entryTitle"))->text(); }
    QString subtitle() const
    {
        auto *s = findChild<QLabel *>(QStringLiteral("entrySubtitle"));
        return s ? s->text() : QString();
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release and only inside the row, so a press can be called off by dragging away.
        // The handler may be empty.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_)
            onClick_();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse())
            return;
        QPainter p(this);
        // A middle grey at 24 of 255, about 9 percent, darkens a light sheet a little and lightens
        // a dark one.
        p.fillRect(rect(), QColor(127, 127, 127, 24));
    }

private:
    std::function<void()> onClick_;
};

QWidget *divider(Theme &theme)
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    // Without it the widget would not paint its Window colour and the line would be invisible.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, theme.colors().outlineVariant);
    line->setPalette(pal);
    return line;
}

// ---- the nickname dialog ------------------------------------------------------------

class NicknameDialog : public DialogFrame {
public:
    // Asks for a nickname with the present one filled in. The answer is only yes or no; the text
    // itself is left in text_ for the caller to fetch.
    NicknameDialog(OverlayHost &host, const QString &current) : DialogFrame(host, 240, 360, 20)
    {
        setObjectName(QStringLiteral("nicknameDialog"));
        Theme &theme = host.theme();
        const ColorScheme &c = theme.colors();
        auto *col = new QVBoxLayout(box());
        col->setContentsMargins(24, 22, 16, 12);
        col->setSpacing(10);
        auto *title = plainLabel(QStringLiteral("服务器昵称"));
        title->setFont(theme.font(18, QFont::DemiBold));
        setTextColor(title, c.onSurface);
        col->addWidget(title);
        field_ = new QLineEdit(current);
        field_->setObjectName(QStringLiteral("nicknameField"));
        field_->setPlaceholderText(QStringLiteral("留空则恢复用户名"));
        // The same constant feeds the counter below, so the limit and the text shown agree.
        limitLength(field_, kMaxLength);
        field_->setFont(theme.font(15));
        col->addWidget(field_);
        auto *counter = plainLabel();
        counter->setObjectName(QStringLiteral("nicknameCounter"));
        counter->setFont(theme.font(11));
        counter->setAlignment(Qt::AlignRight);
        setTextColor(counter, c.onSurfaceVariant);
        // Shows for example "5/32". QString::size() counts UTF-16 units, so a character outside
        // the basic plane, as many emoji are, adds 2.
        auto count = [this, counter] {
            counter->setText(QStringLiteral("%1/%2").arg(field_->text().size()).arg(kMaxLength));
        };
        // Called once by hand, because textChanged does not fire for the text the field was
        // created with.
        count();
        connect(field_, &QLineEdit::textChanged, this, count);
        col->addWidget(counter);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(QStringLiteral("取消"));
        cancel->setObjectName(QStringLiteral("nicknameCancel"));
        cancel->setFlat(true);
        auto *save = new QPushButton(QStringLiteral("保存"));
        save->setObjectName(QStringLiteral("nicknameSave"));
        save->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        col->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, [this] { finish(false); });
        connect(save, &QPushButton::clicked, this, [this] {
            // Stored before finish(), since the caller reads it as soon as the answer is in.
            text_ = field_->text();
            finish(true);
        });
        // Return goes through the button, so there is one path for saving.
        connect(field_, &QLineEdit::returnPressed, save, &QPushButton::click);
        place();
    }
    static constexpr int kMaxLength = 32;
    // Set only by saving, and read by showNicknameDialog after a yes.
    QString text_;

protected:
    void showEvent(QShowEvent *event) override
    {
        DialogFrame::showEvent(event);
        // After the base class has shown the dialog, so that typing can begin at once.
        field_->setFocus();
    }

private:
    QLineEdit *field_ = nullptr;
};

// ---- the role sheet -------------------------------------------------------------

class RoleAssignSheet : public QWidget {
public:
    // Lists the assignable roles with a check box each and sends the whole selection on save.
    // `selection` may hold ids that are not in `assignable`: these have no row, cannot be unticked
    // here and are sent back as they came.
    RoleAssignSheet(ProviderContainer &container, StoatServer server, StoatUser user, QList<StoatRole> assignable,
                    QStringList selection)
        : container_(container), server_(std::move(server)), user_(std::move(user)),
          selection_(std::move(selection))
    {
        setObjectName(QStringLiteral("roleAssignSheet"));
        Theme &theme = container.get(themeProvider);
        const ColorScheme &c = theme.colors();
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(16, 4, 16, 16);
        auto *head = new QHBoxLayout;
        auto *title = plainLabel(QStringLiteral("分配角色 · ") + user_.username());
        title->setObjectName(QStringLiteral("roleSheetTitle"));
        title->setFont(theme.font(16, QFont::Bold));
        setTextColor(title, c.onSurface);
        head->addWidget(title, 1);
        count_ = plainLabel();
        count_->setObjectName(QStringLiteral("roleSheetCount"));
        count_->setFont(theme.font(12));
        setTextColor(count_, c.onSurfaceVariant);
        head->addWidget(count_);
        col->addLayout(head);

        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const StoatRole &role : assignable) {
            // A row a finger can hit.
            auto *line = new QWidget;
            line->setMinimumHeight(44);
            auto *row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            auto *dot = new QLabel;
            dot->setObjectName(QStringLiteral("roleDot_") + role.id());
            QPixmap pm = blankPixmap(14);
            {
                // In a block of its own so that the painter has ended before the pixmap is handed
                // to the label.
                QPainter p(&pm);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(roleDotColor(role.colour(), c));
                p.drawEllipse(QRectF(0, 0, 14, 14));
            }
            dot->setPixmap(pm);
            dot->setProperty("dotColor", roleDotColor(role.colour(), c));
            row->addWidget(dot);
            auto *name = plainLabel(role.name());
            name->setFont(theme.font(15));
            setTextColor(name, c.onSurface);
            row->addWidget(name, 1);
            auto *box = new QCheckBox;
            box->setObjectName(QStringLiteral("roleCheck_") + role.id());
            // Set before the signal is connected, so filling in the boxes does not run the
            // handler.
            box->setChecked(selection_.contains(role.id()));
            // A copy for the handler, which runs long after the loop's `role` is gone.
            const QString id = role.id();
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
                // Keeps each id in the list at most once, however the box is switched.
                if (on && !selection_.contains(id))
                    selection_ << id;
                else if (!on)
                    selection_.removeAll(id);
                refreshCount();
            });
            row->addWidget(box);
            rows->addWidget(line);
        }
        // Takes the spare height, so a few roles stay at the top and are not spread out.
        rows->addStretch(1);
        scroll->setWidget(list);
        // The sheet's colour under the rows (setWidget turns the list's own fill on).
        scroll->viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        col->addWidget(scroll, 1);

        save_ = new QPushButton(QStringLiteral("保存"));
        save_->setObjectName(QStringLiteral("roleSheetSave"));
        save_->setMinimumHeight(44);
        // The filled pill the app style draws for the default button.
        save_->setDefault(true);
        // A layout on the button itself, only to hold the spinner at its centre.
        auto *saveRow = new QHBoxLayout(save_);
        saveRow->setContentsMargins(0, 0, 0, 0);
        spinner_ = new ProgressSpinner(18, save_);
        // Shown only while the button is disabled, on its grey fill.
        spinner_->setColor(c.primary);
        spinner_->hide();
        saveRow->addWidget(spinner_, 0, Qt::AlignCenter);
        col->addWidget(save_);
        // A click cannot wait for the save, so the task runs detached.
        connect(save_, &QPushButton::clicked, this, [this] { detach(save(), QStringLiteral("[members] roles")); });
        refreshCount();
    }

    const QStringList &selection() const { return selection_; }
    bool saving() const { return saving_; }

private:
    // Counts held roles without a row too: with 3 held and only 1 of them listed it says 3, and 2
    // after that one is unticked.
    void refreshCount() { count_->setText(QString::number(selection_.size()) + QStringLiteral(" 个")); }

    // Keeps the flag, the button and the spinner in step. The label is emptied while saving
    // because the spinner stands in its place.
    void setSaving(bool on)
    {
        saving_ = on;
        save_->setEnabled(!on);
        save_->setText(on ? QString() : QStringLiteral("保存"));
        spinner_->setVisible(on);
    }

    // Sends the selection, waits for a fresh snapshot and only then closes the sheet. After a
    // failure the sheet stays open with its ticks, and the button works again.
    QCoro::Task<> save()
    {
        // A second call while the first is under way does nothing.
        if (saving_)
            co_return;
        QPointer<RoleAssignSheet> self(this);
        setSaving(true);
        // A local reference, because after the first wait the sheet may be gone and container_
        // could no longer be read through it.
        ProviderContainer &container = container_;
        try {
            auto client = container.get(stoatClientProvider).peek();
            // The full list of role ids and not a difference, which is why the ids without a row
            // must still be in it.
            QCoro::Task<HttpResponse> call = client->setMemberRoles(server_.id(), user_.id(), selection_);
            co_await std::move(call);
            QCoro::Task<> refresh = container.get(authProvider).refreshReady();
            co_await std::move(refresh);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[members] role save failed:" << e.what();
            // Tested before setSaving and the message, which both use the sheet.
            if (!self)
                co_return;
            setSaving(false);
            showSnackBar(this, QStringLiteral("保存失败，请重试"));
            co_return;
        }
        if (self)
            IosSheet::close(this, true);
    }

    ProviderContainer &container_;
    StoatServer server_;
    StoatUser user_;
    QStringList selection_;
    QLabel *count_ = nullptr;
    QPushButton *save_ = nullptr;
    ProgressSpinner *spinner_ = nullptr;
    bool saving_ = false;
};

} // namespace

// ---- rules ---------------------------------------------------------------------

bool memberOutranks(const StoatServer &server, const QString &selfId, const std::optional<StoatMember> &self,
                    const std::optional<StoatMember> &member)
{
    // The owner stands above everyone, with or without roles. The empty test keeps a missing user
    // id from passing as the owner.
    if (!selfId.isEmpty() && server.owner() == selfId)
        return true;
    // Without a rank of one's own nobody is outranked, not even a member who has none either.
    const std::optional<qint64> mine = topRoleRank(server, self);
    if (!mine)
        return false;
    const std::optional<qint64> theirs = topRoleRank(server, member);
    // A smaller number ranks higher, and equal ranks do not outrank each other: 2 against 5 is
    // true, 2 against 2 is false. A member without a rank is below anyone who has one.
    return !theirs || *mine < *theirs;
}

// Turns permissions into the actions offered. Not outranking the member leaves none; the owner
// gets all five; anyone else gets just those whose permission is set. It does not ask who the
// member is, which canOpenMemberManage has to do before.
MemberManageRights memberManageRights(const StoatServer &server, const QString &selfId,
                                      const ChannelPermissionSet &perms, bool outranks)
{
    if (!outranks)
        return {};
    const bool owner = !selfId.isEmpty() && server.owner() == selfId;
    MemberManageRights r;
    r.nickname = owner || perms.canManageNicknames();
    r.roles = owner || perms.canAssignRoles();
    r.timeout = owner || perms.canTimeoutMembers();
    r.kick = owner || perms.canKickMembers();
    r.ban = owner || perms.canBanMembers();
    return r;
}

bool canOpenMemberManage(const StoatServer &server, const QString &selfId, const ChannelPermissionSet &perms,
                         const std::optional<StoatMember> &self, const QString &memberId,
                         const std::optional<StoatMember> &member)
{
    // Nobody manages themselves, and nobody manages the owner, whatever their permissions are.
    if (selfId.isEmpty() || memberId == selfId || memberId == server.owner())
        return false;
    const bool owner = server.owner() == selfId;
    // Follows the rows the sheet would show. Being allowed to assign roles counts only when the
    // server has some, because the sheet leaves that row out otherwise and could open without a
    // single action.
    const bool mayModerate = owner || perms.canManageNicknames() || perms.canKickMembers() ||
                             perms.canBanMembers() || perms.canTimeoutMembers() ||
                             (perms.canAssignRoles() && !server.roles().isEmpty());
    // Both are needed: a permission to act at all, and a rank above this member.
    return mayModerate && memberOutranks(server, selfId, self, member);
}

// "#FF8000" gives that colour fully opaque. No colour, a text shorter than 7 or one without "#"
// gives the faded neutral dot, and a wrong character among the six digits gives black. Anything
// after the sixth digit is ignored.
QColor roleDotColor(const std::optional<QString> &colour, const ColorScheme &scheme)
{
    if (!colour || colour->size() < 7 || !colour->startsWith(QLatin1Char('#')))
        return withAlpha(scheme.onSurfaceVariant, 0.4);
    // Only digits and letters a-f: toUInt would also take a sign, blanks or "0x".
    const QString hex = colour->mid(1, 6);
    for (QChar ch : hex)
        if (!ch.isDigit() && !QStringLiteral("abcdefABCDEF").contains(ch))
            return QColor(0, 0, 0);
    // The six digits fill the lower 24 bits; the 0xFF put above them below is the alpha, without
    // which the colour would carry an alpha of 0.
    const uint rgb = hex.toUInt(nullptr, 16);
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}

QString formatTimeout(const QDateTime &time)
{
    // In the viewer's time zone and without a year, for instance "03-09 18:30".
    return time.toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

// ---- sheets and dialogs -----------------------------------------------------------

QCoro::Task<bool> confirmMemberAction(QWidget *context, QString question, QString confirmLabel, QString title)
{
    // Used for kicking and banning alike, so the dialog is always marked destructive. The texts
    // come by value because the coroutine may outlive the caller's strings.
    ConfirmDialogOptions o;
    o.title = std::move(title);
    o.message = std::move(question);
    o.confirmLabel = std::move(confirmLabel);
    o.destructive = true;
    QCoro::Task<bool> ask = showConfirmDialog(context, std::move(o));
    co_return co_await std::move(ask);
}

// Answers with the moment the timeout ends, in UTC, or with nothing when the sheet is closed
// without a choice.
QCoro::Task<std::optional<QDateTime>> showTimeoutPicker(QWidget *context, ProviderContainer &container, QString name)
{
    // End times are fixed when the picker opens, not when a row is chosen.
    const QDateTime now = container.clock().now().toUTC();
    Theme &theme = container.get(themeProvider);
    auto *child = new QWidget;
    child->setObjectName(QStringLiteral("timeoutPicker"));
    auto *col = new QVBoxLayout(child);
    col->setContentsMargins(0, 4, 0, 12);
    auto *title = plainLabel(QStringLiteral("禁言 ") + name);
    title->setObjectName(QStringLiteral("timeoutTitle"));
    title->setFont(theme.font(16, QFont::Bold));
    title->setContentsMargins(16, 0, 16, 8);
    setTextColor(title, theme.colors().onSurface);
    col->addWidget(title);
    // Lengths in seconds; the last one is 7 times 86400.
    const std::pair<QString, qint64> rows[] = {{QStringLiteral("10 分钟"), 600},
                                               {QStringLiteral("1 小时"), 3600},
                                               {QStringLiteral("1 天"), 86400},
                                               {QStringLiteral("7 天"), 604800}};
    int i = 0;
    for (const auto &[label, seconds] : rows) {
        // A picker opened at 08:00 UTC gives 09:00 for the one-hour row, even when it is tapped at
        // 08:05.
        const QDateTime until = now.addSecs(seconds);
        // Guards the handler in case the sheet's content is gone when it runs.
        QPointer<QWidget> owner(child);
        auto *entry = new SheetEntry(theme, std::nullopt, label, {}, false, [owner, until] {
            if (owner)
                IosSheet::close(owner, until);
        });
        // The rows are named timeoutOption0 to timeoutOption3, from the shortest to the longest.
        entry->setObjectName(QStringLiteral("timeoutOption%1").arg(i++));
        col->addWidget(entry);
    }
    IosSheetOptions options;
    options.fitContent = true;
    // The type named here is the type of the value the rows close the sheet with, so the two have
    // to change together.
    QCoro::Task<std::optional<QDateTime>> pick = showIosSheet<QDateTime>(context, child, options);
    co_return co_await std::move(pick);
}

// Asks for the name and passes the request to `run`, which reports the outcome. Cancelling the
// dialog sends nothing.
QCoro::Task<> showNicknameDialog(QWidget *context, ProviderContainer &container, StoatServer server, StoatUser user,
                                 std::optional<QString> current, MemberRun run)
{
    // Without an overlay host there is nowhere to show the dialog, and the call ends quietly.
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        co_return;
    auto *dialog = new NicknameDialog(*host, current.value_or(QString()));
    dialog->open();
    QPointer<NicknameDialog> d(dialog);
    auto result = dialog->result();
    const bool saved = co_await std::move(result);
    // The dialog is deleted later than its answer: read the text first.
    if (!saved || !d)
        co_return;
    // A text of blanks only becomes empty here, and so counts as going back to the user name.
    const QString nickname = d->text_.trimmed();
    auto client = container.get(stoatClientProvider).peek();
    const QString sid = server.id(), uid = user.id();
    // Nothing is sent yet: `run` calls this later. It holds copies of all it needs, so it does not
    // depend on the variables of this function.
    MemberAction action = [client, sid, uid, nickname]() {
        return awaitCall(client, client->editMemberNickname(sid, uid, nickname));
    };
    // An empty name has its own message, since it removes the nickname.
    QCoro::Task<> step = run(std::move(action), nickname.isEmpty() ? QStringLiteral("已恢复用户名") : QStringLiteral("昵称已更新"));
    co_await std::move(step);
}

// Works out which roles may be handed out and which are held now, shows the sheet and confirms a
// save. Failures are told by the sheet itself while it is still open.
QCoro::Task<> showRoleAssignSheet(QWidget *context, ProviderContainer &container, StoatServer server, StoatUser user)
{
    const QString self = selfId(container);
    // Used only before the first wait; memberOf copies what is needed from it.
    const MemberMap &members = container.get(membersProvider).peek();
    const std::optional<StoatMember> mine = memberOf(members, server.id(), self);
    const std::optional<StoatMember> theirs = memberOf(members, server.id(), user.id());
    const bool owner = server.owner() == self;
    const std::optional<qint64> myRank = topRoleRank(server, mine);
    QList<StoatRole> assignable;
    // The owner may assign every role, others only those strictly below their own highest. With a
    // rank of 3, roles ranked 4 and 7 are offered, while 3 and 1 are not. A user without a rank
    // gets an empty list.
    for (const auto &[id, role] : server.roles())
        if (owner || (myRank && role.rank() > *myRank))
            assignable << role;
    // The largest number first, so the lowest role is at the top: 7 before 4. Roles of equal rank
    // keep the server's order.
    std::stable_sort(assignable.begin(), assignable.end(),
                     [](const StoatRole &a, const StoatRole &b) { return a.rank() > b.rank(); });
    // Roles the user may not assign stay held: the selection starts with every held id.
    QStringList selection;
    if (theirs)
        for (const QString &id : theirs->roles())
            if (!selection.contains(id))
                selection << id;
    QPointer<QWidget> ctx(context);
    auto *sheet = new RoleAssignSheet(container, server, user, assignable, selection);
    QCoro::Task<std::optional<bool>> open = showIosSheet<bool>(context, sheet);
    const std::optional<bool> saved = co_await std::move(open);
    // A sheet that was dismissed has no value and gets no message.
    if (saved && *saved && ctx)
        showSnackBar(ctx, QStringLiteral("角色已更新"));
}

// Builds the sheet from the rights, waits for a choice and carries it out. The server and user
// come by value and stay in the coroutine's frame through all the waits, while the container is a
// reference and has to outlive them.
QCoro::Task<> showMemberManageSheet(QWidget *context, ProviderContainer &container, StoatServer server, StoatUser user)
{
    QPointer<QWidget> ctx(context);
    const QString self = selfId(container);
    const MemberMap &members = container.get(membersProvider).peek();
    const std::optional<StoatMember> mine = memberOf(members, server.id(), self);
    const std::optional<StoatMember> member = memberOf(members, server.id(), user.id());
    const ChannelPermissionSet perms = container.get(serverPermissionsProvider)(server.id()).get();
    // Worked out once from the state at opening; a change of permissions while the sheet is open
    // does not alter its rows.
    const MemberManageRights rights =
        memberManageRights(server, self, perms, memberOutranks(server, self, mine, member));
    const QString name = nameOf(user, member);
    // An empty nickname is treated as none. This value decides the second line of the head, the
    // wording of the nickname row and the text the dialog starts with.
    const std::optional<QString> nickname =
        member && member->nickname() && !member->nickname()->isEmpty() ? member->nickname() : std::nullopt;
    // Also fixed here, so that the row's label and what choosing it does later agree.
    const bool timedOut = member && member->isTimedOut(container.clock().now());
    Theme &theme = container.get(themeProvider);
    const ColorScheme &c = theme.colors();

    auto *child = new QWidget;
    child->setObjectName(QStringLiteral("memberManageSheet"));
    auto *col = new QVBoxLayout(child);
    col->setContentsMargins(0, 0, 0, 6);
    col->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(16, 4, 16, 12);
    head->setSpacing(12);
    head->addWidget(new UserAvatar(container, user.id(), user.username(), user.avatarId(), 18));
    auto *names = new QVBoxLayout;
    auto *title = plainLabel(name);
    title->setObjectName(QStringLiteral("memberManageName"));
    title->setFont(theme.font(16, QFont::Bold));
    setTextColor(title, c.onSurface);
    names->addWidget(title);
    // The user name gets its own line only when the title shows a nickname in its place.
    if (nickname) {
        auto *sub = plainLabel(user.username());
        sub->setFont(theme.font(12));
        setTextColor(sub, c.onSurfaceVariant);
        names->addWidget(sub);
    }
    head->addLayout(names, 1);
    col->addLayout(head);
    col->addWidget(divider(theme));

    QPointer<QWidget> owner(child);
    // The key serves twice: as the row's object name and as the value the sheet closes with. The
    // comparisons after the wait use the same strings, so a key has to be changed in both places.
    auto add = [&](const QString &key, std::optional<Icon> icon, const QString &text, const QString &sub,
                   bool danger) {
        auto *entry = new SheetEntry(theme, icon, text, sub, danger, [owner, key] {
            if (owner)
                IosSheet::close(owner, key);
        });
        entry->setObjectName(key);
        col->addWidget(entry);
    };
    if (rights.nickname)
        add(QStringLiteral("manageNickname"), Icon::Badge,
            nickname ? QStringLiteral("修改服务器昵称") : QStringLiteral("设置服务器昵称"), nickname.value_or(QString()),
            false);
    // Without any roles in the server there would be nothing to assign, so the row is left out.
    if (rights.roles && !server.roles().isEmpty()) {
        // Names of the held roles for the subtitle; an id the server no longer lists is skipped.
        QStringList held;
        if (member)
            for (const QString &id : member->roles())
                if (const StoatRole *r = server.roles().find(id))
                    held << r->name();
        add(QStringLiteral("manageRoles"), Icon::PersonGear, QStringLiteral("分配角色"), held.join(QStringLiteral("、")),
            false);
    }
    if (rights.timeout)
        add(QStringLiteral("manageTimeout"), Icon::Timer, timedOut ? QStringLiteral("解除禁言") : QStringLiteral("禁言"),
            timedOut ? QStringLiteral("禁言至 ") + formatTimeout(*member->timeout())
                     : QStringLiteral("临时限制该成员发送消息"),
            false);
    if (rights.kick)
        add(QStringLiteral("manageKick"), Icon::PersonMinus, QStringLiteral("踢出空间"), {}, true);
    if (rights.ban)
        add(QStringLiteral("manageBan"), Icon::ShieldCross, QStringLiteral("封禁"),
            QStringLiteral("封禁后无法再次加入，可在空间菜单中解封"), true);

    // Takes up the rest of the height below the rows.
    col->addStretch(1);
    // The host's usual height; the rows stand at its top.
    QCoro::Task<std::optional<QString>> open = showIosSheet<QString>(context, child);
    const std::optional<QString> chosen = co_await std::move(open);
    // Nothing was chosen, or the widget that carries the next dialog and the message is gone.
    if (!chosen || !ctx)
        co_return;

    // Every awaited call below is made into a named task first: g++ 12 may
    // destroy temporaries of a co_await expression twice.
    const MemberRun run = makeRun(ctx, container);
    auto client = container.get(stoatClientProvider).peek();
    const QString sid = server.id(), uid = user.id();
    MemberAction action;
    QString success;
    // This branch and the next return by themselves, as the dialog and the role sheet send their
    // own requests and tell their outcome.
    if (*chosen == QStringLiteral("manageNickname")) {
        QCoro::Task<> step = showNicknameDialog(ctx, container, server, user, nickname, run);
        co_await std::move(step);
        co_return;
    }
    if (*chosen == QStringLiteral("manageRoles")) {
        QCoro::Task<> step = showRoleAssignSheet(ctx, container, server, user);
        co_await std::move(step);
        co_return;
    }
    if (*chosen == QStringLiteral("manageTimeout")) {
        if (timedOut) {
            // No end time lifts the timeout.
            action = [client, sid, uid]() { return awaitCall(client, client->editMemberTimeout(sid, uid, std::nullopt)); };
            success = QStringLiteral("已解除 ") + name + QStringLiteral(" 的禁言");
        } else {
            QCoro::Task<std::optional<QDateTime>> pick = showTimeoutPicker(ctx, container, name);
            const std::optional<QDateTime> until = co_await std::move(pick);
            // Tested again, since the picker was another wait during which the widget could go.
            if (!until || !ctx)
                co_return;
            const QDateTime end = *until;
            action = [client, sid, uid, end]() { return awaitCall(client, client->editMemberTimeout(sid, uid, end)); };
            success = QStringLiteral("已禁言 ") + name;
        }
    } else if (*chosen == QStringLiteral("manageKick") || *chosen == QStringLiteral("manageBan")) {
        // Kick and ban share the steps and differ in texts and request, so this flag picks between
        // them throughout.
        const bool kick = *chosen == QStringLiteral("manageKick");
        const QString question =
            kick ? QStringLiteral("确定将 ") + name + QStringLiteral(" 踢出空间吗？对方可通过邀请重新加入。")
                 : QStringLiteral("确定封禁 ") + name + QStringLiteral(" 吗？对方将被移出空间且无法再次加入。");
        QCoro::Task<bool> ask = confirmMemberAction(ctx, question, kick ? QStringLiteral("踢出") : QStringLiteral("封禁"),
                                                    kick ? QStringLiteral("踢出成员") : QStringLiteral("封禁成员"));
        const bool yes = co_await std::move(ask);
        // Only a clear yes goes on to the request; until then nothing has been sent.
        if (!yes || !ctx)
            co_return;
        if (kick)
            action = [client, sid, uid]() { return awaitCall(client, client->kickMember(sid, uid)); };
        else
            action = [client, sid, uid]() { return awaitCall(client, client->banMember(sid, uid)); };
        success = (kick ? QStringLiteral("已踢出 ") : QStringLiteral("已封禁 ")) + name;
    } else {
        // An unknown key stops here, so `run` is not given an empty action.
        co_return;
    }
    // The common end for timeout, kick and ban: each branch above has filled in both the action
    // and its message.
    QCoro::Task<> step = run(std::move(action), success);
    co_await std::move(step);
}

} // namespace zuno

/*
 * Lists the roles of a space and carries out creating, editing and deleting them. RoleSheet
 * compares each role's rank with the user's highest one to decide which rows get actions, where a
 * smaller number ranks higher. A row action or the add button leads to a dialog function of
 * SpaceSheets, whose coroutine writes through the client, refreshes the shared state and then
 * calls back. The callback makes the sheet reload its copy of the space and rebuild the rows.
 * Those coroutines can outlive the sheet, so the callbacks hold it weakly.
 */
#include "features/spaces/role_sheet.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/permissions/channel_permission_set.h"
#include "core/widgets/app_bar.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/admin/role_permissions_page.h"
#include "features/spaces/form_dialog.h"
#include "features/spaces/space_common.h"
#include "features/spaces/space_list_view.h"
#include "features/spaces/space_sheets.h"
#include "core/base/provider_container.h"
#include "state/ready_records.h"
#include "state/ready_views.h"

#include <QHBoxLayout>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zuno {

using spaces::snack;

// The first character is skipped without being checked. "#FF8800" gives 0xFF8800, and "#11223344"
// is cut to 0x223344 by the mask. A lone "#" is too short and gives no colour, as does a number
// too large for 64 bits.
std::optional<QColor> roleCircleColor(const std::optional<QString> &colour)
{
    if (!colour || colour->size() < 2)
        return std::nullopt;
    bool ok = false;
    const qulonglong value = colour->mid(1).toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgb(QRgb(0xFF000000u | (value & 0xFFFFFFu)));
}

namespace {

// Lowest rank number first, so the most powerful role heads the list. The stable sort leaves roles
// of equal rank in the order values() returned them.
QList<StoatRole> sortedRoles(const StoatServer &space)
{
    QList<StoatRole> roles = space.roles().values();
    std::stable_sort(roles.begin(), roles.end(),
                     [](const StoatRole &a, const StoatRole &b) { return a.rank() < b.rank(); });
    return roles;
}

// Cuts at a grapheme boundary so that a surrogate pair or a letter with a combining accent stays
// whole: "e" followed by a combining accent yields both code units, not just the first. An empty
// name gives "?".
QString firstGrapheme(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

// Pushes the permission editor over the sheet: the sheet steps aside while the
// page is shown and comes back when it is popped.
QCoro::Task<> openRolePermissions(QPointer<QWidget> sheetChild, ProviderContainer &c, QString spaceId, QString roleId)
{
    // The sheet may already be gone when this starts; without it or a navigator nothing is hidden
    // and no page is created.
    Navigator *nav = sheetChild ? Navigator::of(sheetChild) : nullptr;
    if (!nav)
        co_return;
    QPointer<IosSheet> sheet = IosSheet::of(sheetChild);
    if (sheet)
        sheet->hide();
    co_await nav->push(new RolePermissionsPage(c, spaceId, roleId));
    // The sheet could have been closed or destroyed while the page was up, and a closed one must
    // not reappear.
    if (sheet && !sheet->isClosed())
        sheet->show();
}

} // namespace

// Works on its own copy of the space, which reload() later replaces; the caller's reference is not
// kept.
RoleSheet::RoleSheet(ProviderContainer &c, QWidget *context, const StoatServer &space)
    : c_(c), theme_(c.get(themeProvider)), context_(context), space_(space)
{
    setObjectName(QStringLiteral("roleSheet"));
    const std::optional<QString> self = spaces::selfId(c);
    // An unknown user is never the owner, and topRank_ then stays empty too, which leaves every
    // row locked and hides the add button.
    owner_ = self && *self == space.owner();
    if (self) {
        const MemberMap members = c.get(membersProvider).get();
        topRank_ = topRoleRank(space, members.find(memberKey(space.id(), *self)));
    }

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(16, 4, 8, 8);
    header_ = spaces::sheetTitle(theme_, {});
    header_->setObjectName(QStringLiteral("roleSheetHeader"));
    head->addWidget(header_, 1);
    // Decided once, when the sheet is built; add_ stays null for users who may not create roles.
    if (mayCreate()) {
        add_ = makeIconButton(theme_, Icon::Plus, 36, 22);
        add_->setObjectName(QStringLiteral("addRoleButton"));
        add_->setToolTip(QStringLiteral("创建角色"));
        head->addWidget(add_);
        QPointer<RoleSheet> self(this);
        // space_ and offeredRank() are read at the click, so a reloaded space is used. With a top
        // rank of 2 the form proposes 3, the first rank that editable() accepts for this user;
        // without a top rank it proposes 0.
        QObject::connect(add_, &QToolButton::clicked, this, [this, self] {
            SpaceSheets::showCreateRoleDialog(context_, c_, space_, offeredRank(), [self] {
                if (self)
                    self->reload();
            });
        });
    }
    col->addLayout(head);
    col->addWidget(spaces::divider(theme_));
    list_ = new SpaceListView(c, 56, {[this](const QString &key, const QString &action) { runAction(key, action); }, {}});
    list_->setObjectName(QStringLiteral("roleList"));
    body_ = new SpaceSheetBody(theme_, list_);
    col->addWidget(body_, 1);

    roles_ = sortedRoles(space);
    redraw();
}

// The comparison is strict: with a top rank of 2, a role of rank 2 is locked and one of rank 3 can
// be changed. The owner passes whatever the ranks are.
bool RoleSheet::editable(const StoatRole &role) const
{
    return owner_ || (topRank_ && *topRank_ < role.rank());
}

// A space that is no longer in the snapshot empties the list, which redraw() turns into the
// no-roles message. owner_ and topRank_ are left as they were.
void RoleSheet::reload()
{
    if (const std::optional<StoatServer> latest = spaces::latestSpace(c_, space_.id())) {
        space_ = *latest;
        roles_ = sortedRoles(space_);
    } else {
        roles_.clear();
    }
    redraw();
}

void RoleSheet::redraw()
{
    header_->setText(QStringLiteral("角色管理（") + QString::number(roles_.size()) + QStringLiteral("）"));
    QList<SpaceRow> rows;
    rows.reserve(roles_.size());
    for (const StoatRole &role : roles_) {
        SpaceRow row;
        // The id comes back as the key in runAction(), so actions find their role even after the
        // order has changed.
        row.key = role.id();
        row.title = role.name();
        row.subtitle = QStringLiteral("rank: ") + QString::number(role.rank());
        row.lead = SpaceRow::Lead::Circle;
        row.leadText = firstGrapheme(role.name());
        row.circle = roleCircleColor(role.colour());
        // A row has either actions or the lock, never both.
        if (editable(role))
            row.actions = {QStringLiteral("permissions"), QStringLiteral("edit"), QStringLiteral("delete")};
        else
            row.locked = true;
        rows << row;
    }
    list_->rowsModel()->setRows(std::move(rows));
    if (roles_.isEmpty())
        body_->showMessage(QStringLiteral("暂无角色"), QStringLiteral("noRoles"));
    else
        body_->showList();
}

// Looks the role up again by id and repeats the editable() check, because the list may have been
// reloaded since the row was drawn. A role that has vanished, or an action name not listed below,
// is ignored.
void RoleSheet::runAction(const QString &roleId, const QString &action)
{
    const auto it = std::find_if(roles_.cbegin(), roles_.cend(), [&](const StoatRole &r) { return r.id() == roleId; });
    if (it == roles_.cend() || !editable(*it))
        return;
    // A copy, since reload() replaces roles_ and would leave the iterator dangling.
    const StoatRole role = *it;
    QPointer<RoleSheet> self(this);
    auto onChanged = [self] {
        if (self)
            self->reload();
    };
    if (action == QLatin1String("permissions"))
        detach(openRolePermissions(QPointer<QWidget>(this), c_, space_.id(), role.id()),
               QStringLiteral("[role permissions]"));
    else if (action == QLatin1String("edit"))
        SpaceSheets::showEditRoleDialog(context_, c_, space_, role, onChanged);
    else if (action == QLatin1String("delete"))
        detach(SpaceSheets::confirmDeleteRole(context_, c_, space_, role, onChanged), QStringLiteral("[role delete]"));
}

// ---- the operations -------------------------------------------------------------

void SpaceSheets::showRoleManagementSheet(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    // The sheet is created without a parent and handed to showIosSheet(); the task is detached, so
    // this function does not wait for the sheet to close.
    auto *sheet = new RoleSheet(c, context, space);
    detach(showIosSheet(context, sheet, spaces::tallSheetHeight(context)), QStringLiteral("[role sheet]"));
}

namespace {

// Surrounding spaces are accepted, so " 12 " gives 12. An empty text, or digits beyond the 64-bit
// range, give no rank instead of zero.
std::optional<qint64> readRank(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Both role dialogs share this form, and their actions read the texts by position: 0 is the name,
// 1 the colour, 2 the rank. Changing the order here means changing those indexes as well.
FormDialogOptions roleForm(const QString &title, const QString &confirm, const QString &busy, const QString &name,
                           const QString &colour, const QString &rank)
{
    FormDialogOptions o;
    o.title = title;
    // Seven characters are just enough for "#RRGGBB". The last true in the rank field is
    // digitsOnly. requireFirst keeps its default, so a blank name is never sent.
    o.fields = {FormField{QStringLiteral("nameField"), name, QStringLiteral("角色名称"), 32, false},
                FormField{QStringLiteral("colourField"), colour, QStringLiteral("#RRGGBB（可选）"), 7, false},
                FormField{QStringLiteral("rankField"), rank, QStringLiteral("优先级（数字越小越高）"), 32767, false,
                          false, true}};
    o.confirmLabel = confirm;
    o.busyLabel = busy;
    o.lockAllWhileSaving = true;
    return o;
}

} // namespace

// Creating takes up to two requests: the role with its name and rank, then an edit that sets the
// colour. If the first fails, the dialog stays open for another try; if only the second fails, the
// role counts as created and the closing message mentions the colour.
FormDialog *SpaceSheets::showCreateRoleDialog(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                              qint64 offeredRank, std::function<void()> onChanged)
{
    QPointer<QWidget> ctx(context);
    ProviderContainer *cp = &c;
    const QString spaceId = space.id();
    // The action has to be built before the dialog exists, so it shares this holder, which is
    // filled once openOver() has returned. The QPointer inside turns null when the dialog is
    // destroyed, or stays null if none was opened.
    auto dialog = std::make_shared<QPointer<FormDialog>>();
    FormDialog *d = FormDialog::openOver(
        context, roleForm(QStringLiteral("创建角色"), QStringLiteral("创建"), QStringLiteral("创建中…"), {}, {},
                          QString::number(offeredRank)),
        [ctx, cp, spaceId, onChanged, dialog](QStringList texts) -> QCoro::Task<bool> {
            const QString name = texts.value(0).trimmed();
            const QString colour = texts.value(1).trimmed();
            std::optional<StoatRole> role;
            try {
                auto client = spaces::client(*cp);
                const std::optional<qint64> rank = readRank(texts.value(2));
                role = co_await client->createRole(spaceId, name, rank);
            } catch (const std::exception &e) {
                qDebug() << "[role] create failed:" << e.what();
                snack(ctx, QStringLiteral("创建失败，请重试"));
                co_return false;
            }
            bool colourFailed = false;
            // A blank colour skips the second request entirely.
            if (!colour.isEmpty()) {
                try {
                    auto client = spaces::client(*cp);
                    const QString roleId = role->id();
                const std::optional<QString> newColour = colour;
                co_await client->editRole(spaceId, roleId, std::nullopt, newColour);
                } catch (const std::exception &e) {
                    qDebug() << "[role] colour failed:" << e.what();
                    colourFailed = true;
                }
            }
            // The role exists now: whatever follows, the dialog must not make another.
            co_await spaces::refresh(*cp);
            // Closes the dialog here, ahead of the list update and the message, instead of leaving
            // it to run() once true has been returned.
            if (*dialog)
                (*dialog)->finish(true);
            if (onChanged)
                onChanged();
            snack(ctx, QStringLiteral("角色「") + name +
                           (colourFailed ? QStringLiteral("」已创建，颜色设置失败") : QStringLiteral("」已创建")));
            co_return true;
        });
    *dialog = d;
    return d;
}

// The form starts from the role's present values, with an empty colour field if it has none. The
// role is remembered by id, so the caller's objects are not needed once this returns.
FormDialog *SpaceSheets::showEditRoleDialog(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                            const StoatRole &role, std::function<void()> onChanged)
{
    QPointer<QWidget> ctx(context);
    ProviderContainer *cp = &c;
    const QString spaceId = space.id();
    const QString roleId = role.id();
    auto dialog = std::make_shared<QPointer<FormDialog>>();
    FormDialog *d = FormDialog::openOver(
        context, roleForm(QStringLiteral("编辑角色"), QStringLiteral("保存"), QStringLiteral("保存中…"), role.name(),
                          role.colour().value_or(QString()), QString::number(role.rank())),
        [ctx, cp, spaceId, roleId, onChanged, dialog](QStringList texts) -> QCoro::Task<bool> {
            const QString name = texts.value(0).trimmed();
            const QString colour = texts.value(1).trimmed();
            // The write and the refresh share one try block: a failure in either shows the
            // message, and the returned false unlocks the form with its texts kept.
            try {
                auto client = spaces::client(*cp);
                // A blank colour is passed as no value, not as an empty string.
                const std::optional<QString> newColour = colour.isEmpty() ? std::nullopt : std::optional<QString>(colour);
                const std::optional<qint64> rank = readRank(texts.value(2));
                co_await client->editRole(spaceId, roleId, name, newColour, rank);
                co_await spaces::refresh(*cp);
            } catch (const std::exception &e) {
                qDebug() << "[role] edit failed:" << e.what();
                snack(ctx, QStringLiteral("更新失败，请重试"));
                co_return false;
            }
            if (*dialog)
                (*dialog)->finish(true);
            if (onChanged)
                onChanged();
            snack(ctx, QStringLiteral("角色已更新"));
            co_return true;
        });
    *dialog = d;
    return d;
}

// Space and role are taken by value because the coroutine still needs them after suspending, when
// the caller's objects may be gone.
QCoro::Task<> SpaceSheets::confirmDeleteRole(QWidget *context, ProviderContainer &c, StoatServer space,
                                             StoatRole role, std::function<void()> onChanged)
{
    QPointer<QWidget> ctx(context);
    ConfirmDialogOptions o;
    o.title = QStringLiteral("删除角色");
    o.message = QStringLiteral("确定删除角色「") + role.name() + QStringLiteral("」吗？拥有该角色的成员将失去它。");
    o.confirmLabel = QStringLiteral("删除");
    // Built first, awaited after: g++ 12 mishandles temporaries inside a co_await expression.
    auto asked = spaces::confirmThenWrite(ctx, o, [&c, spaceId = space.id(), roleId = role.id()]() -> QCoro::Task<> {
        auto client = spaces::client(c);
        co_await client->deleteRole(spaceId, roleId);
        co_await spaces::refresh(c);
    }, QStringLiteral("删除失败，请重试"));
    // False ends the operation without a callback, so the list is not reloaded and no success
    // message appears.
    const bool done = co_await std::move(asked);
    if (!done)
        co_return;
    if (onChanged)
        onChanged();
    snack(ctx, QStringLiteral("角色「") + role.name() + QStringLiteral("」已删除"));
}

} // namespace zuno

#include "moc_role_sheet.cpp"

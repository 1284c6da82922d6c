#include "features/spaces/role_sheet.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/permissions/channel_permission_set.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/admin/role_permissions_page.h"
#include "features/spaces/form_dialog.h"
#include "features/spaces/space_common.h"
#include "features/spaces/space_sheets.h"
#include "state/provider_container.h"
#include "state/ready_records.h"
#include "state/ready_views.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zuno {

using spaces::snack;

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

QList<StoatRole> sortedRoles(const StoatServer &space)
{
    QList<StoatRole> roles = space.roles().values();
    std::stable_sort(roles.begin(), roles.end(),
                     [](const StoatRole &a, const StoatRole &b) { return a.rank() < b.rank(); });
    return roles;
}

QString firstGrapheme(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

class RoleCircle : public QWidget {
public:
    RoleCircle(Theme &theme, const StoatRole &role)
        : theme_(theme), letter_(firstGrapheme(role.name())), color_(roleCircleColor(role.colour()))
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = theme_.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_ ? *color_ : c.surfaceContainerHighest);
        p.drawEllipse(rect());
        p.setPen(color_ ? QColor(Qt::white) : c.onSurfaceVariant);
        p.setFont(theme_.font(15, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, letter_);
    }

private:
    Theme &theme_;
    QString letter_;
    std::optional<QColor> color_;
};

QToolButton *iconButton(const QString &glyph, const QString &tip, const QString &name)
{
    auto *b = new QToolButton;
    b->setText(glyph);
    b->setToolTip(tip);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Pushes the permission editor over the sheet: the sheet steps aside while the
// page is shown and comes back when it is popped.
QCoro::Task<> openRolePermissions(QPointer<QWidget> sheetChild, ProviderContainer &c, QString spaceId, QString roleId)
{
    Navigator *nav = sheetChild ? Navigator::of(sheetChild) : nullptr;
    if (!nav)
        co_return;
    QPointer<IosSheet> sheet = IosSheet::of(sheetChild);
    if (sheet)
        sheet->hide();
    co_await nav->push(new RolePermissionsPage(c, spaceId, roleId));
    if (sheet && !sheet->isClosed())
        sheet->show();
}

} // namespace

RoleSheet::RoleSheet(ProviderContainer &c, QWidget *context, const StoatServer &space)
    : c_(c), theme_(c.get(themeProvider)), context_(context), space_(space)
{
    setObjectName(QStringLiteral("roleSheet"));
    const std::optional<QString> self = spaces::selfId(c);
    owner_ = self && *self == space.owner();
    if (self) {
        const StoatMember *member = nullptr;
        const MemberMap members = c.get(membersProvider).get();
        member = members.find(memberKey(space.id(), *self));
        topRank_ = topRoleRank(space, member);
    }

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(16, 4, 8, 8);
    header_ = spaces::sheetTitle(theme_, {});
    header_->setObjectName(QStringLiteral("roleSheetHeader"));
    head->addWidget(header_, 1);
    if (mayCreate()) {
        add_ = iconButton(QStringLiteral("＋"), QStringLiteral("创建角色"), QStringLiteral("addRoleButton"));
        head->addWidget(add_);
        QPointer<RoleSheet> self(this);
        QObject::connect(add_, &QToolButton::clicked, this, [this, self] {
            SpaceSheets::showCreateRoleDialog(context_, c_, space_, offeredRank(), [self] {
                if (self)
                    self->reload();
            });
        });
    }
    col->addLayout(head);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(cssColor(theme_.colors().outlineVariant)));
    col->addWidget(line);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listHost_ = new QWidget;
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(0, 4, 0, 12);
    list_->setSpacing(0);
    scroll->setWidget(listHost_);
    col->addWidget(scroll, 1);

    roles_ = sortedRoles(space);
    redraw();
}

bool RoleSheet::editable(const StoatRole &role) const
{
    return owner_ || (topRank_ && *topRank_ < role.rank());
}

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
    while (QLayoutItem *item = list_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ColorScheme &colors = theme_.colors();
    if (roles_.isEmpty()) {
        auto *empty = plainLabel(QStringLiteral("暂无角色"));
        empty->setObjectName(QStringLiteral("noRoles"));
        empty->setAlignment(Qt::AlignCenter);
        setTextColor(empty, colors.onSurfaceVariant);
        list_->addWidget(empty, 1);
        return;
    }
    QPointer<RoleSheet> self(this);
    for (const StoatRole &role : roles_) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("roleRow"));
        row->setProperty("roleId", role.id());
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(16, 6, 8, 6);
        h->addWidget(new RoleCircle(theme_, role));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *name = plainLabel(role.name());
        name->setObjectName(QStringLiteral("roleName"));
        name->setFont(theme_.font(15));
        setTextColor(name, colors.onSurface);
        auto *rank = plainLabel(QStringLiteral("rank: ") + QString::number(role.rank()));
        rank->setObjectName(QStringLiteral("roleRank"));
        rank->setFont(theme_.font(11));
        setTextColor(rank, colors.onSurfaceVariant);
        texts->addWidget(name);
        texts->addWidget(rank);
        h->addLayout(texts, 1);
        if (editable(role)) {
            auto *perms = iconButton(QStringLiteral("🔑"), QStringLiteral("权限"), QStringLiteral("rolePermissions"));
            auto *edit = iconButton(QStringLiteral("✎"), QStringLiteral("编辑"), QStringLiteral("roleEdit"));
            auto *remove = iconButton(QStringLiteral("🗑"), QStringLiteral("删除"), QStringLiteral("roleDelete"));
            remove->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.error)));
            h->addWidget(perms);
            h->addWidget(edit);
            h->addWidget(remove);
            const QString spaceId = space_.id();
            QObject::connect(perms, &QToolButton::clicked, row, [this, spaceId, role] {
                detach(openRolePermissions(QPointer<QWidget>(this), c_, spaceId, role.id()),
                       QStringLiteral("[role permissions]"));
            });
            auto onChanged = [self] {
                if (self)
                    self->reload();
            };
            QObject::connect(edit, &QToolButton::clicked, row, [this, role, onChanged] {
                SpaceSheets::showEditRoleDialog(context_, c_, space_, role, onChanged);
            });
            QObject::connect(remove, &QToolButton::clicked, row, [this, role, onChanged] {
                detach(SpaceSheets::confirmDeleteRole(context_, c_, space_, role, onChanged),
                       QStringLiteral("[role delete]"));
            });
        } else {
            auto *lock = plainLabel(QStringLiteral("🔒"));
            lock->setObjectName(QStringLiteral("roleLock"));
            setTextColor(lock, colors.onSurfaceVariant);
            h->addWidget(lock);
        }
        list_->addWidget(row);
    }
    list_->addStretch(1);
}

// ---- the operations -------------------------------------------------------------

void SpaceSheets::showRoleManagementSheet(QWidget *context, ProviderContainer &c, const StoatServer &space)
{
    auto *sheet = new RoleSheet(c, context, space);
    detach(showIosSheet(context, sheet, spaces::tallSheetHeight(context)), QStringLiteral("[role sheet]"));
}

namespace {

std::optional<qint64> readRank(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

FormDialogOptions roleForm(const QString &title, const QString &confirm, const QString &busy, const QString &name,
                           const QString &colour, const QString &rank)
{
    FormDialogOptions o;
    o.title = title;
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

FormDialog *SpaceSheets::showCreateRoleDialog(QWidget *context, ProviderContainer &c, const StoatServer &space,
                                              qint64 offeredRank, std::function<void()> onChanged)
{
    QPointer<QWidget> ctx(context);
    ProviderContainer *cp = &c;
    const QString spaceId = space.id();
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
            try {
                auto client = spaces::client(*cp);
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

QCoro::Task<> SpaceSheets::confirmDeleteRole(QWidget *context, ProviderContainer &c, StoatServer space,
                                             StoatRole role, std::function<void()> onChanged)
{
    QPointer<QWidget> ctx(context);
    ConfirmDialogOptions o;
    o.title = QStringLiteral("删除角色");
    o.message = QStringLiteral("确定删除角色「") + role.name() + QStringLiteral("」吗？拥有该角色的成员将失去它。");
    o.confirmLabel = QStringLiteral("删除");
    const bool yes = co_await showConfirmDialog(ctx, o);
    if (!yes)
        co_return;
    try {
        auto client = spaces::client(c);
        co_await client->deleteRole(space.id(), role.id());
        co_await spaces::refresh(c);
    } catch (const std::exception &e) {
        qDebug() << "[role] delete failed:" << e.what();
        snack(ctx, QStringLiteral("删除失败，请重试"));
        co_return;
    }
    if (onChanged)
        onChanged();
    snack(ctx, QStringLiteral("角色「") + role.name() + QStringLiteral("」已删除"));
}

} // namespace zuno

#include "moc_role_sheet.cpp"

/*
 * Shows a server's audit log as a list that loads further pages while scrolling, with filters for
 * action type and actor. A filter choice, the retry button or a pull at the top goes to _reload,
 * and scrolling near the end goes to _loadMore. Both start _fetch, which ends in applyPage or
 * applyFailure. The flags for loading, error and more pages decide what refreshView shows, and a
 * generation number discards answers that a newer reload has overtaken. The two sheets at the end
 * return the chosen filters to coroutines that wait for them.
 */
#include "features/admin/audit_log_page.h"

#include "core/widgets/app_bar.h"
#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/admin/audit_log_model.h"
#include "features/admin/load_state_pages.h"
#include "features/admin/pick_sheet.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace zuno {

namespace {

constexpr int kPullWheel = 240; // two notches past the top
// Distance in logical pixels from press to release; movement in between is not followed.
constexpr int kPullDrag = 80;

// A filter chip: an outlined rounded box with a leading icon and its label.
class FilterChip : public QPushButton {
public:
    // Shared by the size hint, the painting and setElided, so the text is cut to the same room in
    // which it is drawn: the width less 48.
    static constexpr int kLead = 10, kIcon = 18, kGap = 8, kTrail = 12;

    FilterChip(Theme &theme, Icon icon, QWidget *parent) : QPushButton(parent), theme_(theme), icon_(icon)
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves, which the hover tint
        // depends on.
        setAttribute(Qt::WA_Hover);
        // A repaint is enough, as paintEvent reads the colours afresh.
        theme_.bind(this, [this] { update(); });
    }

    QSize sizeHint() const override
    {
        return {kLead + kIcon + kGap + fontMetrics().horizontalAdvance(text()) + kTrail, 36};
    }
    // Leaves the label out, so the chip may shrink until only the icon remains.
    QSize minimumSizeHint() const override { return {kLead + kIcon + kTrail, 36}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = theme_.colors();
        const bool enabled = isEnabled();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so that the one-pixel outline falls on whole pixels and is not
        // clipped at the edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor layer = Qt::transparent;
        // Pressed takes precedence over hovered, and a disabled chip shows neither.
        if (enabled && isDown())
            layer = withAlpha(c.onSurface, 0.12);
        else if (enabled && underMouse())
            layer = withAlpha(c.onSurface, 0.08);
        p.setPen(QPen(enabled ? c.outline : withAlpha(c.onSurface, 0.12), 1));
        p.setBrush(layer);
        p.drawRoundedRect(box, 8, 8);
        const QRectF icon(kLead, (height() - kIcon) / 2.0, kIcon, kIcon);
        paintIcon(p, icon_, icon, enabled ? c.primary : withAlpha(c.onSurface, 0.38));
        p.setFont(font());
        p.setPen(enabled ? c.onSurfaceVariant : withAlpha(c.onSurface, 0.38));
        const QRectF label(icon.right() + kGap, 0, width() - icon.right() - kGap - kTrail, height());
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

private:
    Theme &theme_;
    Icon icon_;
};

QPushButton *filterButton(Theme &theme, Icon icon, const QString &name, QWidget *parent)
{
    auto *b = new FilterChip(theme, icon, parent);
    b->setObjectName(name);
    b->setFixedHeight(36);
    b->setFont(theme.font(13, QFont::Medium));
    // Ignoring the size hint lets the two chips share the row equally, however long their labels
    // are.
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return b;
}

// Cuts a button's text to its width with an ellipsis.
void setElided(QPushButton *b, const QString &text)
{
    // The button's own text may end in an ellipsis, so the full one is kept as a property.
    b->setProperty("fullText", text);
    // The floor of 40 covers a button that is very narrow or not yet laid out. At a width of 200
    // the text gets 152.
    const int room = std::max(40, b->width() - (FilterChip::kLead + FilterChip::kIcon + FilterChip::kGap + FilterChip::kTrail));
    b->setText(b->fontMetrics().elidedText(text, Qt::ElideRight, room));
}

} // namespace

// Builds the widgets, gives the model its name lookup and starts the first load.
AuditLogPage::AuditLogPage(ProviderContainer &container, const QString &serverId, QWidget *parent)
    : QWidget(parent), container_(container), serverId_(serverId)
{
    setObjectName(QStringLiteral("AuditLogPage"));
    Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppBar(container_.get(themeProvider), this, QStringLiteral("审计日志"), QStringLiteral("auditLogTitle")));

    auto *filters = new QHBoxLayout;
    filters->setContentsMargins(12, 8, 12, 8);
    filters->setSpacing(10);
    typeButton_ = filterButton(theme, Icon::Filter, QStringLiteral("auditTypeFilter"), this);
    actorButton_ = filterButton(theme, Icon::Person, QStringLiteral("auditActorFilter"), this);
    connect(typeButton_, &QPushButton::clicked, this, &AuditLogPage::_pickType);
    connect(actorButton_, &QPushButton::clicked, this, &AuditLogPage::_pickActor);
    filters->addWidget(typeButton_, 1);
    filters->addWidget(actorButton_, 1);
    col->addLayout(filters);

    area_ = new QStackedWidget(this);
    // The order of the pages matters: refreshView selects loading as 0, error as 1 and the list as
    // 2.
    area_->addWidget(loadingPage(area_, cs));
    const LoadErrorPage error = loadErrorPage(area_, cs, false);
    error.text->setText(QStringLiteral("加载失败，请检查网络或权限"));
    error.text->setObjectName(QStringLiteral("auditError"));
    setTextColor(error.text, cs.onSurfaceVariant);
    error.retry->setObjectName(QStringLiteral("auditRetry"));
    connect(error.retry, &QPushButton::clicked, this, &AuditLogPage::_reload);
    area_->addWidget(error.page);

    model_ = new AuditLogModel(this);
    list_ = new QListView(area_);
    list_->setObjectName(QStringLiteral("auditList"));
    list_->setModel(model_);
    list_->setItemDelegate(new AuditRowDelegate(theme, list_));
    // Holds only because the delegate gives the same height to each row, footer included.
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->verticalScrollBar()->setSingleStep(24);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wheel and mouse events arrive at the viewport, not at the list, so the pull gestures are
    // watched there.
    list_->viewport()->installEventFilter(this);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &AuditLogPage::_onScroll);
    // Adding rows or resizing changes the range without moving the bar, and that too can bring the
    // end within reach.
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &AuditLogPage::_onScroll);
    // A child of the viewport outside any layout, so refreshView and the resize case of
    // eventFilter must place it by hand.
    emptyLabel_ = plainLabel(QStringLiteral("没有匹配的审计记录"), list_->viewport());
    emptyLabel_->setObjectName(QStringLiteral("auditEmpty"));
    emptyLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setTextColor(emptyLabel_, cs.onSurfaceVariant);
    // Lets the wheel and mouse reach the viewport through the label, so pulling also works on an
    // empty list.
    emptyLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    area_->addWidget(list_);
    col->addWidget(area_, 1);

    // The answers name only the actors; a member acted on is named from the
    // client's own records, read when the row is drawn.
    AuditNames names;
    auto *members = &container_.get(membersProvider);
    auto *users = &container_.get(allUsersProvider);
    // Copies of this function travel with the names through each page, so it captures the
    // providers and the server id but not the page. The providers must outlive those copies.
    names.known = [members, users, serverId](const QString &userId) -> std::optional<QString> {
        const MemberMap &m = members->peek();
        const UserMap &u = users->peek();
        const StoatMember *member = m.find(memberKey(serverId, userId));
        // Answering none when there is neither a nickname nor a user record lets _nameOf fall back
        // to the id.
        if (!(member && member->nickname()) && !u.find(userId))
            return std::nullopt;
        return memberDisplayName(m, u, serverId, userId);
    };
    // Puts the lookup into the model before the first load; _reload passes the model's names on,
    // so it is never lost.
    model_->reset({}, std::move(names), false);

    refreshView();
    _reload();
}

const QList<AuditEntry> &AuditLogPage::entries() const { return model_->entries(); }
const AuditNames &AuditLogPage::names() const { return model_->names(); }

// The order decides: loading hides an old error, and an error hides the empty text. Loading a
// further page is not a state here, so the list stays visible meanwhile.
QString AuditLogPage::areaState() const
{
    if (loading_)
        return QStringLiteral("loading");
    if (error_)
        return QStringLiteral("error");
    if (model_->entries().isEmpty())
        return QStringLiteral("empty");
    return QStringLiteral("entries");
}

// Sets the visible page, the empty text and both filter buttons from the current state. Call it
// after changing the loading or error flag, the entries or a filter.
void AuditLogPage::refreshView()
{
    const QString state = areaState();
    // An empty result also uses page 2, with the label shown over the list.
    area_->setCurrentIndex(state == QLatin1String("loading") ? 0 : state == QLatin1String("error") ? 1 : 2);
    emptyLabel_->setVisible(state == QLatin1String("empty"));
    emptyLabel_->setGeometry(0, 120, list_->viewport()->width(), 24);
    // Locked only during a full load. They stay usable while a further page loads, since a reload
    // then overtakes that request.
    typeButton_->setEnabled(!loading_);
    actorButton_->setEnabled(!loading_);
    QString typeText;
    if (typeFilter_.isEmpty())
        typeText = QStringLiteral("全部类型");
    else if (typeFilter_.size() == 1)
        typeText = _typeLabel(typeFilter_.first());
    else
        typeText = QStringLiteral("已选 %1 类").arg(typeFilter_.size());
    setElided(typeButton_, typeText);
    setElided(actorButton_, actorLabel());
}

QString AuditLogPage::actorLabel() const
{
    return actorFilter_ ? actorName_ : QStringLiteral("全部操作者");
}

// Starts again from the first page with the current filters. The entries go at once, but the names
// learnt so far are kept.
void AuditLogPage::_reload()
{
    // A request still running carries the old number, so its answer will be ignored.
    ++generation_;
    loading_ = true;
    // Cleared here because the overtaken request returns before touching the flags, and a flag
    // left set would block _loadMore for good.
    loadingMore_ = false;
    error_ = false;
    hasMore_ = true;
    model_->reset({}, model_->names(), false);
    refreshView();
    detach(_fetch(QPointer<AuditLogPage>(this), false), QStringLiteral("[audit log]"));
}

void AuditLogPage::_loadMore()
{
    if (loading_ || loadingMore_ || !hasMore_)
        return;
    // Set before the request starts, so the many scroll signals that follow do not start another.
    loadingMore_ = true;
    detach(_fetch(QPointer<AuditLogPage>(this), true), QStringLiteral("[audit log]"));
}

void AuditLogPage::_onScroll()
{
    QScrollBar *bar = list_->verticalScrollBar();
    // An empty list has nothing to scroll and would always count as near its end.
    if (model_->entries().isEmpty())
        return;
    // The list scrolls by pixel, so this is the number of pixels still hidden below the view.
    if (bar->maximum() - bar->value() < kLoadAhead)
        _loadMore();
}

// Runs the request for both a first and a further page. The page may be destroyed while it waits,
// so everything the call needs is copied first and `self` is tested again afterwards.
QCoro::Task<> AuditLogPage::_fetch(QPointer<AuditLogPage> self, bool more)
{
    // Taken before waiting; applyPage and applyFailure compare it with the number current at that
    // time.
    const int generation = self->generation_;
    std::optional<QString> before;
    // The last shown entry marks where the next page starts. A first page sends no marker.
    if (more && !self->model_->entries().isEmpty())
        before = self->model_->entries().constLast().id;
    // The shared pointer keeps the client alive during the request, even if the page goes away.
    std::shared_ptr<StoatClient> client = self->container_.get(stoatClientProvider).peek();
    const QString serverId = self->serverId_;
    const QStringList types = self->typeFilter_;
    const std::optional<QString> actor = self->actorFilter_;
    QJsonObject answer;
    // Tells a failed request from one that answered with an empty object. Errors are only noted in
    // the catch blocks, as the page must be checked before it is told.
    bool ok = false;
    try {
        answer = co_await client->fetchAuditLogs(serverId, before, types, actor);
        ok = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[audit log]" << e.what();
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!ok) {
        self->applyFailure(more, generation);
        co_return;
    }
    // Collected after the wait, so it matches the list as it is now.
    QSet<QString> shown;
    for (const AuditEntry &e : self->model_->entries())
        shown.insert(e.id);
    self->applyPage(readAuditPage(answer, shown, self->model_->names()), more, generation);
}

void AuditLogPage::applyPage(const AuditPage &page, bool more, int generation)
{
    // Must come before any flag is touched, because the flags now belong to the newer request.
    if (generation != generation_)
        return;
    // Fewer new entries than a full page is taken as the end of the log. The same value shows or
    // hides the footer.
    hasMore_ = page.fresh.size() >= kPageSize;
    // Read before the flag is cleared, since it helps decide between appending and replacing.
    const bool wasLoading = loading_;
    loading_ = false;
    loadingMore_ = false;
    if (more && !wasLoading)
        model_->append(page.fresh, page.names, hasMore_);
    else
        model_->reset(page.fresh, page.names, hasMore_);
    // Must come before _onScroll, so that the list is the visible page when the scroll position is
    // tested.
    refreshView();
    // A short page may leave the list without a scroll bar: ask again if still near the end.
    _onScroll();
}

// Only a failed first load shows the error page, whose button runs _reload.
void AuditLogPage::applyFailure(bool more, int generation)
{
    if (generation != generation_)
        return;
    if (more) {
        // The shown entries, the footer and "has more" stay; the next scroll tries again.
        loadingMore_ = false;
        return;
    }
    loading_ = false;
    loadingMore_ = false;
    error_ = true;
    refreshView();
}

// Lists the members known to the client, sorted by label, with the "all" choice first. If the
// server itself is not among the known ones, that choice is the only one.
QList<AuditChoice> AuditLogPage::actorChoices() const
{
    QList<AuditChoice> choices;
    const QList<StoatServer> &servers = container_.get(serversProvider).get();
    const bool known = std::any_of(servers.begin(), servers.end(),
                                   [this](const StoatServer &s) { return s.id() == serverId_; });
    if (known) {
        const MemberMap &members = container_.get(membersProvider).get();
        const UserMap &users = container_.get(allUsersProvider).get();
        // Member keys have the form "server:user". The colon keeps server "S1" from matching
        // "S12:U7", and cutting the prefix off "S1:U7" leaves "U7".
        const QString prefix = serverId_ + QLatin1Char(':');
        for (const auto &[key, member] : members) {
            if (!key.startsWith(prefix))
                continue;
            const QString userId = key.mid(prefix.size());
            QString label = userId;
            if (member.nickname())
                label = *member.nickname();
            else if (const StoatUser *u = users.find(userId))
                label = u->username();
            choices.append({userId, label});
        }
    }
    // Compares by character code, not by the rules of a language. The "all" choice is added after
    // sorting so that it stays on top.
    std::sort(choices.begin(), choices.end(),
              [](const AuditChoice &a, const AuditChoice &b) { return a.label < b.label; });
    choices.prepend({std::nullopt, QStringLiteral("全部操作者")});
    return choices;
}

// The coroutine is a lambda without captures that takes the page as a parameter. Captures would
// live in the lambda object, which is gone once this method returns, while parameters are kept in
// the coroutine's own frame.
void AuditLogPage::_pickType()
{
    auto run = [](QPointer<AuditLogPage> self) -> QCoro::Task<> {
        const std::optional<QStringList> chosen = co_await _showMultiChoiceSheet(self, self->typeFilter_);
        // No value means no choice was made, and the filter stays. An empty list is a real answer:
        // it selects all types.
        if (!self || !chosen)
            co_return;
        self->typeFilter_ = *chosen;
        self->_reload();
    };
    detach(run(QPointer<AuditLogPage>(this)), QStringLiteral("[audit types]"));
}

void AuditLogPage::_pickActor()
{
    auto run = [](QPointer<AuditLogPage> self) -> QCoro::Task<> {
        // Kept for the whole wait, because the sheet answers with an index into exactly this list.
        const QList<AuditChoice> choices = self->actorChoices();
        const std::optional<int> picked = co_await _showChoiceSheet(self, choices, self->actorFilter_);
        if (!self || !picked || *picked < 0 || *picked >= choices.size())
            co_return;
        const AuditChoice &choice = choices.at(*picked);
        // Choosing the current actor again does not reload.
        if (choice.userId == self->actorFilter_)
            co_return;
        self->actorFilter_ = choice.userId;
        // Stored so that the button can show the name without searching the members again.
        self->actorName_ = choice.label;
        self->_reload();
    };
    detach(run(QPointer<AuditLogPage>(this)), QStringLiteral("[audit actor]"));
}

// Watches for a pull down at the top of the list, by wheel or by drag. The events are passed on,
// so the list still handles them as usual.
bool AuditLogPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != list_->viewport())
        return QWidget::eventFilter(watched, event);
    QScrollBar *bar = list_->verticalScrollBar();
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *w = static_cast<QWheelEvent *>(event);
        if (w->angleDelta().y() > 0 && bar->value() == bar->minimum()) {
            // Adds up upward turns made at the very top. Two notches of 120 reach 240 and reload;
            // the finer steps of a touchpad add up in the same way.
            pullAccumulated_ += w->angleDelta().y();
            if (pullAccumulated_ >= kPullWheel) {
                // Reset even during a load, so the turns already counted cannot trigger a second
                // reload right after it.
                pullAccumulated_ = 0;
                if (!loading_)
                    _reload();
            }
        } else {
            // Turning down, or being away from the top, starts the count again.
            pullAccumulated_ = 0;
        }
        break;
    }
    case QEvent::MouseButtonPress:
        // A drag counts only if it begins at the top; -1 means none is being followed.
        dragStartY_ = bar->value() == bar->minimum() ? static_cast<QMouseEvent *>(event)->position().y() : -1;
        break;
    case QEvent::MouseButtonRelease: {
        const double y = static_cast<QMouseEvent *>(event)->position().y();
        // Pressing at 100 and releasing at 180 reloads, releasing at 179 does not.
        if (dragStartY_ >= 0 && y - dragStartY_ >= kPullDrag && !loading_)
            _reload();
        dragStartY_ = -1;
        break;
    }
    case QEvent::Resize:
        emptyLabel_->setGeometry(0, 120, list_->viewport()->width(), 24);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the sheets --------------------------------------------------------------

namespace {

// The list of types with a box for each. Ticks change only `copy_`, which reaches the page when 完成
// is pressed, so leaving the sheet another way changes nothing.
class TypeSheet : public QWidget {
public:
    TypeSheet(Theme &theme, QStringList current) : copy_(std::move(current))
    {
        setObjectName(QStringLiteral("auditTypeSheet"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(16, 4, 16, 12);
        auto *head = new QHBoxLayout;
        auto *clear = new QPushButton(QStringLiteral("清除"), this);
        clear->setObjectName(QStringLiteral("typeSheetClear"));
        clear->setFlat(true);
        auto *title = plainLabel(QStringLiteral("操作类型"), this);
        title->setFont(theme.font(16, QFont::Bold));
        title->setAlignment(Qt::AlignCenter);
        auto *done = new QPushButton(QStringLiteral("完成"), this);
        done->setObjectName(QStringLiteral("typeSheetDone"));
        done->setFlat(true);
        head->addWidget(clear);
        head->addWidget(title, 1);
        head->addWidget(done);
        col->addLayout(head);
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *rows = new QWidget(scroll);
        auto *rl = new QVBoxLayout(rows);
        rl->setSpacing(2);
        for (const AuditKind &k : auditKinds()) {
            auto *box = new QCheckBox(k.label, rows);
            box->setObjectName(QStringLiteral("type_") + k.type);
            box->setFont(theme.font(14));
            box->setMinimumHeight(40);
            // Set before the signal is connected, so the initial ticks do not run the handler.
            box->setChecked(copy_.contains(k.type));
            boxes_.append(box);
            connect(box, &QCheckBox::toggled, this, [this, type = k.type](bool on) {
                // Keeps each type at most once. The result follows the order of ticking, not that
                // of the table.
                if (on && !copy_.contains(type))
                    copy_.append(type);
                else if (!on)
                    copy_.removeAll(type);
            });
            rl->addWidget(box);
        }
        rl->addStretch(1);
        scroll->setWidget(rows);
        col->addWidget(scroll, 1);
        connect(clear, &QPushButton::clicked, this, [this] {
            for (QCheckBox *b : boxes_)
                b->setChecked(false);
            // Unticking already removes each type that has a box; this also removes any that has
            // none. The sheet stays open.
            copy_.clear();
        });
        // The value must be a QStringList, the type that _showMultiChoiceSheet asks for.
        connect(done, &QPushButton::clicked, this, [this] { IosSheet::close(this, QVariant(copy_)); });
    }

private:
    QStringList copy_;
    QList<QCheckBox *> boxes_;
};

// A share of the window's height, so 0.8 of 800 gives 640. Without a context widget it is 480.
int sheetHeight(QWidget *context, double share)
{
    const QWidget *w = context ? context->window() : nullptr;
    return w ? int(w->height() * share) : 480;
}

} // namespace

QCoro::Task<std::optional<QStringList>> _showMultiChoiceSheet(QWidget *context, QStringList current)
{
    OverlayHost *host = OverlayHost::of(context);
    // Checked before the sheet is created, which needs the host's theme. The caller sees the same
    // empty result as when nothing was chosen.
    if (!host)
        co_return std::nullopt;
    auto *sheet = new TypeSheet(host->theme(), std::move(current));
    co_return co_await showIosSheet<QStringList>(context, sheet, sheetHeight(context, 0.8));
}

// The choices are taken by value, because a coroutine does not extend the life of what a reference
// parameter points to.
QCoro::Task<std::optional<int>> _showChoiceSheet(QWidget *context, QList<AuditChoice> choices,
                                                  std::optional<QString> current)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        co_return std::nullopt;
    QList<PickRow> rows;
    // Each row carries its index as the answer. Comparing the optional ids also marks the "all"
    // row when no actor is set, as two empty optionals are equal.
    for (int i = 0; i < choices.size(); ++i)
        rows.append({choices[i].label, QVariant(i), choices[i].userId == current});
    QWidget *sheet = makePickSheet(host->theme(), QStringLiteral("操作者"), QStringLiteral("auditActorSheet"),
                                   QStringLiteral("actorChoice"), rows);
    co_return co_await showIosSheet<int>(context, sheet, sheetHeight(context, 0.62));
}

} // namespace zuno

#include "moc_audit_log_page.cpp"

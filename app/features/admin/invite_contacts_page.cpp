/*
 * Builds the page that turns address book entries into SMS invitations. Loading runs as a
 * coroutine that checks the permission, reads the contacts, asks the service which numbers are
 * registered and then stores the result in the page. What is visible derives from the loading
 * flag, error, search text, contacts and selection through one refresh, so code that changes any
 * of these must call it afterwards. The selection holds phone numbers rather than rows, and thus
 * survives a new search or a rebuilt list. Both coroutines hold the page through a guarded pointer
 * and test it after waiting, because it may be closed meanwhile.
 */
#include "features/admin/invite_contacts_page.h"

#include "core/widgets/app_bar.h"
#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/compliance/permission_rationale.h"
#include "core/platform/contacts_permission_plugin.h"
#include "core/platform/url_launcher_plugin.h"
#include "core/platform_utils.h"
#include "core/sharing/zuno_share.h"
#include "core/sharing/zuno_share_data.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/icon_font.h"
#include "features/admin/load_state_pages.h"
#include "state/contacts_match.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"
#include "state/session_providers.h"

#include <QToolButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zuno {

namespace {

// The first text follows a refused rationale, the second a read that gave no usable number, and
// the third an exception while reading or matching.
const QString kDeclined = QStringLiteral("未授权通讯录权限，无法匹配通讯录好友");
const QString kUnreadable = QStringLiteral("无法读取通讯录，请检查权限设置");
const QString kFailed = QStringLiteral("加载失败，请稍后重试");

// A query that cannot be answered (no permission service here) counts as not granted.
QCoro::Task<bool> contactsGranted(PluginRegistry &plugins)
{
    auto plugin = plugins.find<ContactsPermissionPlugin>();
    if (!plugin)
        co_return false;
    try {
        const ContactsPermission state = co_await plugin->contactsStatus();
        // Limited access passes too, since it still lets some contacts be read; any other state
        // leads to the rationale dialog in loadTask.
        co_return state == ContactsPermission::granted || state == ContactsPermission::limited;
    } catch (...) {
        co_return false;
    }
}

// One tappable contact line. It keeps no selection of its own: a tap calls back into the page,
// whose toggle rebuilds the list with fresh rows in the new state.
class ContactRow : public QWidget {
public:
    // The match pointer is read only while the labels are made and is not kept, so it may point
    // into the page's hash, which a later load replaces.
    ContactRow(Theme &theme, const ContactEntry &entry, const StoatUser *match, bool selected,
               std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), onTap_(std::move(onTap))
    {
        setObjectName(QStringLiteral("contactRow"));
        setProperty("phone", entry.phone);
        setCursor(Qt::PointingHandCursor);
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(16, 6, 16, 6);
        auto *box = new QCheckBox(this);
        box->setChecked(selected);
        // Clicks fall through to the row, so the box cannot flip by itself and drift from the
        // page's selection.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(box);
        auto *text = new QVBoxLayout;
        text->setSpacing(1);
        // A contact without a name shows its number here as well as in the line below.
        auto *name = plainLabel(entry.name.isEmpty() ? entry.phone : entry.name, this);
        name->setFont(theme.font(14));
        text->addWidget(name);
        QString line = entry.phone;
        if (match)
            line += QStringLiteral(" · 已注册：") + match->username();
        auto *sub = plainLabel(line, this);
        sub->setFont(theme.font(12));
        setTextColor(sub, theme.colors().onSurfaceVariant);
        text->addWidget(sub);
        h->addLayout(text, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Letting go outside the row cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            auto tap = onTap_; // the tap rebuilds the list, this row included
            tap();
        }
    }

private:
    std::function<void()> onTap_;
};

} // namespace

QUrl smsInviteUrl(const QString &phone, const QString &host)
{
    const QString text = QStringLiteral("我在用 ZUNO云栖，快来加入吧！ https://") + host;
    // As encodeURIComponent: everything but letters, digits and -_.!~*'() is escaped,
    // so a "?", "&" or "#" in the number cannot change the link.
    const QByteArray keep = "!~*'()";
    // The number keeps its plus sign for the country code, while a plus in the body would be
    // escaped. "+86 138" becomes "sms:+86%20138?body=", followed by the text with its slashes as
    // %2F.
    const QByteArray link = "sms:" + QUrl::toPercentEncoding(phone, "+" + keep) + "?body=" +
                            QUrl::toPercentEncoding(text, keep);
    // The link is already percent-encoded, and strict mode takes it as it stands instead of
    // repairing it; a malformed one would give an invalid URL.
    return QUrl::fromEncoded(link, QUrl::StrictMode);
}

InviteContactsPage::InviteContactsPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("InviteContactsPage"));
    Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 8, 12, 4);
    QToolButton *close = makeIconButton(theme, Icon::Close, 40, 22, this);
    close->setObjectName(QStringLiteral("backButton"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->popPage(this);
    });
    header->addWidget(close);
    auto *title = plainLabel(QStringLiteral("邀请通讯录好友"), this);
    title->setObjectName(QStringLiteral("inviteTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(theme.font(17, QFont::Bold));
    header->addWidget(title, 1);
    chip_ = new QPushButton(QStringLiteral("全选"), this);
    chip_->setObjectName(QStringLiteral("selectAllChip"));
    chip_->setFont(theme.font(12));
    connect(chip_, &QPushButton::clicked, this, &InviteContactsPage::selectAllTapped);
    header->addWidget(chip_);
    col->addLayout(header);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 4, 16, 4);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("contactSearch"));
    search_->setPlaceholderText(QStringLiteral("搜索"));
    search_->addAction(QIcon(iconPixmap(Icon::Search, cs.onSurfaceVariant, 16)), QLineEdit::LeadingPosition);
    // Each edit filters the contacts already loaded; nothing is read or matched again.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        searchText_ = text;
        refresh();
    });
    searchRow->addWidget(search_);
    col->addLayout(searchRow);

    auto *share = new QPushButton(QIcon(iconPixmap(Icon::Heart, cs.primary, 18)), QStringLiteral("分享 ZUNO"),
                                  this);
    share->setObjectName(QStringLiteral("shareZunoRow"));
    share->setFlat(true);
    share->setFont(theme.font(14));
    connect(share, &QPushButton::clicked, this, &InviteContactsPage::_shareZuno);
    auto *shareRow = new QHBoxLayout;
    shareRow->setContentsMargins(12, 2, 12, 2);
    shareRow->addWidget(share);
    shareRow->addStretch(1);
    col->addLayout(shareRow);

    // The order of the addWidget calls sets the indices that refresh uses: 0 loading, 1 error, 2
    // empty, 3 contacts. A page inserted between them would shift those after it.
    area_ = new QStackedWidget(this);
    area_->addWidget(loadingPage(area_, cs));
    const LoadErrorPage error = loadErrorPage(area_, cs, true);
    errorLabel_ = error.text;
    errorLabel_->setObjectName(QStringLiteral("inviteError"));
    errorLabel_->setWordWrap(true);
    error.retry->setObjectName(QStringLiteral("inviteRetry"));
    connect(error.retry, &QPushButton::clicked, this, &InviteContactsPage::_loadContacts);
    area_->addWidget(error.page);

    emptyLabel_ = plainLabel(QStringLiteral("没有找到联系人"), area_);
    emptyLabel_->setObjectName(QStringLiteral("inviteEmpty"));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    setTextColor(emptyLabel_, cs.onSurfaceVariant);
    area_->addWidget(emptyLabel_);

    auto *scroll = new QScrollArea(area_);
    scroll->setObjectName(QStringLiteral("contactList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listBox_ = new QWidget(scroll);
    new QVBoxLayout(listBox_);
    listBox_->layout()->setContentsMargins(0, 0, 0, 0);
    listBox_->layout()->setSpacing(0);
    scroll->setWidget(listBox_);
    area_->addWidget(scroll);
    col->addWidget(area_, 1);

    invite_ = new QPushButton(this);
    invite_->setObjectName(QStringLiteral("inviteButton"));
    invite_->setMinimumHeight(44);
    invite_->setFont(theme.font(15, QFont::DemiBold));
    invite_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;}")
                               .arg(cssColor(cs.primary), cssColor(cs.onPrimary)));
    connect(invite_, &QPushButton::clicked, this, &InviteContactsPage::_inviteSelected);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 16);
    bottom->addWidget(invite_);
    col->addLayout(bottom);

    // Runs last because it touches the chip, the stack, the error label and the invite button,
    // which must all exist by then. loading_ starts true, so the spinner shows at once.
    refresh();
    // Started once the page is in its window: the rationale dialog needs one.
    QMetaObject::invokeMethod(this, &InviteContactsPage::_loadContacts, Qt::QueuedConnection);
}

// The order of the tests matters: loading wins over the rest, and an error hides contacts that may
// still be held. "empty" means either no contacts or a search without hits.
QString InviteContactsPage::areaState() const
{
    if (loading_)
        return QStringLiteral("loading");
    if (error_)
        return QStringLiteral("error");
    if (_filteredContacts().isEmpty())
        return QStringLiteral("empty");
    return QStringLiteral("contacts");
}

// Keeps the order of contacts_ and matches any part of the name or number, ignoring case: "li"
// finds "Li Wei", and "138" finds numbers containing it.
QList<ContactEntry> InviteContactsPage::_filteredContacts() const
{
    if (searchText_.isEmpty())
        return contacts_;
    const QString needle = searchText_.toLower();
    QList<ContactEntry> out;
    for (const ContactEntry &c : contacts_)
        if (c.name.toLower().contains(needle) || c.phone.toLower().contains(needle))
            out.append(c);
    return out;
}

QString InviteContactsPage::chipText() const
{
    const qsizetype filtered = _filteredContacts().size();
    // Without the test for zero, an empty list and an empty selection would count as equal and the
    // chip would offer to deselect nothing.
    return filtered > 0 && selection_.size() == filtered ? QStringLiteral("取消全选") : QStringLiteral("全选");
}

void InviteContactsPage::selectAllTapped()
{
    const QList<ContactEntry> filtered = _filteredContacts();
    // Sizes only are compared, as the chip's text does.
    if (selection_.size() == filtered.size()) {
        selection_.clear();
    } else {
        // Adds only what is missing, so numbers chosen under another search stay and none is
        // stored twice. With 3 different numbers shown and 1 of them the whole selection, 2 are
        // appended.
        for (const ContactEntry &c : filtered)
            if (!selection_.contains(c.phone))
                selection_.append(c.phone);
    }
    refresh();
}

void InviteContactsPage::toggle(const QString &phone)
{
    // removeOne reports whether the number was there, so one call both tests and deselects. This
    // relies on a number being stored at most once.
    if (!selection_.removeOne(phone))
        selection_.append(phone);
    refresh();
}

void InviteContactsPage::refresh()
{
    const QString state = areaState();
    area_->setCurrentIndex(state == QLatin1String("loading") ? 0
                           : state == QLatin1String("error") ? 1
                           : state == QLatin1String("empty") ? 2
                                                             : 3);
    errorLabel_->setText(error_.value_or(QString()));
    chip_->setText(chipText());
    // Shown only with a selection; the count below covers chosen numbers that the present search
    // hides.
    invite_->setVisible(!selection_.isEmpty());
    invite_->setText(QStringLiteral("邀请 %1 位联系人").arg(selection_.size()));
    // Rows are rebuilt only when they will be seen; in the other states the old ones stay behind
    // the visible page.
    if (state == QLatin1String("contacts"))
        _buildContactList();
}

void InviteContactsPage::_buildContactList()
{
    auto *layout = static_cast<QVBoxLayout *>(listBox_->layout());
    // The layout item goes at once but the row itself later, because it may be the very row whose
    // mouse event led here.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    Theme &theme = container_.get(themeProvider);
    for (const ContactEntry &c : _filteredContacts()) {
        // Matches are keyed by the same number text as the row; a number without an entry passes
        // null and shows no registered name.
        const auto match = matches_.constFind(c.phone);
        layout->addWidget(new ContactRow(theme, c, match == matches_.cend() ? nullptr : &*match,
                                         selection_.contains(c.phone), [this, phone = c.phone] { toggle(phone); },
                                         listBox_));
    }
    // Takes up the spare height, so that a short list stays at the top.
    layout->addStretch(1);
}

// Also the retry button's handler. Showing the spinner first takes that button out of sight until
// the task has ended.
void InviteContactsPage::_loadContacts()
{
    loading_ = true;
    error_.reset();
    refresh();
    detach(loadTask(QPointer<InviteContactsPage>(this)), QStringLiteral("[invite contacts]"));
}

QCoro::Task<> InviteContactsPage::loadTask(QPointer<InviteContactsPage> self)
{
    // Taken before the first wait, while the page still exists. Later steps reach the container
    // through this reference and not through self, so the container has to outlive the task.
    ProviderContainer &c = self->container_;
    PluginRegistry &plugins = c.plugins();
    const bool granted = co_await contactsGranted(plugins);
    if (!self)
        co_return;
    // The dialog is skipped when access is already granted. Agreeing goes straight on to the read
    // without asking for the status again; declining ends on the error page, where retry starts
    // over.
    if (!granted) {
        const bool goOn = co_await showPermissionRationale(
            self, QStringLiteral("通讯录权限"),
            QStringLiteral("读取通讯录用于匹配已注册 ZUNO "
                           "的好友，并向未注册的联系人发送邀请短信。通讯录信息仅在本机处理与上传匹配，不会被存储或用于其他用途。"),
            QStringLiteral("暂不授权不影响您通过用户名等方式添加好友。"));
        if (!self)
            co_return;
        if (!goOn) {
            self->loading_ = false;
            self->error_ = kDeclined;
            self->refresh();
            co_return;
        }
    }
    // Results gather in locals, and the page is written to only after the last check of self
    // below.
    std::optional<QString> failure;
    QList<ContactEntry> entries;
    QHash<QString, StoatUser> matches;
    try {
        const QList<DeviceContact> contacts = co_await readDeviceContacts(plugins);
        QStringList phones;
        QSet<QString> seen;
        for (const DeviceContact &dc : contacts)
            for (const QString &phone : dc.phones) {
                // Blank numbers are dropped and the others keep their text unchanged. A contact
                // with two numbers becomes two rows, while a number shared by two contacts is sent
                // for matching once.
                if (phone.trimmed().isEmpty())
                    continue;
                entries.append({dc.displayName, phone});
                if (!seen.contains(phone)) {
                    seen.insert(phone);
                    phones.append(phone);
                }
            }
        // An empty address book and contacts without numbers end here too, before any matching
        // request.
        if (entries.isEmpty()) {
            failure = kUnreadable;
        } else {
            // The local shared pointer keeps the client alive through the wait, even if the
            // provider lets go of it.
            std::shared_ptr<StoatClient> client = c.get(stoatClientProvider).peek();
            const QList<StoatUser> users = co_await client->matchContacts(phones);
            // The username less its leading "u" serves as the number: "u138" is stored under
            // "138", the key that _buildContactList looks up.
            for (const StoatUser &u : users)
                if (u.username().startsWith(QLatin1Char('u')))
                    matches.insert(u.username().mid(1), u);
            // Comes before the page check, so the matched users are passed on even if the page has
            // closed.
            c.get(contactsFriendsProvider).setMatched(users);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[invite contacts]" << e.what();
        failure = kFailed;
    } catch (...) {
        failure = kFailed;
    }
    if (!self)
        co_return;
    self->loading_ = false;
    // A failure leaves earlier contacts and matches in place; success replaces both together,
    // since the rows look up one in the other.
    if (failure) {
        self->error_ = failure;
    } else {
        self->contacts_ = entries;
        self->matches_ = matches;
    }
    self->refresh();
}

void InviteContactsPage::_inviteSelected()
{
    // Stays set until inviteTask has finished, so a second tap cannot start a parallel run.
    if (inviting_)
        return;
    QList<ContactEntry> targets;
    QSet<QString> seen;
    // Walks the contacts rather than the selection, so invitations go out in list order and
    // include selected rows the search hides. A number listed under two names gets one invitation.
    for (const ContactEntry &c : contacts_)
        if (selection_.contains(c.phone) && !seen.contains(c.phone)) {
            seen.insert(c.phone);
            targets.append(c);
        }
    // Returns before the flag is set; otherwise no task would run to clear it and the button would
    // stay dead.
    if (targets.isEmpty())
        return;
    inviting_ = true;
    detach(inviteTask(QPointer<InviteContactsPage>(this), targets), QStringLiteral("[sms invite]"));
}

// Takes the targets by value because the coroutine outlives the call that built the list.
QCoro::Task<> InviteContactsPage::inviteTask(QPointer<InviteContactsPage> self, QList<ContactEntry> targets)
{
    ProviderContainer &c = self->container_;
    const QString host = c.get(instanceConfigProvider).peek().host();
    int opened = 0;
    // Links open one after another, and an exception skips only its own contact: with 3 targets
    // and 1 failure, opened ends at 2. Closing the page does not stop the loop, only the report
    // after it.
    for (const ContactEntry &t : targets) {
        try {
            co_await launchExternalUrl(c.plugins(), smsInviteUrl(t.phone, host));
            ++opened;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[sms invite]" << e.what();
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    self->inviting_ = false;
    // Only the invitations that really opened are counted.
    showSnackBar(self, QStringLiteral("已为 %1 位联系人打开短信邀请").arg(opened));
    // Clears the whole selection, contacts whose link failed included, and refresh then hides the
    // invite button.
    self->selection_.clear();
    self->refresh();
}

void InviteContactsPage::_shareZuno()
{
    const InstanceConfig config = container_.get(instanceConfigProvider).peek();
    detach(ZunoShare::show(this, ZunoShareData::application(config)), QStringLiteral("[share zuno]"));
}

} // namespace zuno

#include "moc_invite_contacts_page.cpp"

/*
 * Runs the page on which two people standing together become friends: it shows a code, follows the
 * session that comes out of it, reports this device's position and sends the user's answer. A
 * two-second poll first looks for a session and then refreshes the held one, merging the service's
 * answers into one JSON object. That object, the loaded peer and the optional fail text are the
 * shared state, and rebuild() turns them into what is on screen. The requests are coroutines that
 * can outlive the page, so after a wait they check a QPointer to it before they touch members
 * again.
 */
#include "features/friends/f2f_add_page.h"

#include "config/instance_config.h"
#include "core/widgets/app_bar.h"
#include "core/api/api_not_open_exception.h"
#include "core/api/http_error.h"
#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/compliance/permission_rationale.h"
#include "core/platform/clock.h"
#include "core/platform/geolocation_plugin.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "core/widgets/qr_code.h"
#include "state/friends_store.h"
#include "core/base/provider_container.h"
#include "state/session_providers.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace zuno {

namespace {

// In logical pixels; rebuild() multiplies it by the device pixel ratio when it paints the code.
constexpr int kQrSide = 220;
// Shared by the two refusals in getLocation(): the user declines the explanation, or the
// permission is still denied afterwards.
const QString kLocationDenied = QStringLiteral("未授予定位权限，请在系统设置中开启后重试");

const QString kStatus = QStringLiteral("status");
const QString kRole = QStringLiteral("role");
const QString kSessionId = QStringLiteral("session_id");
const QString kPeerId = QStringLiteral("peer_id");
// A local mark kept inside the session object next to the service's fields. It says that a
// position report was started, survives merges with answers that lack this key, and disappears
// when the session is reset.
const QString kLocReported = QStringLiteral("_locReported");
const QString kWaitShowerLoc = QStringLiteral("wait_shower_loc");
const QString kAwaitingConfirm = QStringLiteral("awaiting_confirm");
const QString kAccepted = QStringLiteral("accepted");

// One of the page's status icons, in a fixed colour.
class F2fIconView : public QWidget {
public:
    F2fIconView(Icon icon, QColor color, int side, QWidget *parent = nullptr)
        : QWidget(parent), icon_(icon), color_(std::move(color))
    {
        setFixedSize(side, side);
        // Mouse events pass through the icon to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintIcon(p, icon_, QRectF(rect()), color_);
    }

private:
    Icon icon_;
    QColor color_;
};

// `name` becomes the object name when given; callers pass it for labels whose text rebuild()
// changes later, and leave it out for fixed texts.
QLabel *centredLabel(const QString &text, const QFont &font, const QColor &color, const char *name = nullptr)
{
    auto *label = plainLabel(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    setTextColor(label, color);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Puts `content` into a frameless scroll area, which takes ownership of it. The area itself has no
// parent until the caller adds it to a stack.
QWidget *scrolling(QWidget *content)
{
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    area->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the content's background fill on; set earlier, it
    // would be undone.
    content->setAutoFillBackground(false);
    return area;
}

} // namespace

F2fAddPage::F2fAddPage(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("F2fAddPage"));
    setAutoFillBackground(true);
    // Creates the widgets that rebuild() writes to, so it must come before the rebuild() below and
    // before a timer can fire.
    buildUi();

    // Created but not started: onTabChanged() starts it once the code tab is opened and needs a
    // code.
    tickTimer_ = container_.clock().createTimer();
    connect(tickTimer_.get(), &ClockTimer::timeout, this, [this] { onTick(); });
    pollTimer_ = container_.clock().createTimer();
    connect(pollTimer_.get(), &ClockTimer::timeout, this,
            [this] { detach(onPoll(), QStringLiteral("[f2f] poll")); });
    // Polling begins at once, whichever tab is open, so a session is also picked up when the code
    // tab was never visited.
    pollTimer_->start(std::chrono::seconds(2));
    rebuild();
}

F2fAddPage::~F2fAddPage() = default;

int F2fAddPage::currentTab() const { return tabs_->currentIndex(); }

// Goes through the tab bar, so its currentChanged signal switches the page and calls
// onTabChanged(). Setting the index that is already current emits nothing.
void F2fAddPage::setCurrentTab(int index) { tabs_->setCurrentIndex(index); }

// Uses the same precedence as the view choice at the end of rebuild(): a fail text hides a
// session, and a session hides the tabs.
QString F2fAddPage::shownView() const
{
    if (failText_)
        return QStringLiteral("fail");
    if (session_)
        return QStringLiteral("session");
    return QStringLiteral("tabs");
}

// A missing code counts as 0 and so takes the default branch. `afterConfirm` matters only there:
// 40004 gives the distance text either way, while no code gives the "ended" text after a
// confirmation and the "check not passed" text after a position report.
QString F2fAddPage::failCodeText(std::optional<qint64> code, bool afterConfirm)
{
    switch (code.value_or(0)) {
    case 40001:
        return QStringLiteral("二维码已过期，请重新扫码");
    case 40002:
        return QStringLiteral("二维码已被使用，请对方刷新后重扫");
    case 40003:
        return QStringLiteral("定位精度不足，请到开阔区域开启定位后重试");
    case 40004:
        return QStringLiteral("双方距离超过 100 米，请面对面靠近后重试");
    case 40005:
        return QStringLiteral("双方位置时间差过大，请同时重试");
    case 40006:
        return QStringLiteral("操作被风控拦截，请稍后再试");
    case 40007:
        return QStringLiteral("确认超时，请重新发起");
    default:
        return afterConfirm ? QStringLiteral("流程已结束") : QStringLiteral("校验未通过，请重试");
    }
}

// Rethrows the stored exception to sort it by type, and returns the service's own `detail` text if
// there is one, else `fallback`. `error` must not be null, since rethrowing a null exception_ptr
// is undefined; callers test it first.
QString F2fAddPage::errorDetail(std::exception_ptr error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        qDebug().noquote() << "[f2f]" << e.message();
        if (e.kind() == HttpError::Kind::Status) {
            const QJsonDocument doc = QJsonDocument::fromJson(e.body());
            // A body that is not a JSON object yields a null value, which fails the isString()
            // test and ends in the fallback. So does a detail made of blanks only.
            const QJsonValue detail = doc.isObject() ? doc.object().value(QStringLiteral("detail")) : QJsonValue();
            if (detail.isString() && !detail.toString().trimmed().isEmpty())
                return detail.toString();
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[f2f]" << e.what();
    } catch (...) {
    }
    return fallback;
}

// ---- the flow -------------------------------------------------------------------

void F2fAddPage::onTabChanged(int index)
{
    // Index 0 is the code tab. A code already held is reused when the user comes back; if the
    // first request failed there is still none, so reopening the tab asks again.
    if (index == 0 && !qrContent_ && !creatingQr_) {
        detach(createQr(), QStringLiteral("[f2f] code"));
        // Started once and left running when the user moves to the other tab, so the code keeps
        // ageing and being refreshed there.
        if (!tickTimer_->isActive())
            tickTimer_->start(std::chrono::seconds(1));
    }
    rebuild();
}

// Fetches a code and restarts its counters, for the first display as well as for refreshes. The
// previous token id is sent along, or an empty string the first time.
QCoro::Task<> F2fAddPage::createQr()
{
    if (creatingQr_)
        co_return;
    // Set before the first wait, so a tick that arrives while the request runs returns at the
    // check above instead of asking for a second code.
    creatingQr_ = true;
    QPointer<F2fAddPage> self(this);
    std::exception_ptr failure;
    try {
        auto client = container_.get(stoatClientProvider).get();
        const F2fQrToken token = co_await client->f2fCreateToken(tokenId_.value_or(QString()));
        if (!self)
            co_return;
        qrContent_ = token.qrContent;
        tokenId_ = token.tokenId;
        // Bounded to a day before narrowing to int, so an odd answer can neither go negative nor
        // overflow: -5 becomes 0 and 90000 becomes 86400.
        secondsLeft_ = int(qBound(qint64(0), token.expiresIn, qint64(86400)));
        refreshInterval_ = int(qBound(qint64(0), token.refreshInterval, qint64(86400)));
        age_ = 0;
        qrError_.reset();
    } catch (...) {
        // Kept for after the block, so that the check for a living page comes before errorDetail()
        // and the member writes. A failed refresh leaves the old code and counters in place, and
        // the next tick tries again.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        qrError_ = errorDetail(failure, QStringLiteral("二维码生成失败，请重试"));
    // Reached after success and failure alike; left set, it would block all later requests.
    creatingQr_ = false;
    rebuild();
}

void F2fAddPage::onTick()
{
    if (session_)
        return; // the countdown stands still while a session is held
    // Seconds since the current code arrived, counted apart from the seconds it has left, because
    // the refresh interval and the expiry are separate values.
    ++age_;
    if (secondsLeft_ > 0)
        --secondsLeft_;
    // Refreshes two seconds before the interval ends, or once the code has run out. With an
    // interval of 30 the request goes out at age 28. Further ticks during the request come here
    // too and are stopped by creatingQr_.
    if (qrContent_ && (age_ >= refreshInterval_ - 2 || secondsLeft_ <= 0))
        detach(createQr(), QStringLiteral("[f2f] code"));
    rebuild();
}

// Works in one of two modes: without a session it asks whether there is one to adopt, and with one
// it asks for that session's status.
QCoro::Task<> F2fAddPage::onPoll()
{
    // A slow service must not have two polls adopt one session: a tick that
    // comes while one runs is skipped.
    if (polling_)
        co_return;
    polling_ = true;
    QPointer<F2fAddPage> self(this);
    // Fixed before the wait, as session_ can change while the request runs. The handler below also
    // needs to know which kind of request failed.
    const bool held = session_.has_value();
    try {
        auto client = container_.get(stoatClientProvider).get();
        if (!held) {
            const std::optional<QJsonObject> found = co_await client->f2fCurrentSession();
            if (!self)
                co_return;
            // A session adopted meanwhile (never twice) wins.
            if (found && !session_)
                adoptSession(*found);
        } else {
            // Copied before the wait and compared again after it, so an answer about a session
            // that was reset or replaced meanwhile is dropped.
            const QString id = session_->value(kSessionId).toString();
            const QJsonObject answer = co_await client->f2fSessionStatus(id);
            if (!self)
                co_return;
            if (session_ && session_->value(kSessionId).toString() == id)
                applySession(answer);
        }
    } catch (const ApiNotOpenException &) {
        if (!self)
            co_return;
        // Ends the flow only if this poll was about a held session. While merely looking for one,
        // the same exception is passed over and the next poll asks again.
        if (held && session_)
            setFail(QStringLiteral("会话已失效，请重新发起"));
    } catch (const std::exception &e) {
        // Other errors stay off the screen; the state is unchanged and the next poll in two
        // seconds tries again.
        qDebug().noquote() << "[f2f] poll failed:" << e.what();
    }
    // The early returns after a wait skip this only when the page is gone, so a living page gets
    // its flag back.
    if (self)
        polling_ = false;
}

// Takes over a session found by the poll and clears an old fail text, so the session view comes
// up. If this side showed the code and its position is already awaited, the report starts here
// without waiting for another poll.
void F2fAddPage::adoptSession(const QJsonObject &session)
{
    session_ = session;
    failText_.reset();
    rebuild();
    detach(loadPeer(session), QStringLiteral("[f2f] peer"));
    if (session.value(kRole).toString() == QLatin1String("shower") && session.value(kStatus).toString() == kWaitShowerLoc) {
        // Marked before the report starts. Finding a position can take longer than the two seconds
        // between polls, and applySession() would otherwise start a second report for the same
        // status.
        session_->insert(kLocReported, true);
        detach(reportMyPosition(session.value(kSessionId).toString()), QStringLiteral("[f2f] position"));
    }
}

// Overwrites the fields the answer carries and keeps the rest. A session with status
// wait_shower_loc and the local report mark, merged with a status of awaiting_confirm, has the new
// status and still has the mark.
void F2fAddPage::mergeIntoSession(const QJsonObject &answer)
{
    QJsonObject merged = session_.value_or(QJsonObject());
    for (auto it = answer.begin(); it != answer.end(); ++it)
        merged.insert(it.key(), it.value());
    session_ = merged;
}

// Empty when no session is held, so callers can compare it without testing session_ first.
QString F2fAddPage::heldStatus() const { return session_ ? session_->value(kStatus).toString() : QString(); }

// Compares the answer's status with the held one before merging, because the merge overwrites the
// old status. That comparison is what lets a change start its follow-up work once and not on each
// poll.
void F2fAddPage::applySession(const QJsonObject &answer)
{
    detach(loadPeer(answer), QStringLiteral("[f2f] peer"));
    const QString status = answer.value(kStatus).toString();
    // Covers a session adopted without a report having been started. A held status equal to
    // wait_shower_loc also proves that session_ has a value, which makes the access after it
    // valid.
    if (status == kWaitShowerLoc && answer.value(kRole).toString() == QLatin1String("shower")
        && heldStatus() == kWaitShowerLoc && !session_->value(kLocReported).toBool()) {
        mergeIntoSession(answer);
        session_->insert(kLocReported, true);
        rebuild();
        detach(reportMyPosition(answer.value(kSessionId).toString()), QStringLiteral("[f2f] position"));
        return;
    }
    // Only the change to accepted starts the friendship step. If confirm() has merged that status
    // already, this poll merely refreshes the fields.
    if (status == kAccepted && heldStatus() != kAccepted) {
        mergeIntoSession(answer);
        rebuild();
        detach(establishFriendship(), QStringLiteral("[f2f] friendship"));
        return;
    }
    mergeIntoSession(answer);
    rebuild();
}

// Takes the map by value, so the coroutine owns its copy and does not depend on the caller's
// object during the wait.
QCoro::Task<> F2fAddPage::loadPeer(QJsonObject map)
{
    const QJsonValue peerId = map.value(kPeerId);
    // Called for each status answer, so a peer that is already loaded must be skipped or it would
    // be fetched again every two seconds.
    if (!peerId.isString() || peerId.toString().isEmpty() || (peer_ && peer_->id() == peerId.toString()))
        co_return;
    QPointer<F2fAddPage> self(this);
    try {
        auto client = container_.get(stoatClientProvider).get();
        StoatUser user = co_await client->fetchUser(peerId.toString());
        if (!self)
            co_return;
        peer_ = std::move(user);
        rebuild();
    } catch (const std::exception &e) {
        // peer_ stays as it was and the page goes on without name and picture; the next status
        // answer that names the peer tries again.
        qDebug().noquote() << "[f2f] peer not loaded:" << e.what();
    }
}

// Goes through permission, location service and position in that order. It returns a fix, or
// nullopt after putting the reason on the page, so the caller need not report a missing fix. If
// the page is gone, nothing is shown.
QCoro::Task<std::optional<F2fAddPage::Fix>> F2fAddPage::getLocation()
{
    QPointer<F2fAddPage> self(this);
    try {
        auto geo = container_.plugins().find<GeolocationPlugin>();
        // Caught by the handler at the end of this method, so a missing plugin ends in the same
        // text as a failed position request.
        if (!geo)
            throw LocationError("no geolocation service");
        LocationPermission permission = co_await geo->checkPermission();
        if (!self)
            co_return std::nullopt;
        // The app explains the need for a position before the system is asked. Declining here ends
        // the attempt without a permission request.
        if (permission == LocationPermission::Denied) {
            const bool goOn = co_await showPermissionRationale(
                this, QStringLiteral("定位权限"),
                QStringLiteral("面对面加好友需要获取您的实时位置，用于验证双方是否在同一地理范围内（不超过 100 "
                               "米）。位置信息仅用于本次加好友校验，不会存储或用于其他用途。"),
                QStringLiteral("暂不授权不影响您通过用户名、二维码等其他方式添加好友。"));
            if (!self)
                co_return std::nullopt;
            if (!goOn) {
                setFail(kLocationDenied);
                co_return std::nullopt;
            }
            permission = co_await geo->requestPermission();
            if (!self)
                co_return std::nullopt;
        }
        // Looks at the result of the request just made. A permission that was not denied at the
        // first check skips the block above and passes here as well.
        if (permission == LocationPermission::Denied) {
            setFail(kLocationDenied);
            co_return std::nullopt;
        }
        const bool serviceOn = co_await geo->isLocationServiceEnabled();
        if (!self)
            co_return std::nullopt;
        if (!serviceOn) {
            setFail(QStringLiteral("定位服务未开启，请在系统设置中打开"));
            co_return std::nullopt;
        }
        const GeoPosition position = co_await geo->getCurrentPosition(std::chrono::seconds(20));
        if (!self)
            co_return std::nullopt;
        // Filled by position: accuracy, time, latitude, longitude. Three of these are plain
        // measurements that could be swapped unnoticed, so keep the order in step with Fix. The
        // time is the app clock's reading when the position arrived.
        co_return Fix{position.accuracyMeters, container_.clock().nowMs(), position.latitude, position.longitude};
    } catch (const std::exception &e) {
        qDebug().noquote() << "[f2f] no position:" << e.what();
    }
    if (self)
        setFail(QStringLiteral("定位失败，请移至开阔区域后重试"));
    co_return std::nullopt;
}

// Obtains a position and sends it for `sessionId`, then shows the status that comes back without
// waiting for the next poll.
QCoro::Task<> F2fAddPage::reportMyPosition(QString sessionId)
{
    QPointer<F2fAddPage> self(this);
    const std::optional<Fix> fix = co_await getLocation();
    // Without a fix, getLocation() has already set the fail text, so there is nothing to add.
    if (!self || !fix)
        co_return;
    std::exception_ptr failure;
    try {
        auto client = container_.get(stoatClientProvider).get();
        const F2fPositionResult result =
            co_await client->f2fReportPosition(sessionId, fix->latitude, fix->longitude, fix->accuracy, fix->atMs);
        if (!self)
            co_return;
        // The user may have restarted while the position was being found, in which case there is
        // no session left to write the status to.
        if (session_) {
            if (result.status == QLatin1String("failed")) {
                session_->insert(kStatus, QStringLiteral("failed"));
                // Set directly instead of through setFail(), as the rebuild() below shows it
                // together with the new status.
                failText_ = failCodeText(result.failCode, false);
            } else {
                session_->insert(kStatus, result.status);
            }
        }
        rebuild();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        setFail(errorDetail(failure, QStringLiteral("位置上报失败，请重试")));
}

// Sends the user's yes or no for the held session. Acceptance starts the friendship step, a
// rejection or failed end sets the fail text, and another status is merged and shown as it is.
QCoro::Task<> F2fAddPage::confirm(bool accept)
{
    // A second click during the request is dropped, and so is one that comes without a session.
    if (confirming_ || !session_)
        co_return;
    confirming_ = true;
    // Redraws before the wait, so both buttons are disabled and the accept button says that it is
    // submitting.
    rebuild();
    QPointer<F2fAddPage> self(this);
    std::exception_ptr failure;
    try {
        auto client = container_.get(stoatClientProvider).get();
        const QJsonObject answer = co_await client->f2fConfirm(accept, session_->value(kSessionId).toString());
        if (!self)
            co_return;
        const QString status = answer.value(kStatus).toString();
        // Read before the merge replaces the status. If a poll saw the acceptance while this
        // request ran, the friendship step has already been started there.
        const bool wasAccepted = heldStatus() == kAccepted;
        mergeIntoSession(answer);
        if (status == kAccepted) {
            if (!wasAccepted)
                detach(establishFriendship(), QStringLiteral("[f2f] friendship"));
        } else if (status == QLatin1String("rejected")) {
            failText_ = QStringLiteral("对方拒绝了本次添加");
        } else if (status == QLatin1String("failed") || status == QLatin1String("expired")) {
            const QJsonValue code = answer.value(QStringLiteral("fail_code"));
            // Only a JSON number counts as a code. 40007 gives the timeout text; a missing code or
            // one sent as a string becomes nullopt and gives the general "ended" text.
            failText_ = failCodeText(code.isDouble() ? std::optional<qint64>(qint64(code.toDouble())) : std::nullopt,
                                     true);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        failText_ = errorDetail(failure, QStringLiteral("确认失败，请重试"));
    // Cleared on success and on failure, and before rebuild(), which reads it to enable the
    // buttons again.
    confirming_ = false;
    rebuild();
}

// Finishes an accepted session: accepts the peer in the friends store, shows the success view and
// a snack bar, then closes the page.
QCoro::Task<> F2fAddPage::establishFriendship()
{
    const QString sessionId = session_ ? session_->value(kSessionId).toString() : QString();
    // confirm() and the poll can both bring the acceptance; the remembered id makes the second
    // call for the same session stop here. An empty id is not treated as done.
    if (establishedFor_ == sessionId && !sessionId.isEmpty())
        co_return;
    // Set before the wait below, so that a call arriving during it already finds the id.
    establishedFor_ = sessionId;
    QPointer<F2fAddPage> self(this);
    const QJsonValue peerId = session_ ? session_->value(kPeerId) : QJsonValue();
    if (peerId.isString() && !peerId.toString().isEmpty()) {
        // Its result is not looked at: the service already made the pair.
        const bool ok = co_await container_.get(friendsProvider).accept(peerId.toString());
        if (!ok)
            qDebug() << "[f2f] friend request not accepted on the chat server";
    }
    if (!self)
        co_return;
    if (session_)
        session_->insert(kStatus, kAccepted);
    rebuild();
    showSnackBar(this, QStringLiteral("已互加好友"), std::chrono::seconds(2));
    // Leaves the success view up for 1.2 seconds before the page goes.
    container_.clock().singleShot(std::chrono::milliseconds(1200), this, [this] { closePage(); });
}

// Returns to the tabs by clearing what ranks above them. The code and its countdown are kept and
// go on from where they stood, and the next poll looks for a session again.
void F2fAddPage::resetSession()
{
    session_.reset();
    peer_.reset();
    failText_.reset();
    rebuild();
}

// The text covers the session view until resetSession() or a newly adopted session clears it; the
// session itself stays held.
void F2fAddPage::setFail(const QString &text)
{
    failText_ = text;
    rebuild();
}

void F2fAddPage::closePage()
{
    // Does nothing when the page is not inside a Navigator.
    if (auto *nav = Navigator::of(this))
        nav->popPage(this);
}

// ---- the screen -----------------------------------------------------------------

void F2fAddPage::buildUi()
{
    const Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppBar(container_.get(themeProvider), this, QStringLiteral("面对面加好友"), QStringLiteral("f2fTitle")));

    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("f2fTabs"));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(false);
    tabs_->addTab(QStringLiteral("我的二维码"));
    tabs_->addTab(QStringLiteral("扫一扫"));
    // Chosen before currentChanged is connected below, so opening the page on the scan tab does
    // not run onTabChanged().
    tabs_->setCurrentIndex(1);
    tabs_->setFont(theme.font(14, QFont::Medium));
    tabs_->setCursor(Qt::PointingHandCursor);
    col->addWidget(tabs_);

    body_ = new QStackedWidget(this);
    tabsView_ = new QWidget;
    auto *tabsCol = new QVBoxLayout(tabsView_);
    tabsCol->setContentsMargins(0, 0, 0, 0);
    // Pages go in the same order as the tabs, because the tab index is used directly as the page
    // index.
    tabPages_ = new QStackedWidget;
    tabPages_->addWidget(buildQrTab());
    tabPages_->addWidget(buildScanUnsupported());
    // Must match the tab selected above, as the signal that keeps the two together is not
    // connected yet.
    tabPages_->setCurrentIndex(1);
    tabsCol->addWidget(tabPages_);
    sessionView_ = buildSessionView();
    failView_ = buildFailView();
    body_->addWidget(tabsView_);
    body_->addWidget(sessionView_);
    body_->addWidget(failView_);
    col->addWidget(body_, 1);

    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        tabPages_->setCurrentIndex(index);
        onTabChanged(index);
    });
    Q_UNUSED(cs);
}

// The card holds the code picture and a waiting box, and rebuild() shows one of them at a time.
QWidget *F2fAddPage::buildQrTab()
{
    const Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(14);
    col->addWidget(centredLabel(QStringLiteral("请好友扫描此码面对面添加"), theme.font(15, QFont::Medium), cs.onSurface));

    qrCard_ = new QWidget;
    qrCard_->setObjectName(QStringLiteral("f2fQrCard"));
    qrCard_->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the white background and the round corners do not
    // spread to its children. The white is fixed and does not follow the theme.
    qrCard_->setStyleSheet(QStringLiteral("#f2fQrCard { background: white; border-radius: 16px; }"));
    auto *cardCol = new QVBoxLayout(qrCard_);
    cardCol->setContentsMargins(16, 16, 16, 16);
    qrImage_ = new QLabel;
    qrImage_->setObjectName(QStringLiteral("f2fQrImage"));
    qrImage_->setFixedSize(kQrSide, kQrSide);
    cardCol->addWidget(qrImage_, 0, Qt::AlignCenter);
    qrWaiting_ = new QWidget;
    // The same size as the picture, so the card does not jump when one takes the other's place.
    qrWaiting_->setFixedSize(kQrSide, kQrSide);
    auto *waitCol = new QVBoxLayout(qrWaiting_);
    waitCol->addStretch(1);
    auto *spinner = new ProgressSpinner(28);
    spinner->setColor(cs.primary);
    waitCol->addWidget(spinner, 0, Qt::AlignCenter);
    qrWaitingText_ = centredLabel(QString(), theme.font(13), QColor(0x66, 0x66, 0x66), "f2fQrWaitingText");
    waitCol->addWidget(qrWaitingText_);
    waitCol->addStretch(1);
    cardCol->addWidget(qrWaiting_, 0, Qt::AlignCenter);
    col->addWidget(qrCard_, 0, Qt::AlignHCenter);

    qrBar_ = new QProgressBar;
    qrBar_->setObjectName(QStringLiteral("f2fQrBar"));
    qrBar_->setFixedSize(kQrSide, 4);
    // In thousandths, which lets the bar move in finer steps than whole percent.
    qrBar_->setRange(0, 1000);
    qrBar_->setTextVisible(false);
    col->addWidget(qrBar_, 0, Qt::AlignHCenter);
    qrCountdown_ = centredLabel(QString(), theme.font(12), cs.onSurfaceVariant, "f2fQrCountdown");
    col->addWidget(qrCountdown_);

    auto *note = new QWidget;
    auto *noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(12, 8, 12, 8);
    noteRow->addWidget(new F2fIconView(Icon::Shield, cs.primary, 18), 0, Qt::AlignTop);
    auto *noteText = plainLabel(QStringLiteral("仅限 100 米内面对面添加：双方定位校验通过后才可确认，截图转发无效"));
    noteText->setWordWrap(true);
    noteText->setFont(theme.font(12));
    setTextColor(noteText, cs.onSurfaceVariant);
    noteRow->addWidget(noteText, 1);
    col->addWidget(note);
    col->addStretch(1);
    return scrolling(content);
}

QWidget *F2fAddPage::buildScanUnsupported()
{
    const Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(12);
    // One part of the spare height goes above and two parts below: with 300 pixels to spare, the
    // content starts 100 pixels lower and 200 stay free beneath it.
    col->addStretch(1);
    col->addWidget(new F2fIconView(Icon::QrScanner, cs.onSurfaceVariant, 64), 0, Qt::AlignHCenter);
    col->addWidget(centredLabel(QStringLiteral("扫码功能仅在手机端可用"), theme.font(16, QFont::Medium), cs.onSurface));
    col->addWidget(centredLabel(QStringLiteral("电脑端可出示二维码，由好友手机扫码添加"), theme.font(13),
                                cs.onSurfaceVariant));
    col->addStretch(2);
    return page;
}

// Builds the peer's box and a stack with one page per stage. rebuild() picks those pages by
// number, so the order in which they are added must stay as it is.
QWidget *F2fAddPage::buildSessionView()
{
    const Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("f2fSessionView"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 32, 24, 24);
    col->setSpacing(12);
    col->addStretch(1);

    peerBox_ = new QWidget;
    auto *peerCol = new QVBoxLayout(peerBox_);
    peerCol->setContentsMargins(0, 0, 0, 0);
    // Starts without a user; rebuild() fills it in once loadPeer() has finished and hides the
    // whole box until then.
    peerAvatar_ = new UserAvatar(container_, QString(), QString(), std::nullopt, 36);
    peerAvatar_->setObjectName(QStringLiteral("f2fPeerAvatar"));
    peerCol->addWidget(peerAvatar_, 0, Qt::AlignHCenter);
    peerName_ = centredLabel(QString(), theme.font(16, QFont::Bold), cs.onSurface, "f2fPeerName");
    peerCol->addWidget(peerName_);
    col->addWidget(peerBox_);

    statusStack_ = new QStackedWidget;
    statusStack_->setObjectName(QStringLiteral("f2fStatusStack"));
    // 0: waiting for positions.
    auto *wait = new QWidget;
    auto *waitCol = new QVBoxLayout(wait);
    auto *spinner = new ProgressSpinner(28);
    spinner->setColor(cs.primary);
    waitCol->addWidget(spinner, 0, Qt::AlignHCenter);
    waitText_ = centredLabel(QString(), theme.font(14), cs.onSurfaceVariant, "f2fWaitText");
    waitCol->addWidget(waitText_);
    statusStack_->addWidget(wait);
    // 1: both may confirm.
    auto *awaiting = new QWidget;
    auto *awaitCol = new QVBoxLayout(awaiting);
    awaitCol->addWidget(new F2fIconView(Icon::LocationPin, cs.primary, 40), 0, Qt::AlignHCenter);
    awaitCol->addWidget(centredLabel(QStringLiteral("距离校验通过"), theme.font(16, QFont::Medium), cs.onSurface));
    confirmFlags_ = centredLabel(QString(), theme.font(13), cs.onSurfaceVariant, "f2fConfirmFlags");
    awaitCol->addWidget(confirmFlags_);
    auto *buttons = new QHBoxLayout;
    rejectButton_ = new QPushButton(QStringLiteral("拒绝"));
    rejectButton_->setObjectName(QStringLiteral("f2fReject"));
    acceptButton_ = new QPushButton(QStringLiteral("确认添加"));
    acceptButton_->setObjectName(QStringLiteral("f2fAccept"));
    acceptButton_->setDefault(true);
    for (auto *b : {rejectButton_, acceptButton_}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(36);
        buttons->addWidget(b);
    }
    awaitCol->addLayout(buttons);
    // confirm() is a coroutine, so the click handler starts it detached and returns to the event
    // loop at once.
    connect(rejectButton_, &QPushButton::clicked, this, [this] { detach(confirm(false), QStringLiteral("[f2f] confirm")); });
    connect(acceptButton_, &QPushButton::clicked, this, [this] { detach(confirm(true), QStringLiteral("[f2f] confirm")); });
    statusStack_->addWidget(awaiting);
    // 2: friends now.
    auto *done = new QWidget;
    auto *doneCol = new QVBoxLayout(done);
    doneCol->addWidget(new F2fIconView(Icon::CheckCircleFilled, QColor(0x2E, 0xB8, 0x5C), 48), 0, Qt::AlignHCenter);
    doneCol->addWidget(centredLabel(QStringLiteral("已互加好友"), theme.font(16, QFont::Medium), cs.onSurface));
    statusStack_->addWidget(done);
    // 3: anything else.
    auto *ended = new QWidget;
    auto *endedCol = new QVBoxLayout(ended);
    endedCol->addWidget(new F2fIconView(Icon::Error, cs.error, 48), 0, Qt::AlignHCenter);
    endedCol->addWidget(centredLabel(QStringLiteral("流程已结束"), theme.font(16, QFont::Medium), cs.onSurface));
    statusStack_->addWidget(ended);
    col->addWidget(statusStack_);
    col->addStretch(2);
    return scrolling(content);
}

// Offers two ways out of a failure: closing the page, or dropping the session and going back to
// the tabs. rebuild() fills in the text.
QWidget *F2fAddPage::buildFailView()
{
    const Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("f2fFailView"));
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(14);
    col->addStretch(1);
    col->addWidget(new F2fIconView(Icon::Error, cs.error, 56), 0, Qt::AlignHCenter);
    failLabel_ = centredLabel(QString(), theme.font(15), cs.onSurface, "f2fFailText");
    col->addWidget(failLabel_);
    auto *buttons = new QHBoxLayout;
    auto *close = new QPushButton(QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("f2fClose"));
    auto *again = new QPushButton(QStringLiteral("重新发起"));
    again->setObjectName(QStringLiteral("f2fRestart"));
    for (auto *b : {close, again}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(36);
        buttons->addWidget(b);
    }
    connect(close, &QPushButton::clicked, this, [this] { closePage(); });
    connect(again, &QPushButton::clicked, this, [this] { resetSession(); });
    col->addLayout(buttons);
    col->addStretch(2);
    return page;
}

// Brings the widgets in line with the state. It changes no flow state, only remembers which code
// it painted, so it can be called after any change once buildUi() has run.
void F2fAddPage::rebuild()
{
    // Code tab.
    if (qrContent_) {
        // The tick calls this every second while no session is held; the comparison saves painting
        // the same code again.
        if (paintedQr_ != *qrContent_) {
            paintedQr_ = *qrContent_;
            const qreal dpr = devicePixelRatioF();
            // Painted in device pixels and then tagged with the ratio, so it stays sharp at its
            // logical size: at a ratio of 1.5 the picture has 330 pixels a side and is shown as
            // 220.
            QImage image = paintQrCode(paintedQr_, int(kQrSide * dpr));
            image.setDevicePixelRatio(dpr);
            qrImage_->setPixmap(QPixmap::fromImage(image));
        }
        qrImage_->show();
        qrWaiting_->hide();
        // The bar covers the last 30 seconds: 45 seconds left still shows it full, 15 gives 500 of
        // 1000, and 0 empties it.
        qrBar_->setValue(int(qBound(0.0, secondsLeft_ / 30.0, 1.0) * 1000));
        qrCountdown_->setText(QString::number(secondsLeft_) + QStringLiteral(" 秒后自动刷新（一次性码，防截图转发）"));
    } else {
        qrImage_->hide();
        qrWaiting_->show();
        // An error from createQr() is visible only here, while no code is held; otherwise the text
        // says that one is being made.
        qrWaitingText_->setText(qrError_.value_or(QStringLiteral("正在生成…")));
        qrBar_->setValue(0);
        qrCountdown_->clear();
    }

    // Session view.
    if (session_) {
        if (peer_) {
            peerBox_->show();
            peerAvatar_->setUser(peer_->id(), peer_->username(), peer_->avatarId());
            peerName_->setText(peer_->username());
        } else {
            peerBox_->hide();
        }
        const QString status = heldStatus();
        const bool shower = session_->value(kRole).toString() == QLatin1String("shower");
        if (status == kWaitShowerLoc) {
            statusStack_->setCurrentIndex(0);
            waitText_->setText(shower ? QStringLiteral("已发现扫码方，正在校验双方位置…")
                                      : QStringLiteral("已上报位置，等待对方完成位置校验…"));
        } else if (status == kAwaitingConfirm) {
            statusStack_->setCurrentIndex(1);
            // The service names the two flags by role, so this side's role decides which is
            // "mine": for the shower it is shower_confirmed, for the scanner the other one. A flag
            // missing from the session reads as not confirmed.
            const bool mine = session_->value(shower ? QStringLiteral("shower_confirmed")
                                                     : QStringLiteral("scanner_confirmed"))
                                  .toBool();
            const bool theirs = session_->value(shower ? QStringLiteral("scanner_confirmed")
                                                       : QStringLiteral("shower_confirmed"))
                                    .toBool();
            const auto yesNo = [](bool b) { return b ? QStringLiteral("是") : QStringLiteral("否"); };
            confirmFlags_->setText(QStringLiteral("我已确认：") + yesNo(mine) + QStringLiteral("　对方已确认：")
                                   + yesNo(theirs));
            rejectButton_->setEnabled(!confirming_);
            acceptButton_->setText(confirming_ ? QStringLiteral("提交中…") : QStringLiteral("确认添加"));
            // Stays disabled once this side has confirmed, while the reject button comes back
            // after the request, so the user can still decline as long as the other side has not
            // answered.
            acceptButton_->setEnabled(!confirming_ && !mine);
        } else if (status == kAccepted) {
            statusStack_->setCurrentIndex(2);
        } else {
            // Takes in statuses without a page of their own, such as failed or expired, and also a
            // missing one.
            statusStack_->setCurrentIndex(3);
        }
    }

    if (failText_)
        failLabel_->setText(*failText_);

    // The fail text comes first because the session is still held after most failures and would
    // otherwise cover the reason.
    QWidget *view = failText_ ? failView_ : session_ ? sessionView_ : tabsView_;
    if (body_->currentWidget() != view)
        body_->setCurrentWidget(view);
}

} // namespace zuno

#include "moc_f2f_add_page.cpp"

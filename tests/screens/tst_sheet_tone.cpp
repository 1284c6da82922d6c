// Every sheet draws one background: the sheet host's translucent panel (the
// member drawer its own colour) with the children's own content over it: rows'
// texts, icons, dividers and buttons, never a block of another tone such as a
// scroll area's window-coloured fill. Each sheet is opened in the demo world
// and the window's pixels are read against the panel drawn without its children.
#include "core/async/task_util.h"
#include "core/sharing/social_share_sheet.h"
#include "core/sharing/zuno_share.h"
#include "core/sharing/zuno_share_data.h"
#include "core/widgets/emoji_picker.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/user_profile_sheet.h"
#include "features/chat/chat_page.h"
#include "features/chat/chat_view.h"
#include "features/chat/member_drawer.h"
#include "features/chat/member_moderation.h"
#include "features/chat/message_list_model.h"
#include "features/home/choice_sheet.h"
#include "features/home/profile_tab.h"
#include "features/safety/report_sheet.h"
#include "features/spaces/space_common.h"
#include "features/spaces/space_sheets.h"
#include "features/wallet/wallet_page.h"
#include "screens_fixture.h"
#include "screens_main.h"
#include "state/ready_records.h"
#include "state/ready_views.h"

#include <QAbstractItemView>
#include <QScrollArea>
#include <QToolButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// A divider drawn across the whole width is a row or two; a block is more.
constexpr int kDividerRows = 2;
constexpr int kLevels = 2;

bool sameTone(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= kLevels && std::abs(qGreen(a) - qGreen(b)) <= kLevels &&
           std::abs(qBlue(a) - qBlue(b)) <= kLevels;
}

// What `surface` paints itself, without its children.
QImage ownPaint(QWidget *surface)
{
    QImage image(surface->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    surface->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image.convertToFormat(QImage::Format_RGB32);
}

// Where only the surface's own background and thin lines may show: a column
// just inside its left edge, and one just inside the left edge of every scroll
// area's viewport in it. A scroll area's fill covers these; a row's texts,
// icons, fields and buttons start further in.
QList<QLine> probes(QWidget *surface, int top)
{
    QList<QLine> out;
    for (int x : {2, 5})
        out << QLine(x, top, x, surface->height() - 1);
    for (auto *area : surface->findChildren<QAbstractScrollArea *>()) {
        if (!area->isVisible() || !(qobject_cast<QScrollArea *>(area) || qobject_cast<QAbstractItemView *>(area)))
            continue;
        QWidget *viewport = area->viewport();
        const QRect r = QRect(viewport->mapTo(surface, QPoint(0, 0)), viewport->size()) & surface->rect();
        if (r.width() > 4 && r.bottom() >= top)
            out << QLine(r.left() + 2, std::max(r.top(), top), r.left() + 2, r.bottom());
    }
    return out;
}

// Empty when every probe of `surface` shows its own paint but for stretches
// as thin as a divider; else the tallest stretch of another tone.
QString blockOverSurface(QWidget *window, QWidget *surface, int top)
{
    const QImage shown = shownPicture(window);
    const QImage own = ownPaint(surface);
    const QPoint at = surface->mapTo(window, QPoint(0, 0));
    const QRect seen = QRect(at, surface->size()) & shown.rect();
    if (seen.height() < surface->height() / 2)
        return QStringLiteral("the surface is not shown: %1,%2 %3x%4")
            .arg(at.x()).arg(at.y()).arg(surface->width()).arg(surface->height());
    int worst = 0;
    QPoint worstEnd;
    for (const QLine &probe : probes(surface, top)) {
        int run = 0;
        for (int y = probe.y1(); y <= probe.y2() && at.y() + y <= seen.bottom(); ++y) {
            const QPoint p(probe.x1(), y);
            run = sameTone(shown.pixel(at + p), own.pixel(p)) ? 0 : run + 1;
            if (run > worst) {
                worst = run;
                worstEnd = p;
            }
        }
    }
    if (worst <= kDividerRows)
        return {};
    const QPoint middle = worstEnd - QPoint(0, worst / 2);
    return QStringLiteral("x %1, y %2 to %3 is not the sheet's own background: %4 where it is %5")
        .arg(worstEnd.x())
        .arg(worstEnd.y() - worst + 1)
        .arg(worstEnd.y())
        .arg(QColor(shown.pixel(at + middle)).name(), QColor(own.pixel(middle)).name());
}

IosSheet *openSheet(ScreensFixture &f)
{
    IosSheet *newest = nullptr;
    waitUntil([&] {
        for (IosSheet *s : f.window->findChildren<IosSheet *>())
            if (!s->isClosed() && s->isVisible())
                newest = s;
        return newest != nullptr;
    }, kScreenWait);
    return newest;
}

StoatServer demoSpace(ScreensFixture &f)
{
    return *spaces::latestSpace(f.c(), f.space(QStringLiteral("ZUNO 社区")));
}

// The phone's chat page on "综合", loaded.
ChatPage *chatPage(ScreensFixture &f)
{
    f.c().get(selectedServerIdProvider).set(f.space(QStringLiteral("ZUNO 社区")));
    const QString general = f.channel(QStringLiteral("综合"));
    auto *page = new ChatPage(f.c(), *f.c().get(channelsProvider).get().find(general), false);
    f.show(page);
    if (!waitUntil([&] { return !page->chatView()->loading(); }, kScreenWait))
        return nullptr;
    return page;
}

// The member drawer of the phone's chat page, its members loaded.
MemberDrawer *memberDrawer(ScreensFixture &f, ChatPage *chat)
{
    if (!chat || !chat->membersButton())
        return nullptr;
    QTest::mouseClick(chat->membersButton(), Qt::LeftButton);
    const QString space = f.space(QStringLiteral("ZUNO 社区"));
    if (!waitUntil([&] {
            return chat->memberDrawer() &&
                   f.c().get(membersProvider).get().contains(memberKey(space, f.user(QStringLiteral("小博"))));
        }, kScreenWait))
        return nullptr;
    return chat->memberDrawer();
}

// Opens the sheet `name` in the signed-in demo world; the surface whose
// background is read, or null when it did not open.
QWidget *open(ScreensFixture &f, const QString &name, std::vector<std::shared_ptr<Followed>> &tasks)
{
    auto *page = new QWidget;
    f.show(page);
    const auto sheet = [&]() -> QWidget * {
        IosSheet *s = openSheet(f);
        return s ? s->panel() : nullptr;
    };
    if (name == u"share") {
        tasks.push_back(follow(ZunoShare::show(
            page, ZunoShareData::invitation(QStringLiteral("ZUNO 社区"), QStringLiteral("https://zuno.test/invite/zUn0Demo")))));
        return sheet();
    }
    if (name == u"space menu") {
        SpaceSheets::showServerMenu(page, f.c(), demoSpace(f));
        return sheet();
    }
    if (name == u"space public id") {
        SpaceSheets::showSpacePublicIdSheet(page, demoSpace(f));
        return sheet();
    }
    if (name == u"space notifications") {
        SpaceSheets::showServerNotifySheet(page, f.c(), demoSpace(f));
        return sheet();
    }
    if (name == u"create channel") {
        SpaceSheets::createChannelSheet(page, f.c(), demoSpace(f));
        return sheet();
    }
    if (name == u"roles") {
        SpaceSheets::showRoleManagementSheet(page, f.c(), demoSpace(f));
        return sheet();
    }
    if (name == u"invites") {
        SpaceSheets::showInviteManageSheet(page, f.c(), demoSpace(f));
        return sheet();
    }
    if (name == u"bans") {
        SpaceSheets::showBanListSheet(page, f.c(), demoSpace(f));
        return sheet();
    }
    if (name == u"choices") {
        QList<ChoiceRow> rows;
        rows << ChoiceRow{QStringLiteral("light"), QStringLiteral("浅色"), {}, std::nullopt, std::nullopt, false}
             << ChoiceRow{QStringLiteral("dark"), QStringLiteral("深色"), QStringLiteral("夜间更柔和"), std::nullopt,
                          std::nullopt, true};
        tasks.push_back(follow(showChoiceSheet(page, f.c().get(themeProvider), QStringLiteral("外观"), {}, rows)));
        return sheet();
    }
    if (name == u"emoji") {
        tasks.push_back(follow(showEmojiPicker(page)));
        return sheet();
    }
    if (name == u"profile") {
        tasks.push_back(follow(showUserProfileSheet(page, f.c(), f.user(QStringLiteral("Alice")))));
        return sheet();
    }
    if (name == u"report") {
        const QString general = f.channel(QStringLiteral("综合"));
        const QString message = f.state().channelMessages(general).last().value(QStringLiteral("_id")).toString();
        tasks.push_back(follow(showReportSheet(page, QStringLiteral("周末一起开黑吧"), message, QStringLiteral("message"))));
        return sheet();
    }
    if (name == u"recharge" || name == u"withdraw") {
        auto *wallet = new WalletPage(f.c());
        f.show(wallet);
        f.settle();
        tasks.push_back(follow(name == u"recharge" ? wallet->_showRechargeSheet(wallet)
                                                   : wallet->_showWithdrawSheet(wallet, WalletBalance{})));
        return sheet();
    }
    if (name == u"edit profile") {
        auto *tab = new ProfileTab(f.c());
        f.show(tab);
        f.settle();
        tasks.push_back(follow(tab->_showEditProfileSheet()));
        return sheet();
    }
    ChatPage *chat = chatPage(f);
    if (!chat)
        return nullptr;
    if (name == u"pinned") {
        tasks.push_back(follow(chat->_showPinnedSheet()));
        return sheet();
    }
    if (name == u"forward") {
        const QString general = f.channel(QStringLiteral("综合"));
        const QString id = f.state().channelMessages(general).last().value(QStringLiteral("_id")).toString();
        const StoatMessage *m = chat->chatView()->messages().find(id);
        if (!m)
            return nullptr;
        tasks.push_back(follow(chat->chatView()->showForwardPicker(*m)));
        return sheet();
    }
    MemberDrawer *drawer = memberDrawer(f, chat);
    if (name == u"member drawer")
        return drawer;
    if (name == u"moderation" && drawer) {
        const StoatServer server = demoSpace(f);
        const StoatUser bob = *f.c().get(usersProvider).get().find(f.user(QStringLiteral("小博")));
        tasks.push_back(follow(showMemberManageSheet(drawer, f.c(), server, bob)));
        return sheet();
    }
    return nullptr;
}

} // namespace

class TestSheetTone : public QObject {
    Q_OBJECT

private slots:
    void oneBackground_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("dark");
        for (const char *sheet : {"share", "space menu", "space public id", "space notifications", "create channel",
                                  "roles", "invites", "bans", "choices", "emoji", "profile", "report", "recharge",
                                  "withdraw", "edit profile", "pinned", "forward", "member drawer", "moderation"})
            QTest::newRow(sheet) << QString::fromUtf8(sheet) << true;
        // The light theme's window colour differs from its sheets' too.
        QTest::newRow("share light") << QStringLiteral("share") << false;
        QTest::newRow("space menu light") << QStringLiteral("space menu") << false;
    }

    void oneBackground()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, dark);
        ScreensFixture f(kPhoneSize, dark);
        QVERIFY(f.signIn());
        std::vector<std::shared_ptr<Followed>> tasks;
        QWidget *surface = open(f, sheet, tasks);
        QVERIFY(surface);
        f.settle();
        // Below the handle's strip and the panel's rounded corners.
        const int top = qobject_cast<MemberDrawer *>(surface) ? 0 : 20;
        const QString block = blockOverSurface(f.window.get(), surface, top);
        QVERIFY2(block.isEmpty(), qPrintable(block));
    }
};

ZUNO_SCREENS_MAIN(TestSheetTone)

#include "tst_sheet_tone.moc"

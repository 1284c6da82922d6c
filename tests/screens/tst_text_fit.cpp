// Texts whole at the largest text size ("特大") and in the narrowest phone
// window: the demo's screens are drawn, then every shown widget is read for a
// text that is cut (elided, clipped by its box) and for a child that sticks
// out of its parent where nothing can scroll it into view.
#include "core/async/task_util.h"
#include "core/sharing/social_share_sheet.h"
#include "core/sharing/zuno_share.h"
#include "core/sharing/zuno_share_data.h"
#include "core/widgets/elided_text.h"
#include "core/widgets/ios_sheet.h"
#include "features/chat/chat_page.h"
#include "features/chat/chat_view.h"
#include "features/home/desktop_scaffold.h"
#include "features/home/home_page.h"
#include "features/home/profile_tab.h"
#include "screens_fixture.h"
#include "screens_main.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

using namespace zuno;
using namespace zuno::test;

namespace {

// A factor for setFontScale(), where 1.0 is the ordinary size.
constexpr double kLargest = 1.3; // "特大"

// Names a widget in a fault line by its object name, or by its class when it has none, and adds
// its text where the type is known. A plain QLabel reading "Save" becomes: QLabel "Save".
QString describe(const QWidget *w)
{
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (const auto *l = qobject_cast<const QLabel *>(w))
        name += QStringLiteral(" \"%1\"").arg(l->text());
    else if (const auto *t = qobject_cast<const ElidedText *>(w))
        name += QStringLiteral(" \"%1\"").arg(t->text());
    else if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        name += QStringLiteral(" \"%1\"").arg(b->text());
    else if (const auto *i = qobject_cast<const ShareSheetItem *>(w))
        name += QStringLiteral(" \"%1\"").arg(i->label());
    return name;
}

// May `w` reach beyond its parent along an axis because the user can scroll it there?
bool scrollable(const QWidget *w, Qt::Orientation axis)
{
    // In a scroll area the content's parent is the viewport and the viewport's parent is the area.
    // Only that content widget can qualify here; anything deeper is measured against its own
    // parent and gets no allowance.
    const QWidget *viewport = w->parentWidget();
    const auto *area = viewport ? qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget()) : nullptr;
    if (!area || area->viewport() != viewport)
        return false;
    // The range is above zero only when there is something to scroll to: content 900 high in a 600
    // high viewport gives a maximum of 300. An axis whose bar is always off counts as fixed, so
    // overflow there is reported.
    const QScrollBar *bar = axis == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
    const Qt::ScrollBarPolicy policy =
        axis == Qt::Horizontal ? area->horizontalScrollBarPolicy() : area->verticalScrollBarPolicy();
    return policy != Qt::ScrollBarAlwaysOff && bar->maximum() > 0;
}

// What is wrong with the texts and boxes shown under `root`: one line per fault.
QStringList faults(QWidget *root)
{
    // Walks the whole tree and only reads sizes, so the layout must have settled before the call.
    // An empty list means no fault; one widget can add two lines, one for its box and one for its
    // text.
    QStringList out;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren() leaves out the widget it is called on, so the root is added by hand to have
    // its own text read.
    widgets.prepend(root);
    for (QWidget *w : std::as_const(widgets)) {
        // A window's geometry is in screen coordinates and its parent does not clip it, so it is
        // not measured itself. Its children are still in the list and are read like the others.
        if (!w->isVisible() || w->isWindow())
            continue;
        if (w != root) {
            // geometry() is in the parent's coordinates, so it compares directly with the parent's
            // rect(), which starts at 0,0. In a parent 360 wide the last column is 359: a child at
            // x 300 with width 61 ends at 360 and is reported.
            const QRect g = w->geometry();
            const QRect inside = w->parentWidget()->rect();
            // Each axis is excused by itself, so a list that scrolls up and down must still fit
            // sideways.
            const bool sideways = scrollable(w, Qt::Horizontal), upDown = scrollable(w, Qt::Vertical);
            if ((!sideways && (g.left() < inside.left() || g.right() > inside.right())) ||
                (!upDown && (g.top() < inside.top() || g.bottom() > inside.bottom())))
                out << QStringLiteral("%1 sticks out of %2: %3,%4 %5x%6 in %7x%8")
                           .arg(describe(w), describe(w->parentWidget()))
                           .arg(g.x())
                           .arg(g.y())
                           .arg(g.width())
                           .arg(g.height())
                           .arg(inside.width())
                           .arg(inside.height());
        }
        QString cut;
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty()) {
            // A wrapped label takes the width it is given, so only its height can fall short:
            // three lines of 20 need 60, and a box of 40 loses the last one. Without wrapping,
            // both sides of the size hint have to fit.
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    cut = QStringLiteral("needs %1 high, has %2").arg(label->heightForWidth(label->width())).arg(label->height());
            } else if (label->sizeHint().width() > label->width() || label->sizeHint().height() > label->height()) {
                cut = QStringLiteral("needs %1x%2, has %3x%4")
                          .arg(label->sizeHint().width())
                          .arg(label->sizeHint().height())
                          .arg(label->width())
                          .arg(label->height());
            }
        } else if (auto *text = qobject_cast<ElidedText *>(w); text && !text->text().isEmpty()) {
            // Two ways to lose text: the widget shortens it by itself, or it keeps every line but
            // its box is too low for them. The shown lines are joined with "/" so that the message
            // stays on one line.
            if (text->isElided())
                cut = QStringLiteral("elided to \"%1\"").arg(text->shownLines().join(QLatin1Char('/')));
            else if (text->heightForWidth(text->width()) > text->height())
                cut = QStringLiteral("needs %1 high, has %2").arg(text->heightForWidth(text->width())).arg(text->height());
        } else if (auto *button = qobject_cast<QAbstractButton *>(w); button && !button->text().isEmpty()) {
            // Only the width is judged for a button; a height below its size hint is not reported.
            if (button->sizeHint().width() > button->width())
                cut = QStringLiteral("needs %1 wide, has %2").arg(button->sizeHint().width()).arg(button->width());
        } else if (auto *item = qobject_cast<ShareSheetItem *>(w)) {
            // This item draws its label itself, so no child label exists to measure and the item
            // is asked whether its texts were drawn whole.
            if (!item->textsWhole())
                cut = QStringLiteral("drawn as \"%1\"").arg(item->shownLabel());
        }
        if (!cut.isEmpty())
            out << QStringLiteral("%1 is cut: %2").arg(describe(w), cut);
    }
    return out;
}

// What the window shows, kept under the test artifacts for people to look at.
void keepPicture(QWidget *window, const QString &screen)
{
    // Gives each data row its own file: the row "desktop, largest" of the profile becomes
    // profile-desktop-largest.png. A test without rows has no tag, which leaves the bare name, as
    // in chat-header.png.
    QString tag = QString::fromLatin1(QTest::currentDataTag());
    tag.replace(QStringLiteral(", "), QStringLiteral("-"));
    const QString dir = artifactsDir(QStringLiteral("text-fit"));
    // save() does not create missing directories. Its result is not read, so a picture that can't
    // be written does not fail the test.
    QDir().mkpath(dir);
    shownPicture(window).save(dir + QLatin1Char('/') + screen + (tag.isEmpty() ? QString() : QLatin1Char('-') + tag) +
                              QStringLiteral(".png"));
}

// A macro and not a function, because QVERIFY2 only returns from where it is expanded and must end
// the test itself. The underscore matters: a variable called faults would hide the function in its
// own initialiser. The tests call keepPicture() before this, so a picture is there for a failing
// screen too.
#define CHECK_WHOLE(root)                                                                                              \
    do {                                                                                                               \
        const QStringList faults_ = faults(root);                                                                      \
        QVERIFY2(faults_.isEmpty(), qPrintable(faults_.join(QLatin1Char('\n'))));                                    \
    } while (0)

// The home signed in as the demo user at `size`, `scale`.
HomePage *home(ScreensFixture &f, QSize size, double scale)
{
    // The scale is set before the home is built, so its widgets are made and laid out at that size
    // from the start.
    f.setFontScale(scale);
    return f.home(size);
}

// Shared by the three data-driven tests. The column names must match the names in their QFETCH
// lines, since Qt Test looks the values up by name.
void addSizeRows()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("scale");
    QTest::newRow("desktop, largest") << kDesktopSize << kLargest;
    QTest::newRow("phone") << kPhoneSize << 1.0;
    QTest::newRow("phone, largest") << kPhoneSize << kLargest;
}

// The profile of either layout, shown.
ProfileTab *openProfile(ScreensFixture &f, QSize size, double scale)
{
    HomePage *page = home(f, size, scale);
    if (!page)
        return nullptr;
    // desktop() is null in the phone layout, so the same helper serves both sizes and picks the
    // tab in the way each layout offers.
    if (page->desktop())
        page->desktop()->onTab(DesktopScaffold::Me);
    else
        page->setTab(3);
    ProfileTab *tab = nullptr;
    // The result of the wait is not read: on a timeout the pointer stays null, and the tests
    // verify it. A tab that exists but is hidden or not yet prepared doesn't count, as its sizes
    // would say nothing yet.
    waitUntil([&] {
        for (ProfileTab *t : page->findChildren<ProfileTab *>())
            if (t->isVisible() && t->prepared())
                tab = t;
        return tab != nullptr;
    }, kScreenWait);
    f.settle();
    return tab;
}

} // namespace

// The tests with a _data slot run once for each of the three rows; chatHeader() runs once, on the
// desktop at the largest text.
class TestTextFit : public QObject {
    Q_OBJECT

private slots:
    // The two columns share the width there is; every tile, card and line whole.
    void profile_data() { addSizeRows(); }
    void profile()
    {
        QFETCH(QSize, size);
        QFETCH(double, scale);
        ScreensFixture f(size, true);
        ProfileTab *tab = openProfile(f, size, scale);
        QVERIFY(tab);
        // faults() can only report what is there, so a missing card or tile would pass unnoticed.
        // These are therefore asked for by name first.
        QVERIFY(tab->userCard() && tab->tile(QStringLiteral("在线状态")) && tab->tile(QStringLiteral("权限调用清单")));
        keepPicture(f.window.get(), QStringLiteral("profile"));
        CHECK_WHOLE(f.window.get());
    }

    // Every row of the presence sheet shows in full, without scrolling.
    void presenceSheet_data() { addSizeRows(); }
    void presenceSheet()
    {
        QFETCH(QSize, size);
        QFETCH(double, scale);
        ScreensFixture f(size, true);
        ProfileTab *tab = openProfile(f, size, scale);
        QVERIFY(tab);
        SettingsTile *presence = tab->tile(QStringLiteral("在线状态"));
        QVERIFY(presence);
        QTest::mouseClick(presence, Qt::LeftButton);
        IosSheet *sheet = nullptr;
        // Takes whichever sheet is found first, which relies on no other sheet being open in the
        // window.
        QVERIFY(waitUntil([&] { return (sheet = f.window->findChild<IosSheet *>()) != nullptr; }, kScreenWait));
        f.settle();
        keepPicture(f.window.get(), QStringLiteral("presence-sheet"));
        // Read from the sheet down, so the profile behind it, which has its own test, adds nothing
        // here.
        CHECK_WHOLE(sheet);
        for (const char *row : {"presence_Online", "presence_Idle", "presence_Busy", "presence_Invisible"}) {
            QWidget *w = sheet->findChild<QWidget *>(QString::fromLatin1(row));
            QVERIFY2(w && w->isVisible(), row);
            // The row's rectangle in the panel's coordinates; it must lie inside completely, not
            // merely overlap.
            const QRect shown(w->mapTo(sheet->panel(), QPoint(0, 0)), w->size());
            QVERIFY2(sheet->panel()->rect().contains(shown), row);
            // Three steps up from a row: the content widget, the viewport, then the scroll area.
            // The rows must stay direct children of the content, or the cast gives null and the
            // next check fails.
            auto *area = qobject_cast<QScrollArea *>(w->parentWidget()->parentWidget()->parentWidget());
            QVERIFY(area);
            // This is what proves that no scrolling is needed. faults() excuses content taller
            // than its viewport when it can scroll, and isVisible() is true for a row scrolled out
            // of sight as well.
            QVERIFY2(area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size())), row);
        }
    }

    // The share sheet's labels and status lines, whole.
    void shareSheet_data() { addSizeRows(); }
    void shareSheet()
    {
        QFETCH(QSize, size);
        QFETCH(double, scale);
        ScreensFixture f(size, true);
        f.setFontScale(scale);
        QVERIFY(f.signIn());
        auto *page = new QWidget;
        f.show(page);
        // The share call ends only with the sheet, so it is followed and not waited for; the
        // handle is kept for the rest of the test.
        auto shown = follow(ZunoShare::show(
            page, ZunoShareData::invitation(QStringLiteral("ZUNO 社区"), QStringLiteral("https://zuno.test/invite/zUn0Demo"))));
        SocialShareSheet *sheet = nullptr;
        QVERIFY(waitUntil([&] { return (sheet = f.window->findChild<SocialShareSheet *>()) != nullptr; }, kScreenWait));
        // The statuses come in after the sheet is shown. Measured earlier, the items would lack
        // their status lines and the check would miss them.
        QVERIFY(waitUntil([&] { return sheet->_statuses().has_value(); }, kScreenWait));
        f.settle();
        QCOMPARE(sheet->item(ShareAction::wechat)->status(), QStringLiteral("待接入"));
        keepPicture(f.window.get(), QStringLiteral("share-sheet"));
        // Starts from the sheet around the share content, so the content's own box is measured
        // against its parent too.
        CHECK_WHOLE(IosSheet::of(sheet));
    }

    // The desktop chat header: the name and the description clear of its divider.
    void chatHeader()
    {
        ScreensFixture f(kDesktopSize, true);
        f.setFontScale(kLargest);
        HomePage *page = f.desktopHome(f.channel(QStringLiteral("综合")));
        QVERIFY(page);
        ChatPage *chat = nullptr;
        QVERIFY(waitUntil([&] { return (chat = page->desktop()->chatPage()) != nullptr; }, kScreenWait));
        QVERIFY(waitUntil([&] { return !chat->chatView()->loading(); }, kScreenWait));
        f.settle();
        auto *header = chat->findChild<QWidget *>(QStringLiteral("chatHeader"));
        auto *description = chat->findChild<ElidedText *>(QStringLiteral("channelDescription"));
        QVERIFY(header && description);
        // A hidden description would be skipped by faults() and pass, so it has to be visible
        // first.
        QVERIFY(description->isVisible());
        keepPicture(f.window.get(), QStringLiteral("chat-header"));
        // This only keeps boxes within their parents, so a description touching the divider would
        // pass. The last check is stricter: in a header 56 high the divider is on row 55, and the
        // first row below the description must be 54 or less, which leaves at least one row clear
        // between them.
        CHECK_WHOLE(header);
        // The divider is drawn on the header's last row of pixels.
        QVERIFY(description->mapTo(header, QPoint(0, description->height())).y() < header->height() - 1);
    }
};

ZUNO_SCREENS_MAIN(TestTextFit)

#include "tst_text_fit.moc"

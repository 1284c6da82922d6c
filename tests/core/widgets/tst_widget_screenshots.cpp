// Pictures of the shared widgets in light and dark, for people to look at
// (test-artifacts/widgets/). The checks are on state, never on pixels.
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_context_menu.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_avatar.h"
#include "screenshots.h"
#include "test_env.h"
#include "test_main.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace zuno;
using namespace zuno::test;

namespace {

// One id per palette colour.
QStringList idsForEveryColour()
{
    // The list starts as eight null strings, so the loop runs until each slot holds an id. The
    // first id that lands on a colour keeps its slot and later ones for that colour are skipped.
    // It ends only if avatarColorIndex can return every value from 0 to 7, and a value outside
    // that range would index past the list.
    QStringList ids(8);
    for (int i = 0; ids.contains(QString()); ++i) {
        const QString id = QStringLiteral("01HUSER%1").arg(i);
        if (ids[avatarColorIndex(id)].isEmpty())
            ids[avatarColorIndex(id)] = id;
    }
    return ids;
}

QIcon dotIcon()
{
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(8, 8, 24, 24));
    return QIcon(pm);
}

// The page is returned without a parent, and the caller hands it to the navigator. There must be
// no more ids than the eight names, because both lists are read with the same index.
QWidget *pageWithAvatars(ProviderContainer &c, const QStringList &ids)
{
    // The names vary in what an initial has to be cut from: Latin and accented letters, Chinese,
    // an emoji joined from several code points, a flag made of two, and no name at all.
    const QStringList names = {QStringLiteral("alice"), QStringLiteral("张三"), QStringLiteral("👨‍👩‍👧 家"),
                               QStringLiteral("élan"),  QStringLiteral("Bob"),  QStringLiteral("😀 笑"),
                               QString(),               QStringLiteral("🇨🇳")};
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    col->addWidget(new IosSearchBar(c, {QStringLiteral("搜索"), [](const QString &) {}, {}, false, nullptr}));
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    for (int i = 0; i < ids.size(); ++i) {
        auto *a = new UserAvatar(c, ids[i], names[i], std::nullopt, 24);
        // screenshots() looks the avatars up by this name, so the two patterns must stay the same.
        a->setObjectName(QStringLiteral("avatar%1").arg(i));
        row->addWidget(a);
    }
    row->addStretch(1);
    col->addLayout(row);
    auto *text = new QLabel(QStringLiteral("频道列表 · 消息预览 😀"));
    text->setTextFormat(Qt::PlainText);
    col->addWidget(text);
    // The stretch takes the spare height, which keeps the content at the top of the tall window.
    col->addStretch(1);
    return page;
}

} // namespace

class TestWidgetScreenshots : public QObject {
    Q_OBJECT
private slots:
    void screenshots_data() { addThemeRows(); }
    void screenshots()
    {
        QFETCH(bool, dark);
        const QString mode = themeName(dark);
        const QString dir = artifactsDir(QStringLiteral("widgets"));
        TestEnv env;
        Theme &theme = env.container().get(themeProvider);
        // The mode is set before the host and its page are built, so no widget is first made in
        // the other theme.
        theme.setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        OverlayHost host(env.container());
        host.resize(900, 700);
        const QStringList ids = idsForEveryColour();
        host.navigator().setRoot(pageWithAvatars(env.container(), ids));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        // A set drops duplicates, so it reaches eight entries only if no two avatars share a
        // background.
        QSet<QRgb> colours;
        for (int i = 0; i < 8; ++i) {
            auto *a = host.findChild<UserAvatar *>(QStringLiteral("avatar%1").arg(i));
            QVERIFY(a);
            QCOMPARE(avatarColorIndex(a->userId()), i);
            colours.insert(a->backgroundColor().rgba());
        }
        QCOMPARE(colours.size(), 8);
        // The mode is part of each file name; without it the light and dark rows would overwrite
        // each other's pictures.
        const QString avatarsFile = dir + QStringLiteral("/avatars-%1.png").arg(mode);
        QVERIFY(saveScreenshot(&host, avatarsFile));

        // A sheet with some content.
        auto *content = new QWidget;
        auto *col = new QVBoxLayout(content);
        col->setContentsMargins(20, 8, 20, 20);
        auto *title = new QLabel(QStringLiteral("频道设置"));
        title->setFont(theme.font(17, QFont::DemiBold));
        col->addWidget(title);
        col->addWidget(new IosSearchBar(env.container(), {QStringLiteral("搜索成员"), [](const QString &) {}, {}, false,
                                                          nullptr}));
        for (const QString &line : {QStringLiteral("通知设置"), QStringLiteral("邀请成员"), QStringLiteral("复制链接")})
            col->addWidget(new QLabel(line));
        col->addStretch(1);
        // The task is kept, not awaited, because it ends only when the sheet closes. The picture
        // has to be taken in between.
        auto sheet = showIosSheet(&host, content, 380);
        QTest::qWait(400); // the slide settles
        QVERIFY(IosSheet::of(content)->isVisible());
        // Shown while the sheet is still open, so that one picture holds both.
        showSnackBar(&host, QStringLiteral("已复制"), snack::brief);
        const QString sheetFile = dir + QStringLiteral("/sheet-%1.png").arg(mode);
        QVERIFY(saveScreenshot(&host, sheetFile));
        IosSheet::close(content);
        // Closing without a value must give the waiting caller an empty result.
        QVERIFY(!await(std::move(sheet)).has_value());

        // A context menu with a destructive entry.
        QList<IosContextAction> entries = {{QStringLiteral("回复"), dotIcon(), false, {}},
                                           {QStringLiteral("复制"), dotIcon(), false, {}},
                                           {QStringLiteral("置顶消息"), dotIcon(), false, {}},
                                           {QStringLiteral("删除消息"), dotIcon(), true, {}}};
        auto menu = showIosContextMenu(&host, entries, host.mapToGlobal(QPoint(420, 180)),
                                       QStringLiteral("张三：今天下午三点开会，别忘了带电脑 🙂"));
        QTest::qWait(300); // the entrance settles
        auto *open = host.findChild<IosContextMenu *>();
        QVERIFY(open && !open->isClosed());
        const QString menuFile = dir + QStringLiteral("/context-menu-%1.png").arg(mode);
        QVERIFY(saveScreenshot(&host, menuFile));
        // The dismissal comes before the await: nobody picks an entry here, so the menu has to be
        // ended from the test.
        open->dismiss();
        await(std::move(menu));

        // The destructive confirmation.
        auto confirm = showConfirmDialog(&host, {QStringLiteral("删除频道"), QStringLiteral("删除后无法恢复，确定删除吗？"),
                                                 QStringLiteral("删除")});
        const QString dialogFile = dir + QStringLiteral("/confirm-%1.png").arg(mode);
        QVERIFY(saveScreenshot(&host, dialogFile));
        // Answering false is the refusal, and the awaited result must carry it back unchanged.
        host.findChild<ConfirmDialog *>()->finish(false);
        QVERIFY(!await(std::move(confirm)));

        // QFileInfo gives size 0 for a file that does not exist, so this one check covers both
        // absent and empty pictures.
        for (const QString &f : {avatarsFile, sheetFile, menuFile, dialogFile})
            QVERIFY2(QFileInfo(f).size() > 0, qPrintable(f));
    }
};

ZUNO_TEST_MAIN(TestWidgetScreenshots)
#include "tst_widget_screenshots.moc"

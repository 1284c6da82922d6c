// The emoji picker: its table, its search, and the sheet that browses,
// searches and closes with the emoji tapped.
#include "core/widgets/emoji_picker.h"
#include "core/widgets/emoji_table.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/ios_sheet.h"
#include "overlay_window.h"
#include "search_typing.h"
#include "test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QSet>

using namespace zuno;
using namespace zuno::test;

namespace {

// Keeps the order of the rows, so a comparison with its result checks the order of the matches as
// well as their set.
QStringList emojiOf(const QList<EmojiRow> &rows)
{
    QStringList out;
    for (const EmojiRow &r : rows)
        out << r.emoji;
    return out;
}

// Splits at blanks only, so an emoji made of several code points stays in one piece.
QStringList split(const QString &spaced)
{
    return spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Owns the host the sheets open in, so it has to outlive the task showEmojiPicker returns. The
// tests await that task before the window leaves scope.
struct Window : OverlayWindow {
    explicit Window(QSize size = QSize(900, 700)) : OverlayWindow(size) {}
    // The open picker (a closed one may wait for its deletion).
    EmojiPickerSheet *picker() const
    {
        for (EmojiPickerSheet *p : host->findChildren<EmojiPickerSheet *>())
            if (!IosSheet::of(p)->isClosed())
                return p;
        // Null once the sheet has closed, so picker() is for use between opening a sheet and its
        // closing.
        return nullptr;
    }
};

// Goes through the real search field, so the view changes as it would for a user. The new text
// replaces the old query, and an empty text clears it.
void type(EmojiPickerSheet *picker, const QString &text)
{
    typeReplacing(picker->searchBar()->field(), text);
}

} // namespace

// The first tests read the table and searchEmoji directly, with no window. The others open a sheet
// with showEmojiPicker, drive it through its widgets, and await the returned task last: it yields
// the emoji tapped, or an empty optional when the sheet was dismissed.
class TestEmojiPicker : public QObject {
    Q_OBJECT
private slots:
    void table()
    {
        const QList<EmojiCategory> &t = emojiTable();
        QStringList names;
        QList<int> counts;
        // Declared outside the category loop, so an emoji filed under two categories fails as well
        // as one repeated within a category.
        QSet<QString> seen;
        QStringList withSelector;
        int rows = 0;
        for (const EmojiCategory &c : t) {
            names << c.name;
            counts << int(c.rows.size());
            for (const EmojiRow &r : c.rows) {
                ++rows;
                QVERIFY2(!seen.contains(r.emoji), qPrintable(r.emoji));
                seen.insert(r.emoji);
                QVERIFY(!r.keywords.isEmpty());
                // Keywords are words parted by single blanks; a doubled blank fails here.
                QVERIFY(!r.keywords.contains(QStringLiteral("  ")));
                // Counts code points, not UTF-16 units: 👍 is two units in the QString but one code
                // point here.
                const QList<uint> cps = r.emoji.toUcs4();
                if (cps.size() == 2) {
                    // The one second code point allowed is the variation selector U+FE0F. A flag,
                    // a skin tone or a joined sequence fails in this loop.
                    QCOMPARE(cps[1], 0xFE0Fu);
                    withSelector << r.emoji;
                } else {
                    QCOMPARE(cps.size(), 1);
                }
            }
        }
        QCOMPARE(names, (QStringList{QStringLiteral("常用"), QStringLiteral("笑脸"), QStringLiteral("手势"),
                                     QStringLiteral("爱心"), QStringLiteral("动物食物"), QStringLiteral("物品符号")}));
        QCOMPARE(counts, (QList<int>{20, 50, 24, 18, 38, 30}));
        // 20 + 50 + 24 + 18 + 38 + 30 = 180. Adding a row means changing its category's count and
        // this total.
        QCOMPARE(rows, 180);
        // Listed in table order, so moving one of these rows past another fails too.
        QCOMPARE(withSelector, (QStringList{QStringLiteral("\u2764\uFE0F"), QStringLiteral("\u270C\uFE0F"),
                                            QStringLiteral("\u261D\uFE0F"), QStringLiteral("\u2763\uFE0F"),
                                            QStringLiteral("\u2600\uFE0F"), QStringLiteral("\u2601\uFE0F"),
                                            QStringLiteral("\u2708\uFE0F"), QStringLiteral("\u267B\uFE0F")}));
        // These two must be in the table as a bare code point; with U+FE0F appended the string
        // would differ and not be found.
        QVERIFY(seen.contains(QStringLiteral("\u2B50")));
        QVERIFY(seen.contains(QStringLiteral("\u2615")));
        // The first and last rows, as a check on the order.
        QCOMPARE(t.first().rows.first(), (EmojiRow{QStringLiteral("👍"), QStringLiteral("thumb up 赞 好的")}));
        QCOMPARE(t.last().rows.last(), (EmojiRow{QStringLiteral("\u267B\uFE0F"), QStringLiteral("recycle 回收 recycle")}));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        // These two hearts are filed outside category 3 and are expected ahead of its 18 rows,
        // which makes 20 matches. Taking the rows from the table keeps this case right when that
        // category changes.
        QStringList hearts{QStringLiteral("\u2764\uFE0F"), QStringLiteral("😍")};
        for (const EmojiRow &r : emojiTable()[3].rows)
            hearts << r.emoji;
        QTest::newRow("heart") << QStringLiteral("heart") << hearts;
        QTest::newRow("OK") << QStringLiteral("OK") << split(QStringLiteral("✅ 👀 👌 💔"));
        // Same list as for "OK": case makes no difference.
        QTest::newRow("ok") << QStringLiteral("ok") << split(QStringLiteral("✅ 👀 👌 💔"));
        // Blanks around the query are dropped before matching.
        QTest::newRow("笑 with blanks") << QStringLiteral(" 笑 ") << split(QStringLiteral("😂 🤣 😄 😆 🙂 😈"));
        QTest::newRow("赞") << QStringLiteral("赞") << QStringList{QStringLiteral("👍")};
        QTest::newRow("inside a word") << QStringLiteral("reez") << QStringList{QStringLiteral("🥶")};
        QTest::newRow("nothing") << QStringLiteral("xyz") << QStringList();
        // Only keywords are searched: neither the emoji itself nor, in the next case, its
        // category's name finds anything.
        QTest::newRow("an emoji itself") << QStringLiteral("👍") << QStringList();
        QTest::newRow("a category name") << QStringLiteral("常用") << QStringList();
        // A query of blanks finds nothing, although an empty string is contained in any keyword
        // text.
        QTest::newRow("blank") << QStringLiteral("  \t") << QStringList();
        QTest::newRow("empty") << QString() << QStringList();
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        QCOMPARE(emojiOf(searchEmoji(query)), found);
    }

    void resultColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // 12 pixels each side; cells at most 52 wide.
        QTest::newRow("exactly 52") << 52 * 8 + 24 << 8;
        // 441 - 24 leaves 417, one more than eight cells of 52 can fill, so a ninth column is
        // added and the cells shrink to about 46.
        QTest::newRow("one pixel more") << 52 * 8 + 25 << 9;
        QTest::newRow("narrow") << 60 << 1;
        // 640 - 24 = 616, and 616 / 52 is about 11.8, rounded up to 12.
        QTest::newRow("wide sheet") << 640 << 12;
    }
    void resultColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        Window w;
        auto done = showEmojiPicker(w.host.get());
        EmojiGrid *grid = w.picker()->resultsGrid();
        // The width is passed in, so the grid needs no resizing or layout for this.
        QCOMPARE(grid->columnsFor(width), columns);
        IosSheet::of(w.picker())->dismiss();
        QVERIFY(!await(std::move(done)));
    }

    void browsesSearchesAndPicks()
    {
        Window w;
        auto done = showEmojiPicker(w.host.get());
        EmojiPickerSheet *picker = w.picker();
        QVERIFY(picker);
        // 504 of the window's 700 pixels. This is the height the sheet comes to rest at, so it can
        // be checked before the sheet has settled.
        QCOMPARE(IosSheet::of(picker)->restingGeometry().height(), qRound(700 * 0.72));
        QCOMPARE(picker->searchBar()->field()->placeholderText(), QStringLiteral("搜索表情"));
        // With an empty query the clear button may be missing or hidden; either passes.
        QVERIFY(!picker->searchBar()->clearButton() || picker->searchBar()->clearButton()->isHidden());
        QCOMPARE(picker->view(), EmojiPickerSheet::View::Browse);
        QCOMPARE(picker->browseGrids().size(), 6);
        QCOMPARE(picker->browseGrids()[0]->emoji().size(), 20);
        // The browse grids keep to 8 columns here, where the results grid's rule would give 10:
        // 476 / 52 is about 9.2, rounded up.
        QCOMPARE(picker->browseGrids()[0]->columnsFor(500), 8);
        QTest::qWait(350); // the sheet settles
        const QRect cell = picker->browseGrids()[0]->cellRect(0);
        // 1.15 times as wide as high, to the pixel.
        QVERIFY2(std::abs(cell.width() - cell.height() * 1.15) <= 1.0, qPrintable(QStringLiteral("%1 x %2").arg(cell.width()).arg(cell.height())));

        type(picker, QStringLiteral("xyz"));
        QCOMPARE(picker->view(), EmojiPickerSheet::View::Empty);
        QVERIFY(picker->findChild<QLabel *>(QStringLiteral("emojiEmpty"))->isVisible());
        QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("emojiEmpty"))->text(), QStringLiteral("没有匹配的表情"));

        // Clearing the field leads back from the empty view to browsing, not to a results view
        // with no cells.
        type(picker, QString());
        QCOMPARE(picker->query(), QString());
        QCOMPARE(picker->view(), EmojiPickerSheet::View::Browse);

        type(picker, QStringLiteral("cat"));
        QCOMPARE(picker->view(), EmojiPickerSheet::View::Results);
        EmojiGrid *results = picker->resultsGrid();
        QVERIFY(results->isVisible());
        QCOMPARE(results->emoji(), (QStringList{QStringLiteral("🐱")}));
        const QRect square = results->cellRect(0);
        // Result cells are square, unlike the browse cells measured above.
        QCOMPARE(square.width(), square.height());
        QVERIFY(square.width() <= EmojiGrid::kMaxResultCell);
        QTest::mouseClick(results, Qt::LeftButton, {}, square.center());
        // The click on the cell is what ends the task; no dismiss is needed.
        const std::optional<QString> picked = await(std::move(done));
        QCOMPARE(picked, std::optional<QString>(QStringLiteral("🐱")));
    }

    void pickingFromTheBrowseList()
    {
        Window w;
        auto done = showEmojiPicker(w.host.get());
        QTest::qWait(350);
        // Index 3 is the 爱心 category, in the order table() checks.
        EmojiGrid *hearts = w.picker()->browseGrids()[3];
        // A press that slides off the cell picks nothing.
        QTest::mousePress(hearts, Qt::LeftButton, {}, hearts->cellRect(0).center());
        QTest::mouseMove(hearts, hearts->cellRect(1).center());
        // Released over the neighbouring cell: neither the cell pressed nor the one under the
        // release is picked, and the sheet stays open.
        QTest::mouseRelease(hearts, Qt::LeftButton, {}, hearts->cellRect(1).center());
        QVERIFY(!IosSheet::of(w.picker())->isClosed());
        QTest::mouseClick(hearts, Qt::LeftButton, {}, hearts->cellRect(9).center());
        // Cell 9 is the tenth heart. The result carries its U+FE0F, as the table holds it.
        QCOMPARE(await(std::move(done)), std::optional<QString>(QStringLiteral("\u2763\uFE0F")));
    }

    void dismissingReturnsNothing()
    {
        Window w;
        auto done = showEmojiPicker(w.host.get());
        // The settled sheet takes 504 of 700 pixels, which leaves 196 above it for the tap at y =
        // 20.
        QTest::qWait(350);
        // A tap on the dimmed barrier above the sheet.
        QTest::mouseClick(IosSheet::of(w.picker()), Qt::LeftButton, {}, QPoint(450, 20));
        QVERIFY(!await(std::move(done)).has_value());

        // Each opening starts over with an empty query.
        auto again = showEmojiPicker(w.host.get());
        // The first sheet may still be a child of the host here; picker() passes over it because
        // it is closed.
        QCOMPARE(w.picker()->query(), QString());
        QCOMPARE(w.picker()->view(), EmojiPickerSheet::View::Browse);
        IosSheet::of(w.picker())->dismiss();
        QVERIFY(!await(std::move(again)).has_value());
    }
};

ZUNO_TEST_MAIN(TestEmojiPicker)
#include "tst_emoji_picker.moc"

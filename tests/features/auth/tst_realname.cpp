// Real-name verification: the identity-number rules on generated numbers (with
// check characters computed here by the standard's own formula), masking, and
// the page against the fake service on the test clock (2026-12-16).
#include "core/storage/safe_storage.h"
#include "core/widgets/theme.h"
#include "features/auth/realname.h"
#include "features/auth/realname_page.h"
#include "signin_fixture.h"
#include "test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// The expected ages and the "today" and "tomorrow" rows are derived from this date. The page tests
// rely on it matching the fixture's clock, because the page does its own age check against that
// clock.
const QDate kToday(2026, 12, 16); // FakeClock's date
const QString kVerifyRoute = QStringLiteral("/zuno/kyc/verify");

// ISO 7064 MOD 11-2 written the other way round: (12 - S mod 11) mod 11, 10 as X.
QChar checkFor(const QString &first17)
{
    static const int w[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int s = 0;
    for (int i = 0; i < 17; ++i)
        s += first17.at(i).digitValue() * w[i];
    // The outer mod matters for remainders 0 and 1, where 12 - 0 = 12 and 12 - 1 = 11 must wrap to
    // 1 and 0 to stay a single character.
    const int v = (12 - s % 11) % 11;
    return v == 10 ? QLatin1Char('X') : QChar(QLatin1Char('0' + v));
}

// A number with a right check character: region, birth date as written, sequence.
QString idOf(const QString &date8, int seq = 123, const QString &region = QStringLiteral("110105"))
{
    // Region 6, date 8 and sequence 3 characters make the 17 that checkFor() reads. The zero
    // padding keeps that length: sequence 2 becomes 002.
    const QString first17 = region + date8 + QStringLiteral("%1").arg(seq, 3, 10, QLatin1Char('0'));
    return first17 + checkFor(first17);
}
QString idBornOn(const QDate &birth, int seq = 123)
{
    return idOf(birth.toString(QStringLiteral("yyyyMMdd")), seq);
}
// A sequence whose check character is X.
int sequenceGivingX(const QString &date8)
{
    for (int seq = 0; seq < 1000; ++seq)
        if (idOf(date8, seq).endsWith(QLatin1Char('X')))
            return seq;
    // Not a usable sequence: -1 means none of the 1000 gave X. The caller checks the finished
    // number's last character before going on.
    return -1;
}

// A message handler is a plain function pointer and can carry no state, so the captured lines live
// in this shared list. It outlives a single test, hence the clear() before each capture.
QStringList &logLines()
{
    static QStringList lines;
    return lines;
}
// Replaces the normal output while installed: messages are collected here and not printed.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logLines() << message;
}

} // namespace

// The number, age and mask tests call IdCard and RealnameStore directly. The page tests each build
// their own SigninFixture, sign in, open the page and drive it through its named child widgets,
// then look at three places: the label on screen, the requests the fake service received and the
// keychain items.
class TestRealname : public QObject {
    Q_OBJECT

    RealnamePage *openPage(SigninFixture &f)
    {
        // The page is pushed on the window's navigator, so the window has to be showing something
        // before that.
        auto *root = new QWidget;
        f.show(root);
        auto *page = new RealnamePage(f.c());
        (void)f.window->navigator().push(page);
        // The stored result is read asynchronously. Without this wait, an empty
        // verifiedMaskedName() could simply mean that the read had not finished. A timeout gives a
        // warning and the page is still returned.
        if (!waitUntil([&] { return page->startRead(); }))
            qWarning() << "the stored result was never read";
        return page;
    }
    // Widgets are found by object name, so renaming one in the page breaks these helpers.
    // setText() emits textChanged but not textEdited.
    static void fill(RealnamePage *page, const QString &name, const QString &number)
    {
        page->findChild<QLineEdit *>(QStringLiteral("nameInput"))->setText(name);
        page->findChild<QLineEdit *>(QStringLiteral("idInput"))->setText(number);
    }
    // click() runs directly connected slots before it returns, so a test can look at submitting()
    // or the error right afterwards. On a disabled button it does nothing.
    static void submit(RealnamePage *page)
    {
        page->findChild<QPushButton *>(QStringLiteral("submitButton"))->click();
    }
    // Gives an empty string while the label is hidden, whatever text it still holds. isVisible()
    // also needs the parents to be shown, so this works only on a page in a shown window.
    static QString shownError(RealnamePage *page)
    {
        auto *l = page->findChild<QLabel *>(QStringLiteral("realnameError"));
        return l->isVisible() ? l->text() : QString();
    }

private slots:
    // The impossible dates carry right check characters, so the date rule alone can refuse them.
    // The range is inclusive at both ends: 1900-01-01 and today pass, the day before and the day
    // after do not.
    void validity_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("valid");
        QTest::newRow("the standard's example") << QStringLiteral("11010519491231002X") << true;
        QTest::newRow("lower-case x") << QStringLiteral("11010519491231002x") << true;
        QTest::newRow("blanks around") << QStringLiteral("  ") + idOf(QStringLiteral("19900101")) + QStringLiteral(" ")
                                       << true;
        QTest::newRow("29 February of a leap year") << idOf(QStringLiteral("20000229")) << true;
        QTest::newRow("born today") << idBornOn(kToday) << true;
        QTest::newRow("born 1900-01-01") << idOf(QStringLiteral("19000101")) << true;
        QTest::newRow("wrong check character") << QStringLiteral("110105194912310021") << false;
        QTest::newRow("month 13") << idOf(QStringLiteral("19901301")) << false;
        QTest::newRow("month 0") << idOf(QStringLiteral("19900001")) << false;
        QTest::newRow("day 32") << idOf(QStringLiteral("19900132")) << false;
        QTest::newRow("day 0") << idOf(QStringLiteral("19900100")) << false;
        QTest::newRow("29 February of 2001") << idOf(QStringLiteral("20010229")) << false;
        // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 has one.
        QTest::newRow("29 February of 1900") << idOf(QStringLiteral("19000229")) << false;
        QTest::newRow("born 1899") << idOf(QStringLiteral("18991231")) << false;
        QTest::newRow("born tomorrow") << idBornOn(kToday.addDays(1)) << false;
        QTest::newRow("17 characters") << idOf(QStringLiteral("19900101")).left(17) << false;
        QTest::newRow("19 characters") << idOf(QStringLiteral("19900101")) + QLatin1Char('1') << false;
        QTest::newRow("X inside") << QStringLiteral("1101051949X231002X") << false;
        // The standard's example in other digits. QChar::isDigit() and digitValue() accept these,
        // so a check built on them alone would let the number through.
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("١١٠١٠٥١٩٤٩١٢٣١٠٠٢X") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void validity()
    {
        QFETCH(QString, number);
        QFETCH(bool, valid);
        QCOMPARE(IdCard::valid(number, kToday), valid);
        // age() has to apply the same rules as valid(): it gives a value exactly when the number
        // is valid.
        QCOMPARE(IdCard::age(number, kToday).has_value(), valid);
    }

    // Full years count, and a birthday counts from the day itself. Born 2008-12-16 is 18 on
    // 2026-12-16, born 2008-12-17 is still 17. Born 1990-12-31 is 2026 - 1990 = 36 less one, so
    // 35.
    void age_data()
    {
        QTest::addColumn<QDate>("birth");
        QTest::addColumn<int>("age");
        QTest::newRow("18th birthday today") << kToday.addYears(-18) << 18;
        QTest::newRow("18th birthday tomorrow") << kToday.addYears(-18).addDays(1) << 17;
        QTest::newRow("18th birthday yesterday") << kToday.addYears(-18).addDays(-1) << 18;
        QTest::newRow("birthday later in the year") << QDate(1990, 12, 31) << 35;
        QTest::newRow("birthday earlier in the year") << QDate(1990, 1, 1) << 36;
        QTest::newRow("born today") << kToday << 0;
    }
    void age()
    {
        QFETCH(QDate, birth);
        QFETCH(int, age);
        // Compared as an optional, so that age 0 for someone born today is not confused with no
        // age at all.
        QCOMPARE(IdCard::age(idBornOn(birth), kToday), std::optional<int>(age));
    }

    // The first character stays and each later one becomes a star. A single character has nothing
    // after it and comes back unchanged.
    void mask_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("masked");
        QTest::newRow("two characters") << QStringLiteral("张三") << QStringLiteral("张*");
        QTest::newRow("four characters") << QStringLiteral("欧阳娜娜") << QStringLiteral("欧***");
        QTest::newRow("one character") << QStringLiteral("李") << QStringLiteral("李");
        QTest::newRow("empty") << QString() << QString();
        // U+20000 is two UTF-16 units: it stays whole and counts once.
        QTest::newRow("first character outside the basic plane") << QStringLiteral("\U00020000明")
                                                                << QStringLiteral("\U00020000*");
        QTest::newRow("only that character") << QStringLiteral("\U00020000") << QStringLiteral("\U00020000");
        // Two UTF-16 units after the first character, but one star.
        QTest::newRow("a later one outside the plane") << QStringLiteral("王\U00020000") << QStringLiteral("王*");
    }
    void mask()
    {
        QFETCH(QString, name);
        QFETCH(QString, masked);
        QCOMPARE(RealnameStore::mask(name), masked);
    }

    // Line icons in one colour each: the fields' muted colour, the card's secondary.
    void iconsAreLineDrawings()
    {
        SigninFixture f;
        QVERIFY(f.signInByPassword());
        RealnamePage *page = openPage(f);
        const auto &colors = f.c().get(themeProvider).colors();
        for (const char *name : {"nameInput", "idInput"}) {
            // fieldIcon() gives an empty icon for a null field or one without actions, which then
            // reports "nothing drawn". The returned text serves as the failure message.
            const QString wrong =
                iconDrawnIn(fieldIcon(page->findChild<QLineEdit *>(QLatin1String(name))), colors.onSurfaceVariant);
            QVERIFY2(wrong.isEmpty(), qPrintable(QLatin1String(name) + QStringLiteral(": ") + wrong));
        }
        const QPixmap card = page->findChild<QLabel *>(QStringLiteral("realnameInfoIcon"))->pixmap();
        const QString wrong = iconDrawnIn(QIcon(card), colors.secondary);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void submitAndShowVerified()
    {
        SigninFixture f;
        QVERIFY(f.signInByPassword());
        // This comes out as 11010519491231002X. An X at the end is needed to test that the case is
        // changed before sending.
        const QString number = idOf(QStringLiteral("19491231"), sequenceGivingX(QStringLiteral("19491231")));
        QVERIFY(number.endsWith(QLatin1Char('X')));
        RealnamePage *page = openPage(f);
        QVERIFY(!page->verifiedMaskedName());
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("realnameInfoText"))->text(),
                 QStringLiteral("依据国家规定，使用接单、充值等功能前需完成实名认证。信息仅用于身份核验。"));
        // The page goes away by itself after a successful submit. The QPointer turns null at that
        // moment, while `page` must not be used any more.
        QPointer<RealnamePage> guard(page);
        // Blanks around the name and a lower-case x, both of which must be gone from the request
        // body.
        fill(page, QStringLiteral(" 张三 "), number.toLower());

        logLines().clear();
        // Installed just before the submit, so that the captured lines belong to the submission.
        const auto previous = qInstallMessageHandler(captureLog);
        submit(page);
        QVERIFY(page->submitting());
        QVERIFY(waitUntil([&] { return !guard; }));
        qInstallMessageHandler(previous);

        const auto sent = f.server.requestsTo("POST", kVerifyRoute);
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = sent.first().json().toObject();
        QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("张三"));
        QCOMPARE(body.value(QStringLiteral("id_number")).toString(), number); // upper-case X
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("实名认证已提交")});
        auto &stored = f.env.keychain->items;
        QCOMPARE(stored.value(RealnameStore::kVerifiedKey), QStringLiteral("1"));
        QCOMPARE(stored.value(RealnameStore::kMaskedNameKey), QStringLiteral("张*"));
        QCOMPARE(stored.value(RealnameStore::kUserKey), f.alice);
        // The number is compared without regard to case because it was typed with x and sent with
        // X. This loop covers everything in the keychain, not just the three keys above.
        for (const QString &v : stored)
            QVERIFY(!v.contains(number, Qt::CaseInsensitive) && v != QStringLiteral("张三"));
        for (const QString &line : logLines())
            QVERIFY2(!line.contains(number, Qt::CaseInsensitive) && !line.contains(QStringLiteral("张三")),
                     qPrintable(line));

        // Opened again: the masked name and no form.
        RealnamePage *again = openPage(f);
        // Nothing is typed this time: the name comes from the stored result, which holds the
        // masked form.
        QCOMPARE(again->verifiedMaskedName().value_or(QString()), QStringLiteral("张*"));
        QCOMPARE(again->findChild<QLabel *>(QStringLiteral("realnameInfoText"))->text(), QStringLiteral("已认证：张*"));
        QVERIFY(!again->findChild<QWidget *>(QStringLiteral("realnameForm"))->isVisible());
    }

    // The result on this machine belongs to the account that verified.
    void anotherAccountIsNotVerified()
    {
        SigninFixture f;
        QVERIFY(f.signInByPassword());
        // Nothing has been saved yet, so even the account that verifies later has no name here.
        QVERIFY(await(RealnameStore::verifiedName(f.c().get(safeStorageProvider), f.alice)) == std::nullopt);
        // save() is given the full name, and what comes back from verifiedName() is the masked
        // one.
        await(RealnameStore::save(f.c().get(safeStorageProvider), f.alice, QStringLiteral("张三")));
        QCOMPARE(await(RealnameStore::verifiedName(f.c().get(safeStorageProvider), f.alice)),
                 std::optional<QString>(QStringLiteral("张*")));
        QVERIFY(await(RealnameStore::verifiedName(f.c().get(safeStorageProvider), f.bob)) == std::nullopt);
        // A result stored before owners were recorded counts for nobody.
        f.env.keychain->items.remove(RealnameStore::kUserKey);
        QVERIFY(await(RealnameStore::verifiedName(f.c().get(safeStorageProvider), f.alice)) == std::nullopt);

        // Saved again because the owner was just removed. The keychain now holds a complete result
        // for alice before bob signs in.
        await(RealnameStore::save(f.c().get(safeStorageProvider), f.alice, QStringLiteral("张三")));
        await(f.auth().logout());
        QVERIFY(await(f.auth().login(f.server.namedHost(), QStringLiteral("bob@zuno.test"), QStringLiteral("bob-pw"))));
        RealnamePage *page = openPage(f);
        QVERIFY(!page->verifiedMaskedName());
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("realnameForm"))->isVisible());
    }

    // One fault a row: the name rows use a valid number of an adult, and the number rows use a
    // good name. The last row's number is valid, but its owner is 17, so it gets the age message
    // instead of the format one.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("error");
        const QString good = idOf(QStringLiteral("19900101"));
        const QString badNumber = QStringLiteral("身份证号格式不正确");
        // Three characters as typed, one once the blanks are trimmed, and one is too few.
        QTest::newRow("one character") << QStringLiteral(" 李 ") << good << QStringLiteral("请输入真实姓名");
        QTest::newRow("blanks") << QStringLiteral("    ") << good << QStringLiteral("请输入真实姓名");
        QTest::newRow("right check, month 13") << QStringLiteral("张三") << idOf(QStringLiteral("19901301")) << badNumber;
        QTest::newRow("right check, day 32") << QStringLiteral("张三") << idOf(QStringLiteral("19900132")) << badNumber;
        QTest::newRow("right check, 29 Feb 2001") << QStringLiteral("张三") << idOf(QStringLiteral("20010229"))
                                                  << badNumber;
        QTest::newRow("right check, 1899") << QStringLiteral("张三") << idOf(QStringLiteral("18990101")) << badNumber;
        QTest::newRow("right check, born tomorrow") << QStringLiteral("张三") << idBornOn(kToday.addDays(1))
                                                    << badNumber;
        QTest::newRow("wrong check") << QStringLiteral("张三") << QStringLiteral("110105194912310021") << badNumber;
        QTest::newRow("18th birthday tomorrow") << QStringLiteral("张三") << idBornOn(kToday.addYears(-18).addDays(1))
                                                << QStringLiteral("未满 18 周岁，将进入青少年模式（功能受限）");
    }
    void refusedBeforeSending()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, error);
        SigninFixture f;
        QVERIFY(f.signInByPassword());
        RealnamePage *page = openPage(f);
        fill(page, name, number);
        submit(page);
        QCOMPARE(shownError(page), error);
        QCOMPARE(page->errorText().value_or(QString()), error);
        // Lets the event loop run, so a request sent by mistake has time to reach the fake
        // service. Counting at once could give 0 too early.
        QTest::qWait(30);
        QCOMPARE(f.server.count("POST", kVerifyRoute), 0);
        QVERIFY(!f.env.keychain->items.contains(RealnameStore::kVerifiedKey));
        // Editing removes the error; the fields keep what was typed.
        page->findChild<QLineEdit *>(QStringLiteral("idInput"))->setText(number.left(17));
        // The number is now 17 characters and still invalid, yet the error is gone: typing clears
        // it and does not check again.
        QCOMPARE(shownError(page), QString());
        // Compared with the untrimmed name, so the page must not write its trimmed copy back into
        // the field.
        QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("nameInput"))->text(), name);
    }

    // Born 2008-12-16 and so exactly 18, one day older than the refused 17-year-old in the rows
    // above.
    void adultOnTheDay()
    {
        SigninFixture f;
        QVERIFY(f.signInByPassword());
        RealnamePage *page = openPage(f);
        QPointer<RealnamePage> guard(page);
        fill(page, QStringLiteral("王小明"), idBornOn(kToday.addYears(-18)));
        submit(page);
        QVERIFY(waitUntil([&] { return !guard; }));
        QCOMPARE(f.server.count("POST", kVerifyRoute), 1);
        // Three characters, so one is kept and two become stars.
        QCOMPARE(f.env.keychain->items.value(RealnameStore::kMaskedNameKey), QStringLiteral("王**"));
    }

    // 404 and 501 both mean that the service is not open yet and share a message. The other two
    // statuses, one client and one server error, get the general one.
    void serviceFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("404: not open") << 404 << QStringLiteral("该功能服务即将开放，敬请期待");
        QTest::newRow("501: not open") << 501 << QStringLiteral("该功能服务即将开放，敬请期待");
        QTest::newRow("500") << 500 << QStringLiteral("提交失败，请稍后重试");
        QTest::newRow("400") << 400 << QStringLiteral("提交失败，请稍后重试");
    }
    void serviceFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        SigninFixture f;
        QVERIFY(f.signInByPassword());
        // This number ends in 2 (sum 142, remainder 10), so the log check below needs no
        // case-insensitive compare.
        const QString number = idOf(QStringLiteral("19900101"));
        // The answer repeats what was sent: it must not reach the log either.
        f.server.script("POST", kVerifyRoute,
                        cannedAnswer(status,
                                              QStringLiteral("{\"detail\":\"张三 %1\"}").arg(number).toUtf8(), 1));
        RealnamePage *page = openPage(f);
        fill(page, QStringLiteral("张三"), number);
        logLines().clear();
        const auto previous = qInstallMessageHandler(captureLog);
        submit(page);
        // Kept in a variable because a failing QVERIFY returns from the test at once. The previous
        // message handler has to be back in place before that can happen.
        const bool ended = waitUntil([&] { return !page->submitting(); });
        qInstallMessageHandler(previous);
        QVERIFY(ended);
        QCOMPARE(shownError(page), error);
        // After a failure the page stays open with its input and an enabled button, so the user
        // can try again without retyping.
        QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("idInput"))->text(), number);
        QVERIFY(page->findChild<QPushButton *>(QStringLiteral("submitButton"))->isEnabled());
        // A refused submission must leave no trace of a result, or the next opening could show the
        // account as verified.
        QVERIFY(!f.env.keychain->items.contains(RealnameStore::kVerifiedKey));
        QVERIFY(!f.env.keychain->items.contains(RealnameStore::kMaskedNameKey));
        QVERIFY(f.snacks().isEmpty());
        for (const QString &line : logLines())
            QVERIFY2(!line.contains(number) && !line.contains(QStringLiteral("张三")), qPrintable(line));
    }
};

// The Q_OBJECT class is defined in this .cpp, so its generated moc code has to be included here,
// after the class.
ZUNO_TEST_MAIN(TestRealname)
#include "tst_realname.moc"

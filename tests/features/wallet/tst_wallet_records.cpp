// The wallet's records and its money and time formatting, as tables.
#include "core/models/json_read.h"
#include "features/wallet/wallet_format.h"
#include "features/wallet/wallet_records.h"
#include "test_main.h"

#include <QJsonDocument>

#include <limits>

using namespace zuno;

// Feeds JSON text, amounts and fixed dates to the wallet's parsers and formatters and compares the
// outcome with an exact expectation, so neither a network nor the real clock plays a part. Qt runs
// a slot once per row of the table built by the slot of the same name ending in _data, and QFETCH
// reads a column by its exact name and type. In the records, missing and null fields take
// defaults, a number field holding another type throws JsonTypeError, and text fields and the
// transaction type are read leniently.
Q_DECLARE_METATYPE(WalletTxType::Value)

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object and no
// error, so a typo in a literal shows up as default field values.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

const QDateTime kParsedAt(QDate(2026, 12, 16), QTime(10, 0));

} // namespace

class TestWalletRecords : public QObject {
    Q_OBJECT
private slots:
    void balance_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QList<qint64>>("fields"); // available, frozen, zcoin, income, refund debt
        QTest::newRow("empty is zero") << QByteArray("{}") << QList<qint64>{0, 0, 0, 0, 0};
        QTest::newRow("nulls are zero") << QByteArray(R"({"available_cents":null,"zcoin":null})")
                                        << QList<qint64>{0, 0, 0, 0, 0};
        QTest::newRow("all five") << QByteArray(R"({"available_cents":123456,"frozen_cents":500,"zcoin":3280,
                                                   "total_income_cents":45600,"refund_debt_coins":3})")
                                  << QList<qint64>{123456, 500, 3280, 45600, 3};
        // Fractions are cut toward zero: -5.7 becomes -5, where rounding down would give -6.
        QTest::newRow("fractions truncate") << QByteArray(R"({"available_cents":1999.9,"frozen_cents":-5.7})")
                                            << QList<qint64>{1999, -5, 0, 0, 0};
        // A double has 53 bits of precision, so 9223372036854775807 passed through one would
        // become 9223372036854775808, one past the qint64 range. The row holds only if whole
        // numbers stay integers from parser to field.
        QTest::newRow("64-bit extremes") << QByteArray(R"({"available_cents":-9223372036854775808,
                                                          "zcoin":9223372036854775807})")
                                         << QList<qint64>{std::numeric_limits<qint64>::min(), 0,
                                                          std::numeric_limits<qint64>::max(), 0, 0};
    }
    void balance()
    {
        QFETCH(QByteArray, json);
        QFETCH(QList<qint64>, fields);
        const WalletBalance b = WalletBalance::fromJson(QJsonDocument::fromJson(json).object());
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments. The order must match the order of the "fields" column.
        QCOMPARE((QList<qint64>{b.availableCents, b.frozenCents, b.zcoin, b.totalIncomeCents, b.refundDebtCoins}),
                 fields);
        QCOMPARE(WalletBalance::fromJson({}), WalletBalance::zero());
    }

    void balanceRefusesFieldsThatAreNotNumbers_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Digits in a string are still text: "100" is refused, not converted.
        QTest::newRow("text") << QByteArray(R"({"available_cents":"100"})");
        QTest::newRow("bool") << QByteArray(R"({"zcoin":true})");
        QTest::newRow("object") << QByteArray(R"({"refund_debt_coins":{}})");
    }
    void balanceRefusesFieldsThatAreNotNumbers()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, WalletBalance::fromJson(QJsonDocument::fromJson(json).object()));
    }

    void txTypeParse_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<WalletTxType::Value>("type");
        QTest::newRow("recharge") << QJsonValue(QStringLiteral("recharge")) << WalletTxType::recharge;
        QTest::newRow("gift_spend") << QJsonValue(QStringLiteral("gift_spend")) << WalletTxType::giftSpend;
        QTest::newRow("voice_income") << QJsonValue(QStringLiteral("voice_income")) << WalletTxType::voiceIncome;
        QTest::newRow("withdraw") << QJsonValue(QStringLiteral("withdraw")) << WalletTxType::withdraw;
        QTest::newRow("refund") << QJsonValue(QStringLiteral("refund")) << WalletTxType::refund;
        // Matching is case sensitive and knows only the service's spelling, so the enumerator's
        // own name, giftSpend in the next row, is unknown too.
        QTest::newRow("other case") << QJsonValue(QStringLiteral("Recharge")) << WalletTxType::unknown;
        QTest::newRow("camel case") << QJsonValue(QStringLiteral("giftSpend")) << WalletTxType::unknown;
        // Undefined is what QJsonObject returns for a missing key. JSON text cannot express it,
        // hence the QJsonValue column; the default-constructed value in the last row is null, a
        // different state.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << WalletTxType::unknown;
        QTest::newRow("number") << QJsonValue(3) << WalletTxType::unknown;
        QTest::newRow("null") << QJsonValue() << WalletTxType::unknown;
    }
    void txTypeParse()
    {
        QFETCH(QJsonValue, value);
        QFETCH(WalletTxType::Value, type);
        QCOMPARE(WalletTxType::parse(value), type);
    }

    void transaction()
    {
        const WalletTransaction full = WalletTransaction::fromJson(
            obj(R"({"id":"t1","type":"gift_spend","title":"送出礼物","subtitle":"星光","amount_cents":-1200.8,
                    "coin_delta":-50,"status":"pending","created_at":"2026-03-03T08:05:00Z"})"),
            kParsedAt);
        QCOMPARE(full.type, WalletTxType::giftSpend);
        QCOMPARE(full.title, QStringLiteral("送出礼物"));
        QCOMPARE(full.subtitle, std::optional<QString>(QStringLiteral("星光")));
        QCOMPARE(full.amountCents, -1200);
        QCOMPARE(full.coinDelta, std::optional<qint64>(-50));
        QVERIFY(full.isPending());
        QCOMPARE(full.createdAt, QDateTime(QDate(2026, 3, 3), QTime(8, 5), Qt::UTC).toLocalTime());
        // QDateTime equality compares instants, so the check above would also pass for a value
        // left in UTC. This one pins the conversion to local time.
        QCOMPARE(full.createdAt.timeSpec(), Qt::LocalTime);

        // Defaults: "success", no subtitle, no coin delta, the parse time.
        const WalletTransaction bare = WalletTransaction::fromJson({}, kParsedAt);
        QCOMPARE(bare.type, WalletTxType::unknown);
        QCOMPARE(bare.title, QString());
        QCOMPARE(bare.status, QStringLiteral("success"));
        QVERIFY(!bare.isPending());
        QVERIFY(!bare.subtitle);
        // An absent coin delta stays distinguishable from a delta of 0, whereas an absent amount
        // simply becomes 0.
        QVERIFY(!bare.coinDelta);
        QCOMPARE(bare.amountCents, 0);
        QCOMPARE(bare.createdAt, kParsedAt);

        const WalletTransaction odd = WalletTransaction::fromJson(
            obj(R"({"title":42,"subtitle":null,"coin_delta":null,"status":7,"created_at":"not a date"})"), kParsedAt);
        // A number in a text field is turned into its text, while a null subtitle counts as absent
        // and an unreadable date falls back to the parse time.
        QCOMPARE(odd.title, QStringLiteral("42"));
        QVERIFY(!odd.subtitle);
        QVERIFY(!odd.coinDelta);
        QCOMPARE(odd.status, QStringLiteral("7"));
        QCOMPARE(odd.createdAt, kParsedAt);

        // Amounts get no such leniency. Even the optional coin_delta throws on a wrong type
        // instead of being read as absent.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, WalletTransaction::fromJson(obj(R"({"amount_cents":"12"})"), kParsedAt));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, WalletTransaction::fromJson(obj(R"({"coin_delta":[1]})"), kParsedAt));
    }

    void chainWallet_data()
    {
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<bool>("has");
        QTest::addColumn<QString>("shortened");
        QTest::newRow("none") << std::optional<QString>() << false << QStringLiteral("—");
        QTest::newRow("empty") << std::optional<QString>(QString()) << false << QStringLiteral("—");
        // Twelve characters is the longest address shown whole. From 13 on, the first 6 and last 4
        // are kept around an ellipsis: 0x12345678901 gives 0x1234 and 8901.
        QTest::newRow("12 whole") << std::optional<QString>(QStringLiteral("0x1234567890")) << true
                                  << QStringLiteral("0x1234567890");
        QTest::newRow("13 cut") << std::optional<QString>(QStringLiteral("0x12345678901")) << true
                                << QStringLiteral("0x1234…8901");
        QTest::newRow("42 cut") << std::optional<QString>(QStringLiteral("0x5a1b2c3d4e5f60718293a4b5c6d7e8f901234567"))
                                << true << QStringLiteral("0x5a1b…4567");
    }
    void chainWallet()
    {
        QFETCH(std::optional<QString>, address);
        QFETCH(bool, has);
        QFETCH(QString, shortened);
        ChainWallet w;
        w.address = address;
        QCOMPARE(w.hasAddress(), has);
        QCOMPARE(w.shortAddress(), shortened);
        QCOMPARE(w.chain, QStringLiteral("Quorvel"));
        const ChainWallet none = ChainWallet::withoutUser();
        QVERIFY(!none.address);
        QCOMPARE(none.chain, QStringLiteral("Quorvel"));
        QCOMPARE(none.nftCount, 0);
    }

    void formatYuan_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<bool>("symbol");
        QTest::addColumn<QString>("text");
        QTest::newRow("grouped") << qint64(123456789) << true << QStringLiteral("¥1,234,567.89");
        // The sign has to come from the cents, not from the whole yuan: -5 / 100 is 0 in integer
        // division and would lose the minus. It stands before the symbol.
        QTest::newRow("negative cents") << qint64(-5) << true << QStringLiteral("-¥0.05");
        QTest::newRow("zero") << qint64(0) << true << QStringLiteral("¥0.00");
        QTest::newRow("no symbol") << qint64(12800) << false << QStringLiteral("128.00");
        QTest::newRow("thousand") << qint64(100000) << true << QStringLiteral("¥1,000.00");
        QTest::newRow("below a thousand") << qint64(99999) << true << QStringLiteral("¥999.99");
        QTest::newRow("minus a thousand") << qint64(-100000) << true << QStringLiteral("-¥1,000.00");
        QTest::newRow("negative without symbol") << qint64(-100) << false << QStringLiteral("-1.00");
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << true
                                 << QStringLiteral("¥92,233,720,368,547,758.07");
        // The magnitude here is one more than the largest qint64, so negating the amount as a
        // qint64 would overflow.
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << true
                                  << QStringLiteral("-¥92,233,720,368,547,758.08");
    }
    void formatYuan()
    {
        QFETCH(qint64, cents);
        QFETCH(bool, symbol);
        QFETCH(QString, text);
        // The qualifier is needed because the slot of the same name hides the free function inside
        // the class.
        QCOMPARE(zuno::formatYuan(cents, symbol), text);
    }

    void groupThousandsAndSigned()
    {
        QCOMPARE(_groupThousands(QString()), QString());
        QCOMPARE(_groupThousands(QStringLiteral("123")), QStringLiteral("123"));
        QCOMPARE(_groupThousands(QStringLiteral("1234")), QStringLiteral("1,234"));
        // A length that is a multiple of three must not produce a leading comma.
        QCOMPARE(_groupThousands(QStringLiteral("123456")), QStringLiteral("123,456"));
        // Zero counts as not negative and gets the plus sign.
        QCOMPARE(formatSignedYuan(0), QStringLiteral("+¥0.00"));
        QCOMPARE(formatSignedYuan(1200), QStringLiteral("+¥12.00"));
        QCOMPARE(formatSignedYuan(-1200), QStringLiteral("-¥12.00"));
        QCOMPARE(formatSignedYuan(std::numeric_limits<qint64>::min()), QStringLiteral("-¥92,233,720,368,547,758.08"));
    }

    void formatTxTime_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        // Must stay the same day as "now" in formatTxTime() below, since the expected words depend
        // on the distance between the two.
        const QDate today(2026, 12, 16);
        QTest::newRow("today") << QDateTime(today, QTime(0, 1)) << QStringLiteral("今天 00:01");
        // Only 10 hours and 1 minute before "now", yet it reads 昨天: calendar days decide, not
        // elapsed hours.
        QTest::newRow("yesterday 23:59") << QDateTime(today.addDays(-1), QTime(23, 59)) << QStringLiteral("昨天 23:59");
        QTest::newRow("two days ago") << QDateTime(today.addDays(-2), QTime(8, 5)) << QStringLiteral("12-14 08:05");
        QTest::newRow("3 March") << QDateTime(QDate(2026, 3, 3), QTime(8, 5)) << QStringLiteral("03-03 08:05");
        // A future day has no word of its own and takes the plain date form.
        QTest::newRow("tomorrow") << QDateTime(today.addDays(1), QTime(9, 0)) << QStringLiteral("12-17 09:00");
        // The year takes part in the comparison, so an equal month and day is not 今天, although the
        // text shows no year.
        QTest::newRow("last year, same day") << QDateTime(QDate(2025, 12, 16), QTime(10, 0))
                                             << QStringLiteral("12-16 10:00");
    }
    void formatTxTime()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        const QDateTime now(QDate(2026, 12, 16), QTime(10, 0));
        QCOMPARE(zuno::formatTxTime(time, now), text);
    }

    void coinsForAmounts()
    {
        QCOMPARE(coinsForCents(6800), 6800);
        QCOMPARE(coinsForCents(0), 0);
        try {
            // Caught by hand instead of with the throw macro, because the exception's argument and
            // message are checked as well.
            coinsForCents(-1);
            QFAIL("a negative amount was taken");
        } catch (const ArgumentRangeError &e) {
            QCOMPARE(e.argument(), QStringLiteral("amountCents"));
            QCOMPARE(e.message(), QStringLiteral("充值金额不能为负数"));
        }
    }
};

// The class is defined in a .cpp, so the moc file included after this line supplies its
// meta-object code and has to follow the full definition.
ZUNO_TEST_MAIN(TestWalletRecords)
#include "tst_wallet_records.moc"

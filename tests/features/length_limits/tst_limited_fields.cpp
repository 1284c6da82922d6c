// Every field of the client that takes at most so many UTF-16 units, as its
// screen builds it: a text pasted into it whose last grapheme reaches past
// the limit loses that grapheme whole, never half of it, and one that ends on
// the limit keeps it. Then what a user saves (status, user name) against the
// fake service, and what the profile card shows.
#include "../home/settings_ui.h"
#include "../spaces/spaces_fixture.h"

#include "core/widgets/elided_text.h"
#include "features/admin/space_creation.h"
#include "features/auth/realname_page.h"
#include "features/auth/sign_in_page.h"
#include "features/chat/member_moderation.h"
#include "features/home/edit_profile_sheet.h"
#include "features/home/profile_tab.h"
#include "features/safety/report_sheet.h"
#include "core/async/task_util.h"
#include "test_main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

using namespace zuno;
using namespace zuno::test;

namespace {

// Pastes sample graphemes across the unit limit of text fields and gathers each difference as a
// line of text, so one run names all the faulty fields instead of stopping at the first. samples()
// supplies the graphemes, straddleFaults() tries them on one open field, and faultsOf() opens,
// tries and closes a list of fields one after another. The helpers report a missing field or
// request as an empty or null value, which then fails a comparison. The later tests follow a cut
// text further: as a field's starting text, in the request body sent on save, and on the profile
// card.
struct Sample {
    const char *name;
    QString grapheme;
};

// The list is built on the first call and handed out by reference. The sizes differ on purpose: 4,
// 4, 11, 3 and 2 units. A wrong cut does not always leave broken UTF-16: the keycap cut after one
// unit leaves a plain "1", and the family cut after two leaves one whole person.
const QList<Sample> &samples()
{
    static const QList<Sample> all = {
        {"flag", QStringLiteral("\U0001F1E8\U0001F1F3")},
        {"skin tone", QStringLiteral("\U0001F44D\U0001F3FD")},
        {"zwj family", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466")},
        {"keycap", QStringLiteral("1\uFE0F\u20E3")},
        {"surrogate pair", QStringLiteral("\U0001F600")},
    };
    return all;
}

// A widget of neither kind gives an empty string, which straddleFaults() then reports wherever it
// expected some text.
QString textOf(QWidget *field)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return line->text();
    if (auto *text = qobject_cast<QPlainTextEdit *>(field))
        return text->toPlainText();
    return {};
}

// Empties the field and pastes `text` into it with the paste key.
void pasteInto(QWidget *field, const QString &text)
{
    // Without emptying the field, the text kept from the previous sample would use up the room and
    // the next paste would be measured against the wrong space.
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->clear();
    else if (auto *multi = qobject_cast<QPlainTextEdit *>(field))
        multi->clear();
    // The clipboard is filled before the key goes out, because the field reads it while handling
    // the key. Using the paste shortcut takes the field's own key handling along, which setText()
    // would pass by.
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(field, QKeySequence::Paste);
}

// Writes the last four units in hex so that half a grapheme shows up in the message: "aaa"
// followed by a lone high surrogate reads "61 61 61 d83d", where the raw text would be
// unprintable. Shorter texts are listed whole.
QString ending(const QString &text)
{
    QStringList units;
    for (QChar c : text.right(4))
        units << QString::number(c.unicode(), 16);
    return units.join(u' ');
}

// What goes wrong in `field`, which takes at most `limit` units, with each
// sample grapheme reaching past the limit by every amount, and ending on it.
QStringList straddleFaults(QWidget *field, int limit)
{
    QStringList faults;
    // Gives sizes and the ending instead of whole texts, since a long field would fill the log
    // with the letter a. A fault is added to the list and the run goes on with the next sample.
    auto check = [&](const char *sample, const QString &pasted, const QString &expected) {
        pasteInto(field, pasted);
        const QString got = textOf(field);
        if (got != expected)
            faults << QStringLiteral("%1 of %2 units: kept %3 ending [%4], not %5")
                          .arg(QLatin1String(sample))
                          .arg(pasted.size())
                          .arg(got.size())
                          .arg(ending(got))
                          .arg(expected.size());
    };
    for (const Sample &s : samples()) {
        const int n = int(s.grapheme.size());
        // `inside` is how many units of the grapheme would still fit. With a limit of 32 and the
        // 4-unit flag, the text before it is 31, 30 and 29 letters long, and just those letters
        // may remain. The second bound keeps the length from going negative: for a limit of 7 the
        // 11-unit family stops at 7, with no letters before it and nothing kept.
        for (int inside = 1; inside < n && inside <= limit; ++inside) {
            const QString before(limit - inside, QChar(u'a'));
            check(s.name, before + s.grapheme, before);
        }
        // Here the grapheme ends right on the limit and has to stay. The extra "b" makes the paste
        // one unit too long, so that cutting really happens: 28 letters, the flag and "b" are 33
        // units, of which 32 remain. A grapheme longer than the limit has no such case.
        if (n <= limit) {
            const QString before(limit - n, QChar(u'a'));
            check(s.name, before + s.grapheme + QStringLiteral("b"), before + s.grapheme);
        }
    }
    return faults;
}

// Closes the dialog or sheet `field` is in.
void closeAround(QWidget *field)
{
    // Climbs from the field itself towards the window and closes the first dialog or sheet it
    // meets, then stops. If the parents run out first, nothing is closed.
    for (QWidget *w = field; w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<DialogFrame *>(w)) {
            dialog->finish(false);
            return;
        }
        if (IosSheet *sheet = IosSheet::of(w)) {
            sheet->dismiss();
            return;
        }
    }
}

// Tries the index as a one-line field and then as a multi-line one, so the field lists need not
// know which kind a dialog uses. A dialog that was not made passes on as null, which faultsOf()
// reports as "not found".
QWidget *formField(FormDialog *dialog, int index)
{
    if (!dialog)
        return nullptr;
    if (QLineEdit *line = dialog->lineField(index))
        return line;
    return dialog->textField(index);
}

// `open` is a function because the field does not exist until its dialog is shown, and faultsOf()
// shows one at a time. It returns null when the field cannot be found.
struct LimitedField {
    QString name;
    int limit;
    std::function<QWidget *()> open;
};

// The callers take constData() inside the QVERIFY2 call, while the returned array is still alive;
// a pointer stored for later would dangle.
QByteArray listed(const QStringList &faults)
{
    return faults.join(u'\n').toUtf8();
}

// The faults of every field, each field opened in turn and closed after.
QStringList faultsOf(const QList<LimitedField> &fields)
{
    QStringList faults;
    for (const LimitedField &f : fields) {
        QWidget *field = f.open();
        // There is no widget to climb from here, so closeAround() is skipped as well and the next
        // field gets its turn.
        if (!field) {
            faults << f.name + QStringLiteral(": not found");
            continue;
        }
        const QStringList own = straddleFaults(field, f.limit);
        // One wrong limit fails many samples at once, so each field is summed up by the number of
        // faults and the first of them.
        if (!own.isEmpty())
            faults << QStringLiteral("%1: %2 wrong, e.g. %3").arg(f.name).arg(own.size()).arg(own.first());
        closeAround(field);
        drainEvents();
    }
    return faults;
}

// Without a matching request the object is empty, so looking up a key in it gives an empty string
// and the comparison fails in the ordinary way.
QJsonObject lastBody(HomeFixture &f, const char *method, const char *path)
{
    const auto reqs = f.server.requestsTo(method, QString::fromLatin1(path));
    return reqs.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(reqs.last().body).object();
}

// The status may be drawn by either of two widget classes under the same object name. An empty
// result while the card or label is missing lets the caller's waitUntil() keep polling.
QString cardStatus(ProfileTab *tab)
{
    QWidget *card = tab->userCard();
    if (auto *t = card ? card->findChild<ElidedText *>(QStringLiteral("userCardStatus")) : nullptr)
        return t->text();
    auto *l = card ? card->findChild<QLabel *>(QStringLiteral("userCardStatus")) : nullptr;
    return l ? l->text() : QString();
}

const QString kFlag = QStringLiteral("\U0001F1E8\U0001F1F3");
const QString kThumb = QStringLiteral("\U0001F44D\U0001F3FD");

} // namespace

// Each test builds its own fixture, so dialogs left open and values saved in one do not reach the
// next. The clipboard is shared, which is why pasteInto() fills it anew for each paste.
class TestLimitedFields : public QObject {
    Q_OBJECT
private slots:
    // The names and descriptions of spaces, channels, categories and roles,
    // a member's nickname, a new space's name and a report's detail.
    void spaceFields()
    {
        SpacesFixture f;
        // Added before signing in, while the copies of the space, channel and user below are read
        // after it.
        const QString category = f.state().addCategory(f.space, QStringLiteral("聊天"), {f.general});
        QVERIFY(f.signIn());
        const StoatServer space = *f.latest(f.space);
        const StoatChannel channel = f.c().get(channelsProvider).get().value(f.general);
        const StoatUser bob = f.c().get(usersProvider).get().value(f.bob);
        QWidget *page = f.page();
        ProviderContainer &c = f.c();
        // Polls by object name, because these dialogs are started from detached tasks. The last
        // match is taken, and null comes back if none appears in time.
        auto find = [&](const char *name) -> QWidget * {
            QWidget *found = nullptr;
            waitUntil([&] {
                const auto all = f.window->findChildren<QWidget *>(QLatin1String(name));
                found = all.isEmpty() ? nullptr : all.last();
                return found != nullptr;
            });
            return found;
        };
        // Most limits are written out as numbers, so changing one in the client has to be repeated
        // here; the report detail follows its constant. The role name and role colour are fields 0
        // and 1 of the same dialog, opened afresh for each. The lambdas capture locals by
        // reference, so the list must not outlive this function.
        const QList<LimitedField> fields = {
            {QStringLiteral("channel name"), 32,
             [&] { return formField(SpaceSheets::showRenameChannelDialog(page, c, channel), 0); }},
            {QStringLiteral("channel description"), 200,
             [&] { return formField(SpaceSheets::showEditChannelDescription(page, c, channel), 0); }},
            {QStringLiteral("category title"), 32,
             [&] { return formField(SpaceSheets::renameCategory(page, c, space, category, QStringLiteral("聊天")), 0); }},
            {QStringLiteral("new category"), 32,
             [&] { return formField(SpaceSheets::showCreateCategoryDialog(page, c, space), 0); }},
            {QStringLiteral("new category from the space menu"), 32,
             [&] { return formField(SpaceSheets::createCategoryFromMenu(page, c, space), 0); }},
            {QStringLiteral("new channel in a category"), 32,
             [&] { return formField(SpaceSheets::showCreateChannelDialog(page, c, space, category, false), 0); }},
            {QStringLiteral("space name"), 32, [&] { return formField(SpaceSheets::renameServer(page, c, space), 0); }},
            {QStringLiteral("role name"), 32,
             [&] { return formField(SpaceSheets::showCreateRoleDialog(page, c, space, 1, {}), 0); }},
            {QStringLiteral("role colour"), 7,
             [&] { return formField(SpaceSheets::showCreateRoleDialog(page, c, space, 1, {}), 1); }},
            {QStringLiteral("new channel sheet"), 32,
             [&] {
                 SpaceSheets::createChannelSheet(page, c, space);
                 QLineEdit *name = nullptr;
                 // The sheet may not be up yet. The pointer is assigned inside the condition, so
                 // it is still null if the wait runs out.
                 waitUntil([&] {
                     IosSheet *sheet = f.sheet();
                     return (name = sheet ? sheet->findChild<QLineEdit *>("nameField") : nullptr) != nullptr;
                 });
                 return name;
             }},
            {QStringLiteral("member nickname"), 32,
             [&] {
                 // The task is detached and not awaited, because the field has to be examined
                 // while the dialog is still open.
                 detach(showNicknameDialog(page, c, space, bob, std::nullopt, {}), QStringLiteral("[test]"));
                 return find("nicknameField");
             }},
            {QStringLiteral("report detail"), ReportSheet::kDetailMax,
             [&] {
                 detach(showReportSheet(page, QStringLiteral("一条消息"), QStringLiteral("01HMSG"),
                                        QStringLiteral("message")),
                        QStringLiteral("[test]"));
                 return find("reportDetail");
             }},
        };
        const QStringList faults = faultsOf(fields);
        QVERIFY2(faults.isEmpty(), listed(faults).constData());
    }

    // A text given to a field at its start is cut the same way.
    void startingTexts()
    {
        SpacesFixture f;
        QVERIFY(f.signIn());
        QWidget *page = f.page();
        // 35 units. A plain cut at 32 would keep 31 letters and half of the first surrogate pair.
        const QString name = QString(31, QChar(u'a')) + kThumb;
        const QString cut(31, QChar(u'a'));

        FormDialog *rename = SpaceSheets::renameDialog(page, name, [](QString) -> QCoro::Task<bool> { co_return true; });
        QCOMPARE(rename->lineField(0)->text(), cut);
        rename->finish(false);

        const StoatServer space = *f.latest(f.space);
        const StoatUser bob = f.c().get(usersProvider).get().value(f.bob);
        detach(showNicknameDialog(page, f.c(), space, bob, name, {}), QStringLiteral("[test]"));
        QLineEdit *nickname = nullptr;
        // The wait both finds the field and stores it, so the pointer is set once QVERIFY has
        // passed.
        QVERIFY(waitUntil([&] { return (nickname = f.window->findChild<QLineEdit *>("nicknameField")) != nullptr; }));
        QCOMPARE(nickname->text(), cut);
        closeAround(nickname);

        NameSheetOptions options;
        options.title = QStringLiteral("创建空间");
        options.initialName = name;
        auto *sheet = new NameSheet(
            f.c(), [](QString, StepReport) -> QCoro::Task<> { co_return; }, options);
        f.show(sheet);
        QCOMPARE(sheet->field()->text(), cut);
        // The starting text would come out the same for limits from 31 to 34, as none of them has
        // room for the 4-unit grapheme; pasting pins the exact number.
        const QStringList faults = straddleFaults(sheet->field(), creation::kNameLimit);
        QVERIFY2(faults.isEmpty(), listed(faults).constData());
    }

    void signInFields()
    {
        SpacesFixture f;
        auto *signIn = new SignInPage(f.c());
        f.show(signIn);
        // Both pages are built before the list runs, so the openers below merely look a field up
        // by name.
        auto *realname = new RealnamePage(f.c());
        (void)f.window->navigator().push(realname);
        drainEvents();
        const QList<LimitedField> fields = {
            {QStringLiteral("phone"), 11, [&] { return signIn->findChild<QLineEdit *>("phoneInput"); }},
            {QStringLiteral("sms code"), 6, [&] { return signIn->findChild<QLineEdit *>("codeInput"); }},
            {QStringLiteral("real name"), 20, [&] { return realname->findChild<QLineEdit *>("nameInput"); }},
            {QStringLiteral("id card number"), 18, [&] { return realname->findChild<QLineEdit *>("idInput"); }},
        };
        const QStringList faults = faultsOf(fields);
        QVERIFY2(faults.isEmpty(), listed(faults).constData());
    }

    // The status with a flag reaching past 128 units, and the user name with a
    // skin tone past 32: what is saved and shown holds no half of either.
    void statusAndUserNameSaved()
    {
        HomeFixture f(false);
        QVERIFY(f.signInBySms());
        auto *tab = new ProfileTab(f.c());
        OverlayHost &host = f.show(tab, {1100, 800});
        QVERIFY(waitUntil([&] { return tab->tile(QStringLiteral("自定义状态")) != nullptr; }));

        click(tab->tile(QStringLiteral("自定义状态")));
        SettingsDialog *dialog = waitDialog(host, QStringLiteral("statusDialog"));
        QVERIFY(dialog);
        auto *status = dialog->findChild<QLineEdit *>(QStringLiteral("statusField"));
        const QStringList faults = straddleFaults(status, ProfileTab::kStatusMaxLength);
        QVERIFY2(faults.isEmpty(), listed(faults).constData());
        // Of 130 units, 128 would hold the letters and the first of the flag's two halves, each a
        // full surrogate pair. That cut is valid UTF-16 yet still splits the flag, so 126 units
        // are expected.
        const QString kept(126, QChar(u'a'));
        pasteInto(status, kept + kFlag);
        QCOMPARE(status->text(), kept);
        click(dialog->findChild<QPushButton *>(QStringLiteral("statusSave")));
        // Saving needs the event loop, so the card is polled before the request body is read.
        QVERIFY(waitUntil([&] { return cardStatus(tab) == kept; }));
        QCOMPARE(lastBody(f, "PATCH", "/api/users/@me").value("status").toObject().value("text").toString(), kept);

        click(tab->userCard());
        QVERIFY(waitUntil([&] { return openSheet(host) != nullptr; }));
        auto *sheet = openSheet(host)->findChild<EditProfileSheet *>();
        QVERIFY(sheet);
        auto *name = sheet->findChild<QLineEdit *>(QStringLiteral("usernameField"));
        const QStringList nameFaults = straddleFaults(name, EditProfileSheet::kNameMaxLength);
        QVERIFY2(nameFaults.isEmpty(), listed(nameFaults).constData());
        // Another letter than the one straddleFaults() pastes, so a name left over from that check
        // cannot pass for the saved one.
        const QString shortName(31, QChar(u'b'));
        pasteInto(name, shortName + kThumb);
        QCOMPARE(name->text(), shortName);
        click(sheet->findChild<QPushButton *>(QStringLiteral("saveProfileButton")));
        // The message is awaited first, so that the request has been made by the time its body is
        // read.
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("资料已保存")); }));
        QCOMPARE(lastBody(f, "POST", "/zuno/auth/profile/username").value("username").toString(), shortName);
    }
};

ZUNO_TEST_MAIN(TestLimitedFields)
#include "tst_limited_fields.moc"

// The one length limit of text fields: where a text is cut, and what typing,
// pasting, an input method and undo do at the limit, in a one-line and in a
// multi-line field.
#include "core/widgets/length_limit.h"
#include "test_env.h"
#include "test_main.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace zuno;
using namespace zuno::test;

namespace {

const QString kFlag = QStringLiteral("\U0001F1E8\U0001F1F3");                                   // 4 units
const QString kThumb = QStringLiteral("\U0001F44D\U0001F3FD");                                  // 4 units
const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"); // 11 units
const QString kKeycap = QStringLiteral("1\uFE0F\u20E3");                                        // 3 units
const QString kGrin = QStringLiteral("\U0001F600");                                             // 2 units

// A key press that types `text` (an emoji key sends its two units at once).
void typeText(QWidget *field, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
}

void pasteByKey(QWidget *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(field, QKeySequence::Paste);
}

// An input method commits `commit` and goes on composing `preedit`.
void commit(QWidget *field, const QString &commit, const QString &preedit = {})
{
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QCoreApplication::sendEvent(field, &event);
}

QString preeditOf(QPlainTextEdit *field)
{
    return field->textCursor().block().layout()->preeditAreaText();
}

// Where the text being composed stands in its line; -1 when there is none.
int preeditAt(QPlainTextEdit *field)
{
    QTextLayout *layout = field->textCursor().block().layout();
    return layout->preeditAreaText().isEmpty() ? -1 : layout->preeditAreaPosition();
}

} // namespace

class TestLengthLimit : public QObject {
    Q_OBJECT
private slots:
    void cut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("cut");
        QTest::newRow("shorter") << QStringLiteral("abc") << 5 << QStringLiteral("abc");
        QTest::newRow("exactly the limit") << QStringLiteral("abcde") << 5 << QStringLiteral("abcde");
        QTest::newRow("flag over the limit") << "ab" + kFlag << 4 << QStringLiteral("ab");
        QTest::newRow("flag, then half of the next") << kFlag + kFlag << 6 << kFlag;
        QTest::newRow("skin tone over the limit") << "ab" + kThumb << 4 << QStringLiteral("ab");
        QTest::newRow("zwj family over the limit") << "a" + kFamily << 8 << QStringLiteral("a");
        QTest::newRow("keycap over the limit") << "a" + kKeycap << 3 << QStringLiteral("a");
        QTest::newRow("surrogate pair over the limit") << "ab" + kGrin << 3 << QStringLiteral("ab");
        QTest::newRow("letter and its accent") << QStringLiteral("cafe\u0301") << 4 << QStringLiteral("caf");
        QTest::newRow("cr lf stays together") << QStringLiteral("a\r\nb") << 2 << QStringLiteral("a");
        QTest::newRow("one grapheme longer than the limit") << kFamily << 6 << QString();
        QTest::newRow("no room") << QStringLiteral("abc") << 0 << QString();
        QTest::newRow("a long text") << QString(100000, QChar(u'a')) + kFlag << 100001 << QString(100000, QChar(u'a'));
    }
    void cut()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, cut);
        QCOMPARE(cutToLimit(text, limit), cut);
        QCOMPARE(graphemeCutLength(text, limit), cut.size());
    }

    // A one-line field limited to 8 units: what each edit leaves and where the
    // cursor stands after it.
    void lineFieldEdits_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("selectFrom");
        QTest::addColumn<int>("selectLength"); // 0: the cursor at selectFrom
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("undoable"); // the edit can be undone: its undo steps were kept
        QTest::newRow("paste at the end, a flag over the limit")
            << "abcde" << 5 << 0 << "paste key" << "f" + kFlag << "abcdef" << 6 << "" << true;
        QTest::newRow("paste in the middle keeps the text after it")
            << "abcd" << 2 << 0 << "paste key" << "xy" + kThumb + "z" << "abxycd" << 4 << "" << true;
        QTest::newRow("paste over a selection")
            << "abcdefgh" << 2 << 2 << "paste key" << kGrin + kGrin << "ab" + kGrin + "efgh" << 4 << "" << true;
        QTest::newRow("paste of which nothing fits is refused, the selection kept")
            << "abcdefgh" << 7 << 1 << "paste key" << kFamily << "abcdefgh" << 8 << "h" << false;
        QTest::newRow("paste from the menu")
            << "abc" << 3 << 0 << "paste menu" << "defgh" + kKeycap << "abcdefgh" << 8 << "" << false;
        QTest::newRow("paste from the menu of which nothing fits")
            << "abcdefg" << 7 << 0 << "paste menu" << kGrin << "abcdefg" << 7 << "" << false;
        QTest::newRow("a key on a full field") << "abcdefgh" << 8 << 0 << "type" << "x" << "abcdefgh" << 8 << "" << false;
        QTest::newRow("an emoji key with one unit left") << "abcdefg" << 7 << 0 << "type" << kGrin << "abcdefg" << 7 << "" << false;
        QTest::newRow("an accent typed after a letter with no room")
            << "abcdefgh" << 8 << 0 << "type" << "\u0301" << "abcdefgh" << 8 << "" << false;
        QTest::newRow("input method commit") << "abcdef" << 6 << 0 << "commit" << "g" + kFlag << "abcdefg" << 7 << "" << true;
        QTest::newRow("text set by code") << "" << 0 << 0 << "set" << "abcdefg" + kGrin << "abcdefg" << 7 << "" << false;
    }
    void lineFieldEdits()
    {
        QFETCH(QString, start);
        QFETCH(int, selectFrom);
        QFETCH(int, selectLength);
        QFETCH(QString, edit);
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, selected);
        QFETCH(bool, undoable);

        QLineEdit field(start);
        limitLength(&field, 8);
        QCOMPARE(lengthLimit(&field), 8);
        if (selectLength > 0)
            field.setSelection(selectFrom, selectLength);
        else
            field.setCursorPosition(selectFrom);
        int edits = 0;
        connect(&field, &QLineEdit::textEdited, this, [&] { ++edits; });

        if (edit == "paste key") {
            pasteByKey(&field, input);
        } else if (edit == "paste menu") {
            QGuiApplication::clipboard()->setText(input);
            field.paste();
        } else if (edit == "type") {
            typeText(&field, input);
        } else if (edit == "commit") {
            commit(&field, input, QStringLiteral("zh"));
        } else {
            field.setText(input);
        }
        QCOMPARE(field.text(), text);
        QCOMPARE(field.cursorPosition(), cursor);
        QCOMPARE(field.selectedText(), selected);
        if (edit != "set")
            QCOMPARE(edits, text == start ? 0 : 1);
        if (undoable)
            QVERIFY(field.isUndoAvailable());
    }

    // Undo after a paste that was cut goes back to before it, and never to a
    // text over the limit; a refused key leaves the history as it was.
    void lineFieldUndo()
    {
        QLineEdit field;
        limitLength(&field, 8);
        field.setText(QStringLiteral("ab"));
        field.setCursorPosition(2);
        pasteByKey(&field, "cdef" + kThumb);
        QCOMPARE(field.text(), QStringLiteral("abcdef"));
        typeText(&field, QStringLiteral("g"));
        typeText(&field, QStringLiteral("h"));
        typeText(&field, QStringLiteral("i")); // refused
        QCOMPARE(field.text(), QStringLiteral("abcdefgh"));
        QVERIFY(field.isUndoAvailable());
        field.undo();
        QCOMPARE(field.text(), QStringLiteral("ab"));
        field.redo();
        QCOMPARE(field.text(), QStringLiteral("abcdefgh"));
    }

    // Calling again changes the limit; a validator the field had still rules.
    void lineFieldLimitChangesAndValidatorStays()
    {
        QLineEdit field(QStringLiteral("12345") + kGrin);
        field.setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), &field));
        limitLength(&field, 6);
        QCOMPARE(field.text(), QStringLiteral("12345"));
        typeText(&field, QStringLiteral("x"));
        QCOMPARE(field.text(), QStringLiteral("12345"));
        limitLength(&field, 3);
        QCOMPARE(lengthLimit(&field), 3);
        QCOMPARE(field.text(), QStringLiteral("123"));
        limitLength(&field, 10);
        field.setCursorPosition(3);
        pasteByKey(&field, QStringLiteral("4567890123"));
        QCOMPARE(field.text(), QStringLiteral("1234567890"));
        QLineEdit unlimited;
        QCOMPARE(lengthLimit(&unlimited), -1);
    }

    // A multi-line field limited to 10 units. A cut paste is undone and redone
    // in one step with the part that fitted.
    void plainFieldEdits()
    {
        QPlainTextEdit field;
        field.setPlainText(QStringLiteral("abcdef"));
        limitLength(&field, 10);
        QCOMPARE(lengthLimit(&field), 10);
        field.moveCursor(QTextCursor::End);
        pasteByKey(&field, "gh" + kFlag);
        QCOMPARE(field.toPlainText(), QStringLiteral("abcdefgh"));
        QCOMPARE(field.textCursor().position(), 8);
        field.undo();
        QCOMPARE(field.toPlainText(), QStringLiteral("abcdef"));
        field.redo();
        QCOMPARE(field.toPlainText(), QStringLiteral("abcdefgh"));

        // In the middle, the text after it stays; a line break is one unit.
        field.setPlainText(QStringLiteral("abcdef"));
        QTextCursor at = field.textCursor();
        at.setPosition(3);
        field.setTextCursor(at);
        pasteByKey(&field, "\n" + kGrin + kThumb);
        QCOMPARE(field.toPlainText(), "abc\n" + kGrin + "def");
        QCOMPARE(field.textCursor().position(), 6);

        // Full: a key, an emoji key or an accent adds nothing.
        field.setPlainText(QStringLiteral("abcdefghij"));
        field.moveCursor(QTextCursor::End);
        for (const QString &key : {QStringLiteral("k"), kGrin, QStringLiteral("\u0301")}) {
            typeText(&field, key);
            QCOMPARE(field.toPlainText(), QStringLiteral("abcdefghij"));
        }

        // An input method's commit is cut; what it is still composing stays.
        field.setPlainText(QStringLiteral("abcdef"));
        field.moveCursor(QTextCursor::End);
        commit(&field, "g" + kThumb, QStringLiteral("zh"));
        QCOMPARE(field.toPlainText(), QStringLiteral("abcdefg"));
        QCOMPARE(preeditOf(&field), QStringLiteral("zh"));
        QCOMPARE(preeditAt(&field), 7);
        commit(&field, QStringLiteral("中文字"));
        QCOMPARE(field.toPlainText(), QStringLiteral("abcdefg中文字"));
        QCOMPARE(preeditOf(&field), QString());

        // Set by code: cut at the end; a grapheme longer than the limit goes whole.
        field.setPlainText("abcdefghi" + kKeycap);
        QCOMPARE(field.toPlainText(), QStringLiteral("abcdefghi"));
        field.setPlainText(kFamily);
        QCOMPARE(field.toPlainText(), QString());
    }
};

ZUNO_TEST_MAIN(TestLengthLimit)
#include "tst_length_limit.moc"

#include "core/widgets/length_limit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>

#include <algorithm>
#include <utility>

namespace zuno {

namespace {

constexpr char kLimitProperty[] = "lengthLimit";

// A stretch of a text, [from, to).
struct Span {
    qsizetype from = -1;
    qsizetype to = -1;
};

// What an edit put into `after`: what is left once the start and the end it
// shares with `before` are set aside. Where that is ambiguous ("aa" to "aaa")
// every reading gives the same cut text.
Span changedSpan(QStringView before, QStringView after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return {head, after.size() - tail};
}

// How a text longer than the limit is brought back within it after an edit
// that inserted `inserted`: the end of the insertion goes, [from, to), and
// then, only when the text was too long before the edit, all from `end` on.
struct Trim {
    qsizetype from = 0;
    qsizetype to = 0;
    qsizetype end = -1;
};

Trim trimInsertion(QStringView text, Span inserted, qsizetype limit)
{
    const qsizetype room = limit - (text.size() - (inserted.to - inserted.from));
    qsizetype keep = inserted.from;
    // Graphemes are taken in the text as it stands, so an accent typed after
    // a letter, or the second half of a flag, is a part of what came before.
    if (room > 0)
        keep = std::max(inserted.from, graphemeCutLength(text.first(inserted.to), inserted.from + room));
    Trim trim{keep, inserted.to, -1};
    if (text.size() - (inserted.to - keep) > limit) {
        QString rest = text.first(keep).toString();
        rest += text.sliced(inserted.to);
        trim.end = graphemeCutLength(rest, limit);
    }
    return trim;
}

QString applied(const QString &text, const Trim &trim)
{
    QString out = text.first(trim.from) + text.sliced(trim.to);
    if (trim.end >= 0)
        out.truncate(trim.end);
    return out;
}

// Cuts what an input method commits to what fits beside the `kept` units
// that stay (the selection it replaces is gone). The text it is still
// composing is not part of the field's text and is left as it is.
void fitCommit(QInputMethodEvent *event, qsizetype kept, qsizetype limit)
{
    const QString commit = event->commitString();
    if (commit.isEmpty())
        return;
    const qsizetype room = limit - (kept - event->replacementLength());
    if (commit.size() <= room)
        return;
    event->setCommitString(commit.first(graphemeCutLength(commit, room)), event->replacementStart(),
                           event->replacementLength());
}

// A one-line field's limit: a validator, since every change of a QLineEdit's
// text goes through its validator before it is shown or signalled.
class LineLimit final : public QValidator {
public:
    LineLimit(QLineEdit *field, int limit)
        : QValidator(field), field_(field), inner_(field->validator()), limit_(limit), accepted_(field->text())
    {
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { accepted_ = text; });
        field->installEventFilter(this);
    }

    void setLimit(int limit) { limit_ = limit; }

    State validate(QString &input, int &pos) const override
    {
        const State state = inner_ ? inner_->validate(input, pos) : Acceptable;
        if (state == Invalid || input.size() <= limit_)
            return state;
        // A text set by code starts the undo history afresh; an edit has a
        // step in it.
        if (!field_->isUndoAvailable()) {
            input.truncate(graphemeCutLength(input, limit_));
            pos = std::min(pos, int(input.size()));
            return state;
        }
        const Span inserted = changedSpan(accepted_, input);
        const Trim trim = trimInsertion(input, inserted, limit_);
        // Refused: the field puts back the text it had, with its undo steps.
        if (trim.from == inserted.from)
            return Invalid;
        // Taken cut: the field starts its undo history afresh with it.
        input = applied(input, trim);
        pos = int(std::min(trim.from, input.size()));
        return state;
    }

    void fixup(QString &input) const override
    {
        if (inner_)
            inner_->fixup(input);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != field_)
            return false;
        if (event->type() == QEvent::InputMethod) {
            fitCommit(static_cast<QInputMethodEvent *>(event), keptOnInsert(), limit_);
        } else if (event->type() == QEvent::KeyPress && !field_->isReadOnly() &&
                   static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste)) {
            // Pasted whole, the text would be cut by validate(), which loses
            // the undo history: paste what fits, as one more undoable edit.
            const QString clip = QGuiApplication::clipboard()->text();
            const qsizetype room = limit_ - keptOnInsert();
            if (clip.size() > room) {
                const QString fits = clip.first(graphemeCutLength(clip, room));
                if (!fits.isEmpty())
                    field_->insert(fits);
                event->accept();
                return true;
            }
        }
        return false;
    }

private:
    // The units that stay when something is inserted: all but the selection.
    qsizetype keptOnInsert() const { return field_->text().size() - field_->selectedText().size(); }

    QLineEdit *field_;
    QPointer<const QValidator> inner_;
    int limit_;
    QString accepted_; // the text last shown, which an edit started from
};

// A multi-line field's limit. Its document reports where each edit changed
// it; the part of the insertion that does not fit goes in the same undo step.
class TextLimit final : public QObject {
public:
    TextLimit(QPlainTextEdit *field, int limit) : QObject(field), field_(field), limit_(limit)
    {
        QTextDocument *doc = field->document();
        connect(doc, &QTextDocument::contentsChange, this, [this](int from, int, int added) {
            if (changed_.from < 0)
                changed_ = {from, from + added};
            else
                changed_ = {std::min<qsizetype>(changed_.from, from), std::max<qsizetype>(changed_.to, from + added)};
        });
        connect(doc, &QTextDocument::contentsChanged, this, [this] { enforce(); });
        field->installEventFilter(this);
    }

    void setLimit(int limit) { limit_ = limit; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == field_ && event->type() == QEvent::InputMethod) {
            const qsizetype kept = length() - field_->textCursor().selectedText().size();
            fitCommit(static_cast<QInputMethodEvent *>(event), kept, limit_);
        }
        return false;
    }

private:
    qsizetype length() const { return field_->document()->characterCount() - 1; }

    void enforce()
    {
        const Span changed = std::exchange(changed_, Span{});
        if (trimming_ || length() <= limit_)
            return;
        // Document positions are the plain text's indices: each line break is
        // one unit in both.
        const QString text = field_->toPlainText();
        Span inserted{text.size(), text.size()}; // unknown: cut at the end
        if (changed.from >= 0) {
            inserted.from = std::clamp<qsizetype>(changed.from, 0, text.size());
            inserted.to = std::clamp<qsizetype>(changed.to, inserted.from, text.size());
        }
        const Trim trim = trimInsertion(text, inserted, limit_);
        const QScopedValueRollback<bool> busy(trimming_, true);
        QTextCursor cursor(field_->document());
        cursor.joinPreviousEditBlock();
        if (trim.to > trim.from) {
            cursor.setPosition(int(trim.from));
            cursor.setPosition(int(trim.to), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        if (trim.end >= 0) {
            cursor.setPosition(int(trim.end));
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.endEditBlock();
        changed_ = {};
    }

    QPlainTextEdit *field_;
    int limit_;
    Span changed_;
    bool trimming_ = false;
};

} // namespace

qsizetype graphemeCutLength(QStringView text, qsizetype limit)
{
    if (limit <= 0)
        return 0;
    if (text.size() <= limit)
        return text.size();
    // Whether a grapheme ends at `limit` depends on what comes before it and
    // on the character starting there, never on anything after that.
    const QStringView head = text.first(std::min(text.size(), limit + 2));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    finder.setPosition(limit);
    if (finder.isAtBoundary())
        return limit;
    return std::max<qsizetype>(0, finder.toPreviousBoundary());
}

QString cutToLimit(const QString &text, qsizetype limit)
{
    return text.first(graphemeCutLength(text, limit));
}

void limitLength(QLineEdit *field, int limit)
{
    field->setProperty(kLimitProperty, limit);
    if (auto *existing = dynamic_cast<LineLimit *>(const_cast<QValidator *>(field->validator())))
        existing->setLimit(limit);
    else
        field->setValidator(new LineLimit(field, limit));
    if (field->text().size() > limit)
        field->setText(cutToLimit(field->text(), limit));
}

void limitLength(QPlainTextEdit *field, int limit)
{
    field->setProperty(kLimitProperty, limit);
    TextLimit *existing = nullptr;
    for (QObject *child : field->children())
        if (auto *t = dynamic_cast<TextLimit *>(child))
            existing = t;
    if (existing)
        existing->setLimit(limit);
    else
        new TextLimit(field, limit);
    if (field->toPlainText().size() > limit)
        field->setPlainText(cutToLimit(field->toPlainText(), limit));
}

int lengthLimit(const QWidget *field)
{
    const QVariant limit = field ? field->property(kLimitProperty) : QVariant();
    return limit.isValid() ? limit.toInt() : -1;
}

} // namespace zuno

/*
 * Shows a titled list of choices in a bottom sheet and hands back the index of the one tapped.
 * showChoiceSheet() wraps a ChoiceSheet in an IosSheet and waits; each row knows its index and
 * closes the sheet with it, and that number becomes the coroutine's result. The sheet itself holds
 * no selection: which rows look checked or highlighted comes from the caller's list.
 */
#include "features/home/choice_sheet.h"

#include "core/widgets/icon_font.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zuno {

namespace {

class Dot : public QWidget {
public:
    explicit Dot(QColor color) : color_(color) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        // The inset of 1 px on each side leaves a circle of 12 px in the 14 px widget, so its
        // smoothed edge isn't cut off.
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    QColor color_;
};

// One choice; a tap closes the sheet with its index.
class RowWidget : public QWidget {
public:
    explicit RowWidget(int index) : index_(index) { setCursor(Qt::PointingHandCursor); }

protected:
    // A release outside the row closes nothing, so sliding off before letting go calls off the
    // choice.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            IosSheet::close(this, index_);
    }

private:
    int index_;
};

} // namespace

ChoiceSheet::ChoiceSheet(Theme &theme, const QString &title, const QString &caption, const QList<ChoiceRow> &rows,
                         QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("choiceSheet"));
    const ColorScheme &c = theme.colors();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 8, 16, 12);
    col->setSpacing(4);
    auto *titleLabel = plainLabel(title);
    titleLabel->setObjectName(QStringLiteral("choiceSheetTitle"));
    titleLabel->setFont(theme.font(17, QFont::DemiBold));
    setTextColor(titleLabel, c.onSurface);
    col->addWidget(titleLabel);
    if (!caption.isEmpty()) {
        auto *cap = plainLabel(caption);
        cap->setObjectName(QStringLiteral("choiceSheetCaption"));
        cap->setWordWrap(true);
        cap->setFont(theme.font(13));
        setTextColor(cap, c.onSurfaceVariant);
        col->addWidget(cap);
    }
    auto *list = new QWidget;
    auto *listCol = new QVBoxLayout(list);
    listCol->setContentsMargins(0, 4, 0, 0);
    listCol->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        const ChoiceRow &r = rows.at(i);
        // The position in rows is what the caller gets back, so the widgets must be made in the
        // list's order, without skipping any.
        auto *row = new RowWidget(i);
        row->setObjectName(r.objectName);
        row->setProperty("checked", r.checked);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(4, 10, 4, 10);
        h->setSpacing(12);
        // Highlighted and checked are separate: the first colours the icon and label and makes the
        // label bold, the second adds the tick at the end. A row can have either, both or neither.
        const QColor accent = r.highlighted ? c.primary : c.onSurfaceVariant;
        // A dot wins over an icon when a row has both. With neither, the text starts at the row's
        // left margin.
        if (r.dot) {
            h->addWidget(new Dot(*r.dot));
        } else if (r.icon) {
            auto *icon = new QLabel;
            icon->setObjectName(QStringLiteral("choiceIcon"));
            icon->setPixmap(iconPixmap(*r.icon, accent, 22));
            icon->setFixedWidth(24);
            icon->setAlignment(Qt::AlignCenter);
            h->addWidget(icon);
        }
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *label = plainLabel(r.label);
        label->setObjectName(QStringLiteral("choiceLabel"));
        label->setFont(theme.font(15, r.highlighted ? QFont::Bold : QFont::Normal));
        setTextColor(label, r.highlighted ? c.primary : c.onSurface);
        texts->addWidget(label);
        if (!r.description.isEmpty()) {
            auto *desc = plainLabel(r.description);
            desc->setFont(theme.font(12));
            setTextColor(desc, c.onSurfaceVariant);
            texts->addWidget(desc);
        }
        h->addLayout(texts, 1);
        if (r.checked) {
            auto *check = new QLabel;
            check->setObjectName(QStringLiteral("choiceCheck"));
            check->setPixmap(iconPixmap(Icon::Check, c.primary, 22));
            h->addWidget(check);
        }
        listCol->addWidget(row);
    }
    // Takes up spare height, so a few rows in a tall sheet stay together at the top instead of
    // spreading out.
    listCol->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    // The rows lie on the sheet itself: neither the scroll area nor the list
    // paints a box of its own (setWidget turns the list's filling on).
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    col->addWidget(scroll, 1);
}

// The texts and rows are taken by value because the coroutine lives on until the sheet closes, by
// which time the caller's own may be gone.
QCoro::Task<std::optional<int>> showChoiceSheet(QWidget *context, Theme &theme, QString title, QString caption,
                                                QList<ChoiceRow> rows, std::optional<int> height)
{
    IosSheetOptions options;
    options.height = height;
    // A height asked for is the least: at a large text size the rows need more.
    options.fitContent = height.has_value();
    // The type given here has to match the int that a row passes to IosSheet::close().
    co_return co_await showIosSheet<int>(context, new ChoiceSheet(theme, title, caption, rows), options);
}

} // namespace zuno

#include "moc_choice_sheet.cpp"

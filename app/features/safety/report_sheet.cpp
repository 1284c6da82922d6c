/*
 * Gathers one reason and an optional detail text, then sends them as a report through the
 * session's client. The constructor builds the widgets once; from then on reason_ and submitting_
 * drive the display, which refresh() copies into the widgets before restyle() colours them.
 * submit() turns away a second send and starts the coroutine _submit(), which holds its own copies
 * because the sheet can be gone when the answer comes. A failure leaves the form open for another
 * try, while success closes it and shows a message on the window. showReportSheet() is the way in:
 * it needs an overlay host and completes when the sheet closes.
 */
#include "features/safety/report_sheet.h"

#include "core/async/task_util.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/length_limit.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/elided_text.h"
#include "core/widgets/icon_font.h"
#include "state/session_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

#include <exception>

namespace zuno {

// Built on the first call and shared afterwards, so the returned reference stays good while the
// program runs. Keys must be unique, because chip() returns the first button that carries the key.
const QList<ReportReason> &reportReasons()
{
    static const QList<ReportReason> reasons = {
        {QStringLiteral("politics"), QStringLiteral("政治敏感")}, {QStringLiteral("porn"), QStringLiteral("色情低俗")},
        {QStringLiteral("gamble"), QStringLiteral("赌博")},       {QStringLiteral("fraud"), QStringLiteral("诈骗")},
        {QStringLiteral("violence"), QStringLiteral("暴力血腥")}, {QStringLiteral("abuse"), QStringLiteral("辱骂骚扰")},
        {QStringLiteral("spam"), QStringLiteral("垃圾广告")},     {QStringLiteral("minor"), QStringLiteral("涉未成年人")},
        {QStringLiteral("other"), QStringLiteral("其他")},
    };
    return reasons;
}

std::optional<QString> reportPreviewText(const QString &preview)
{
    // Trimming comes before the length test, so blanks at the ends do not use up the limit. A text
    // of 80 units passes unchanged; with 81 it is cut and gains the ellipsis, which comes on top
    // of the 80.
    const QString trimmed = preview.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.size() <= ReportSheet::kPreviewMax)
        return trimmed;
    return cutToLimit(trimmed, ReportSheet::kPreviewMax) + QChar(0x2026);
}

namespace {

// Lays its items out in rows, wrapping to the next row when one is full.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget *parent, int hSpacing, int vSpacing) : QLayout(parent), h_(hSpacing), v_(vSpacing)
    {
        // arrange() and minimumSize() do not read the margins, so other values would not move the
        // items.
        setContentsMargins(0, 0, 0, 0);
    }
    // A layout owns its items but not the widgets they wrap; those belong to their parent widget.
    ~FlowLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem *item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    // QList::value() gives null for an index outside the list, as Qt expects of itemAt().
    QLayoutItem *itemAt(int i) const override { return items_.value(i); }
    // Qt and the destructor empty a layout by taking items until null comes back, so a bad index
    // must not assert.
    QLayoutItem *takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    // Narrower rows wrap more often, so the height depends on the width; without this, Qt would
    // not ask heightForWidth().
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the arrangement setGeometry() applies, so the height promised and the height
    // used agree.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // The smallest useful size holds the largest single item, which is one item per row; the
    // height really needed comes from heightForWidth().
    QSize minimumSize() const override
    {
        QSize size;
        for (const QLayoutItem *item : items_)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    // Moves a cursor from left to right and remembers the tallest item of the row. With a width of
    // 200, gaps of 8 and three items of 90 by 30, the second ends at 188 and fits; the third would
    // end at 196 + 90 = 286, so it goes to y = 38 and the result is 68.
    int arrange(const QRect &rect, bool apply) const
    {
        int x = rect.x();
        int y = rect.y();
        int rowHeight = 0;
        for (QLayoutItem *item : items_) {
            const QSize hint = item->sizeHint();
            // The first item of a row is not wrapped, so one wider than the whole area does not
            // leave an empty row above it. QRect::right() is one less than left plus width, hence
            // the + 1: an item that ends exactly at the edge still fits.
            if (x > rect.x() && x + hint.width() > rect.right() + 1) {
                x = rect.x();
                y += rowHeight + v_;
                rowHeight = 0;
            }
            if (apply)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + h_;
            rowHeight = std::max(rowHeight, hint.height());
        }
        return y + rowHeight - rect.y();
    }

    QList<QLayoutItem *> items_;
    int h_;
    int v_;
};

// The small bar at the top of the sheet's content.
class DragBar : public QWidget {
public:
    DragBar(Theme &theme, QWidget *parent) : QWidget(parent), theme_(theme) { setFixedHeight(12); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bar;
        // The bar is 4 px high at y = 4, which leaves 4 px free above and below it in the 12 px
        // widget.
        bar.addRoundedRect(QRectF((width() - 32) / 2.0, 4, 32, 4), 2, 2);
        p.fillPath(bar, withAlpha(theme_.colors().onSurfaceVariant, 0.25));
    }

private:
    Theme &theme_;
};

} // namespace

ReportSheet::ReportSheet(ProviderContainer &container, QString preview, QString targetId, QString targetType,
                         QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), targetId_(std::move(targetId)),
      targetType_(std::move(targetType))
{
    setObjectName(QStringLiteral("reportSheet"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("reportScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so the notice and the chips wrap instead of running
    // out of sight with no horizontal bar to reach them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 0, 20, 20);
    col->setSpacing(0);

    col->addWidget(new DragBar(theme_, content));
    col->addSpacing(8);

    title_ = new QLabel(QStringLiteral("举报"), content);
    title_->setObjectName(QStringLiteral("reportTitle"));
    col->addWidget(title_);
    col->addSpacing(6);

    notice_ = new QLabel(QStringLiteral("请选择举报理由，我们将在核实后依规处理。恶意举报可能影响您的账号使用。"), content);
    notice_->setObjectName(QStringLiteral("reportNotice"));
    notice_->setWordWrap(true);
    col->addWidget(notice_);
    col->addSpacing(12);

    previewBox_ = new RoundedBox(theme_, 10, &ColorScheme::surfaceContainerHigh, content);
    previewBox_->setObjectName(QStringLiteral("reportPreviewBox"));
    auto *previewLayout = new QVBoxLayout(previewBox_);
    previewLayout->setContentsMargins(12, 10, 12, 10);
    preview_ = new ElidedText(2, previewBox_);
    preview_->setObjectName(QStringLiteral("reportPreview"));
    previewLayout->addWidget(preview_);
    const std::optional<QString> shown = reportPreviewText(preview);
    preview_->setText(shown.value_or(QString()));
    previewBox_->setVisible(shown.has_value());
    col->addWidget(previewBox_);
    // Hiding the box would not remove a spacer below it, so the gap is added only together with a
    // visible preview.
    if (shown)
        col->addSpacing(12);

    auto *chipArea = new QWidget(content);
    auto *flow = new FlowLayout(chipArea, 8, 8);
    for (const ReportReason &reason : reportReasons()) {
        auto *chip = new QPushButton(reason.label, chipArea);
        chip->setObjectName(QStringLiteral("reportReason_") + reason.key);
        chip->setProperty("reasonKey", reason.key);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setAutoDefault(false);
        // Clicking a chip leaves the keyboard focus where it is, for instance in the detail field.
        chip->setFocusPolicy(Qt::NoFocus);
        const QString key = reason.key;
        connect(chip, &QPushButton::clicked, this, [this, key] { selectReason(key); });
        flow->addWidget(chip);
        chips_.append(chip);
    }
    col->addWidget(chipArea);
    col->addSpacing(14);

    detail_ = new QPlainTextEdit(content);
    detail_->setObjectName(QStringLiteral("reportDetail"));
    detail_->setPlaceholderText(QStringLiteral("补充说明（选填）：可描述具体情况"));
    // Tab moves to the next widget instead of putting a tab character into the detail.
    detail_->setTabChangesFocus(true);
    detail_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    detail_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    detail_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    limitLength(detail_, kDetailMax);
    // Typing, pasting and deleting can all change the number of wrapped lines, so the height is
    // fitted after each change.
    connect(detail_, &QPlainTextEdit::textChanged, this, [this] { fitDetail(); });
    col->addWidget(detail_);
    col->addSpacing(16);

    submit_ = new QPushButton(content);
    submit_->setObjectName(QStringLiteral("reportSubmit"));
    submit_->setAutoDefault(false);
    submit_->setCursor(Qt::PointingHandCursor);
    submit_->setMinimumHeight(46);
    // The button has no text of its own; this inner row centres the label with either the spinner
    // or the icon before it.
    auto *buttonRow = new QHBoxLayout(submit_);
    buttonRow->setContentsMargins(16, 0, 16, 0);
    buttonRow->setSpacing(8);
    buttonRow->addStretch(1);
    spinner_ = new ProgressSpinner(18, submit_);
    spinner_->setObjectName(QStringLiteral("reportSubmitSpinner"));
    submitIcon_ = new QLabel(submit_);
    // Mouse events pass through to the button, which so handles hover and press over its whole
    // area.
    submitIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    submitLabel_ = new QLabel(submit_);
    submitLabel_->setObjectName(QStringLiteral("reportSubmitText"));
    submitLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    buttonRow->addWidget(spinner_);
    buttonRow->addWidget(submitIcon_);
    buttonRow->addWidget(submitLabel_);
    buttonRow->addStretch(1);
    connect(submit_, &QPushButton::clicked, this, &ReportSheet::submit);
    col->addWidget(submit_);
    col->addStretch(1);

    // The scroll area becomes the owner of content, which had no parent until here.
    scroll->setWidget(content);
    // setWidget turns the fill on; the sheet's frosted panel shows through instead.
    content->setAutoFillBackground(false);

    // Bound after all widgets exist, since restyle() uses them without null checks. refresh() then
    // sets the opening state: no reason, a disabled button and no spinner.
    theme_.bind(this, [this] { restyle(); });
    refresh();
    fitDetail();
}

ReportSheet::~ReportSheet() = default;

// Null means that no chip carries the key; selectReason() uses this as its test for a valid
// reason.
QPushButton *ReportSheet::chip(const QString &key) const
{
    for (QPushButton *c : chips_)
        if (c->property("reasonKey").toString() == key)
            return c;
    return nullptr;
}

QString ReportSheet::previewShown() const
{
    // isHidden() reports the box's own flag; isVisible() would also be false while the sheet
    // itself is not on screen.
    return previewBox_->isHidden() ? QString() : preview_->text();
}

QString ReportSheet::submitText() const
{
    return submitLabel_->text();
}

void ReportSheet::selectReason(const QString &key)
{
    // An unknown key leaves the earlier choice in place. A change made during a send affects just
    // the next one, as _submit() works on its own copy.
    if (!chip(key))
        return;
    reason_ = key;
    refresh();
}

void ReportSheet::submit()
{
    // The button is disabled in the same two cases, but submit() is public and can be called
    // without it.
    if (!reason_ || submitting_)
        return;
    // Must be set before _submit() is called: a QCoro task runs at once up to its first
    // suspension, and without a client it gets to its end there and clears the flag. Set
    // afterwards, the flag would stay on.
    submitting_ = true;
    refresh();
    // (The medium haptic pulse of touch devices has no desktop counterpart.)
    detach(_submit(*reason_, detail_->toPlainText()), QStringLiteral("[report]"));
}

QCoro::Task<> ReportSheet::_submit(QString reason, QString detail)
{
    // Becomes null if the sheet is destroyed during the request. After the co_await no member of
    // the sheet may be used before this has been tested.
    QPointer<ReportSheet> self(this);
    const QString targetType = targetType_;
    const QString targetId = targetId_;
    std::optional<QString> failure;
    try {
        // The shared pointer in the coroutine keeps the client alive until the request is done,
        // even if the provider gives up its own.
        std::shared_ptr<StoatClient> client = container_.get(stoatClientProvider).peek();
        // Thrown into the catch below, so a missing client ends like a failed request.
        if (!client)
            throw std::runtime_error("no client");
        // No value means the report was accepted; a value is the text to show the user.
        failure = co_await client->submitSafetyReport(targetType, targetId, reason, detail);
    } catch (const std::exception &e) {
        // Whatever went wrong, the user can try again.
        qWarning().noquote() << "[report]" << e.what();
        failure = kFailed;
    } catch (...) {
        failure = kFailed;
    }
    if (!self)
        co_return;
    // A sheet that was closed may still exist as a widget. The request is not cancelled then, but
    // its outcome is not announced.
    if (IosSheet *sheet = IosSheet::of(self); sheet && sheet->isClosed())
        co_return;
    // The button works again from here, with the chosen reason and the detail still in the form
    // after a failure.
    self->submitting_ = false;
    self->refresh();
    if (!failure) {
        // Looked up before closing, while the sheet still sits in the widget tree that leads to
        // the host; the message has to outlast the sheet.
        QPointer<OverlayHost> host = OverlayHost::of(self);
        IosSheet::close(self);
        if (host)
            showSnackBar(host, kSubmitted);
        co_return;
    }
    showSnackBar(self, *failure);
}

void ReportSheet::fitDetail()
{
    // One to three lines high; longer text scrolls inside the field.
    const QFontMetrics fm(detail_->font());
    // A block is one paragraph and counts its wrapped lines, but at least one, because a paragraph
    // not laid out yet reports zero. Paragraphs of 3 and 1 lines add up to 4, which is clamped to
    // 3.
    int lines = 0;
    for (QTextBlock b = detail_->document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 3);
    // Margin and frame count twice, for top and bottom. A margin of 4 without a frame line gives 8
    // + 0 + 16 = 24 px on top of the text lines.
    const int frame = int(detail_->document()->documentMargin() * 2) + detail_->frameWidth() * 2 + 16;
    detail_->setFixedHeight(lines * fm.lineSpacing() + frame);
}

// Has to be called after each change of reason_ or submitting_. The order inside matters too:
// restyle() comes last because it reads the chips' property and the button's enabled state set
// here.
void ReportSheet::refresh()
{
    for (QPushButton *c : chips_) {
        const bool selected = reason_ && c->property("reasonKey").toString() == *reason_;
        c->setProperty("selected", selected);
    }
    submit_->setEnabled(reason_.has_value() && !submitting_);
    spinner_->setVisible(submitting_);
    submitIcon_->setVisible(!submitting_);
    submitLabel_->setText(submitting_ ? QStringLiteral("提交中…") : QStringLiteral("提交举报"));
    restyle();
}

void ReportSheet::restyle()
{
    const ColorScheme &c = theme_.colors();
    title_->setFont(theme_.font(18, QFont::Bold));
    setTextColor(title_, c.onSurface);
    notice_->setFont(theme_.font(12.5));
    setTextColor(notice_, c.onSurfaceVariant);
    preview_->setFont(theme_.font(13.5));
    preview_->setColor(c.onSurfaceVariant);

    for (QPushButton *chip : chips_) {
        const bool selected = chip->property("selected").toBool();
        // Bold text makes the selected chip wider, so choosing one can push later chips into
        // another row.
        chip->setFont(theme_.font(14, selected ? QFont::Bold : QFont::Normal));
        chip->setStyleSheet(
            selected ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %1; border-radius: 16px;"
                                      " padding: 6px 14px; }")
                           .arg(cssColor(c.primary), cssColor(c.onPrimary))
                     : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                      " border-radius: 16px; padding: 6px 14px; }"
                                      "QPushButton:hover { background: %3; }")
                           .arg(cssColor(c.onSurface), cssColor(c.outlineVariant), cssColor(withAlpha(c.onSurface, 0.06))));
    }

    detail_->setFont(theme_.font(14));
    detail_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none; border-radius: 10px;"
                                          " padding: 4px 6px; }")
                               .arg(cssColor(c.fieldFill), cssColor(c.onSurface)));
    // Taken after the style sheet is set, with one role changed, so the hint gets its own colour
    // beside that of typed text.
    QPalette dp = detail_->palette();
    dp.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    detail_->setPalette(dp);

    const bool enabled = submit_->isEnabled();
    const QColor fg = enabled ? c.onPrimary : withAlpha(c.onSurface, 0.38);
    submit_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; }")
                               .arg(cssColor(enabled ? c.primary : withAlpha(c.onSurface, 0.12))));
    submitLabel_->setFont(theme_.font(15, QFont::DemiBold));
    // While sending, the button is disabled and fg would be the 0.38 tone; the label uses 0.6
    // instead, like the spinner next to it.
    setTextColor(submitLabel_, submitting_ ? withAlpha(c.onSurface, 0.6) : fg);
    submitIcon_->setPixmap(iconPixmap(Icon::Flag, fg, 18));
    spinner_->setColor(withAlpha(c.onSurface, 0.6));
    // The font set above can change the line height and the wrapping.
    fitDetail();
}

QCoro::Task<> showReportSheet(QWidget *context, QString preview, QString targetId, QString targetType)
{
    // The host also supplies the container for the sheet. Without one the task completes at once,
    // so a caller awaiting it goes on.
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        qWarning() << "[report] no window to show the sheet in";
        co_return;
    }
    auto *sheet = new ReportSheet(host->container(), std::move(preview), std::move(targetId), std::move(targetType));
    co_await showIosSheet<QVariant>(context, sheet);
}

} // namespace zuno

/*
 * Shows the wallet's bills under three filter chips. A chip click only writes the filter provider;
 * the section watches that provider and the transactions provider, and a change in either runs
 * rebuild(). That one method marks the chips, picks one of four states for the box and, for a
 * loaded list, recreates the tiles from scratch. The section does no filtering itself and draws
 * the list as the provider holds it. Colours and fonts go another way: chips, tiles and section
 * each register their own applyTheme() with the theme.
 */
#include "features/wallet/wallet_transactions.h"

#include "core/platform/clock.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/elided_text.h"
#include "features/wallet/wallet_format.h"
#include "features/wallet/wallet_providers.h"
#include "features/wallet/wallet_sections.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zuno {

// ---- FilterChip ----------------------------------------------------------------------

FilterChip::FilterChip(Theme &theme, const QString &label, std::optional<bool> value, QWidget *parent)
    : QPushButton(label, parent), theme_(theme), value_(value)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(30);
    // The constructor makes no direct call to applyTheme(), so the chip's look comes from this
    // binding until setSelected() changes it.
    theme_.bind(this, [this] { applyTheme(); });
}

void FilterChip::setSelected(bool selected)
{
    // rebuild() calls this on all chips at each change of state; returning early spares the
    // unchanged ones a new style sheet.
    if (selected_ == selected)
        return;
    selected_ = selected;
    setProperty("selected", selected);
    applyTheme();
}

void FilterChip::applyTheme()
{
    const ColorScheme &c = theme_.colors();
    setFont(theme_.font(13, selected_ ? QFont::Bold : QFont::Normal));
    const QColor text = selected_ ? c.primary : c.onSurfaceVariant;
    const QColor fill = selected_ ? withAlpha(c.primary, 0.14) : QColor(Qt::transparent);
    // The radius of 15px is half the fixed height of 30, which gives the chip fully round ends.
    // Change the two together.
    setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 15px;"
                                 " padding: 0 12px; }")
                      .arg(cssColor(text), cssColor(fill)));
}

// ---- TxTile --------------------------------------------------------------------------

TxTile::Style TxTile::_styleFor(WalletTxType::Value type, const ColorScheme &colors)
{
    // There is no default case, so a compiler can warn when a new type is added without a style.
    // An unknown type leaves the switch and gets the receipt icon. Withdraw and the fallback take
    // theme colours while the others are fixed, so the style has to be looked up again after a
    // theme change.
    switch (type) {
    case WalletTxType::recharge:
        return {Icon::CardPlus, QColor::fromRgba(kGreen)};
    case WalletTxType::giftSpend:
        return {Icon::GiftCard, QColor::fromRgba(kRed)};
    case WalletTxType::voiceIncome:
        return {Icon::ExternalMic, QColor::fromRgba(kGreen)};
    case WalletTxType::withdraw:
        return {Icon::Bank, colors.primary};
    case WalletTxType::refund:
        return {Icon::Undo, QColor::fromRgba(kOrange)};
    case WalletTxType::unknown:
        break;
    }
    return {Icon::Receipt, colors.onSurfaceVariant};
}

QString TxTile::amountTextFor(const WalletTransaction &tx)
{
    // A coin change takes precedence: when it is present, amountCents is not shown at all.
    if (!tx.coinDelta)
        return formatSignedYuan(tx.amountCents);
    // QString::number() supplies the minus sign, so only the plus is added here. A delta of -50
    // gives "-50 云栖币", and 0 gives "+0 云栖币".
    return (*tx.coinDelta >= 0 ? QStringLiteral("+") : QString()) + QString::number(*tx.coinDelta) +
           QStringLiteral(" 云栖币");
}

bool TxTile::isGain(const WalletTransaction &tx)
{
    // Tests the same number that amountTextFor() prints, but strictly above zero: a delta of 0 is
    // written with a plus and still is no gain.
    return tx.coinDelta ? *tx.coinDelta > 0 : tx.amountCents > 0;
}

TxTile::TxTile(Theme &theme, const WalletTransaction &tx, const QDateTime &now, QWidget *parent)
    : QWidget(parent), theme_(theme), tx_(tx)
{
    setObjectName(QStringLiteral("txTile"));
    // The layout is installed on the tile, so the widgets added to it become the tile's children
    // and are deleted with it.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    icon_ = new QLabel;
    icon_->setFixedSize(38, 38);
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    title_ = new ElidedText(1);
    title_->setObjectName(QStringLiteral("txTitle"));
    title_->setText(tx.title);
    titleRow->addWidget(title_);
    badge_ = plainLabel(QStringLiteral("处理中"));
    badge_->setObjectName(QStringLiteral("pendingBadge"));
    badge_->setVisible(tx.isPending());
    titleRow->addWidget(badge_);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    subtitle_ = plainLabel(tx.subtitle.value_or(QString()));
    subtitle_->setObjectName(QStringLiteral("txSubtitle"));
    subtitle_->setVisible(tx.subtitle.has_value());
    texts->addWidget(subtitle_);
    time_ = plainLabel(formatTxTime(tx.createdAt, now));
    // Formatted once against the `now` passed in. The text does not age by itself; a new tile is
    // needed to bring it up to date.
    time_->setObjectName(QStringLiteral("txTime"));
    texts->addWidget(time_);
    row->addLayout(texts, 1);

    amount_ = plainLabel(amountTextFor(tx));
    amount_->setObjectName(QStringLiteral("txAmount"));
    row->addWidget(amount_, 0, Qt::AlignVCenter);
    theme_.bind(this, [this] { applyTheme(); });
}

TxTile::Style TxTile::style() const
{
    return _styleFor(tx_.type, theme_.colors());
}

QString TxTile::amountText() const
{
    return amount_->text();
}

QColor TxTile::amountColor() const
{
    // A spend, a withdrawal or a zero amount uses the normal text colour; red appears in the icon
    // of a gift spend, not in the amount.
    return isGain(tx_) ? QColor::fromRgba(kGreen) : theme_.colors().onSurface;
}

bool TxTile::showsPendingBadge() const
{
    // isHidden() reports the badge's own flag. isVisible() would also be false while the tile or a
    // parent is not yet on screen.
    return !badge_->isHidden();
}

QString TxTile::titleText() const
{
    return title_->text();
}

QString TxTile::subtitleText() const
{
    return subtitle_->isHidden() ? QString() : subtitle_->text();
}

QString TxTile::timeText() const
{
    return time_->text();
}

void TxTile::applyTheme()
{
    const ColorScheme &c = theme_.colors();
    const Style s = style();
    QPixmap square = blankPixmap(38);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is still being painted.
        QPainter p(&square);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(s.color, 0.14));
        p.drawRoundedRect(QRectF(0, 0, 38, 38), 10, 10);
        // The 20-pixel icon sits in the middle of the 38-pixel square: (38 - 20) / 2 = 9. The
        // empty source rectangle means the whole icon pixmap.
        p.drawPixmap(QRectF(9, 9, 20, 20), iconPixmap(s.icon, s.color, 20), QRectF());
    }
    icon_->setPixmap(square);
    title_->setFont(theme_.font(15, QFont::DemiBold));
    title_->setColor(c.onSurface);
    badge_->setFont(theme_.font(11));
    badge_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 1px 6px;")
                              .arg(cssColor(QColor::fromRgba(kOrange)), cssColor(withAlpha(QColor::fromRgba(kOrange), 0.14))));
    for (QLabel *l : {subtitle_, time_}) {
        l->setFont(theme_.font(12));
        setTextColor(l, c.onSurfaceVariant);
    }
    amount_->setFont(theme_.font(15, QFont::Bold));
    // The colour comes from amountColor(), so it has to be set again here: the non-gain colour
    // belongs to the theme.
    setTextColor(amount_, amountColor());
}

// ---- TransactionsSection -------------------------------------------------------------

TransactionsSection::TransactionsSection(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), clock_(container.clock())
{
    setObjectName(QStringLiteral("transactionsSection"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(sectionTitle(theme_, QStringLiteral("账单")));
    header->addStretch(1);
    // The click handlers below outlive this constructor. Capturing this reference by reference
    // binds them to the provider object itself, which must therefore outlive the chips.
    auto &filter = container_.get(walletTxFilterProvider);
    // The value is what the chip writes into the filter: nullopt for all bills, true for income,
    // false for expenses.
    const struct {
        const char *label;
        std::optional<bool> value;
        const char *name;
    } kinds[] = {{"全部", std::nullopt, "chipAll"}, {"收入", true, "chipIncome"}, {"支出", false, "chipExpense"}};
    for (const auto &k : kinds) {
        auto *chip = new FilterChip(theme_, QString::fromUtf8(k.label), k.value);
        chip->setObjectName(QString::fromLatin1(k.name));
        // The chip does not mark itself as selected. It sets the filter, and the watch on the
        // filter leads to rebuild(), so the chips follow the filter even when other code changes
        // it.
        connect(chip, &QPushButton::clicked, this, [&filter, v = k.value] { filter.set(v); });
        chips_.append(chip);
        header->addWidget(chip);
    }
    col->addLayout(header);

    box_ = new RoundedBox(theme_, 16, &ColorScheme::surfaceContainerHigh);
    box_->setObjectName(QStringLiteral("transactionsBox"));
    boxCol_ = new QVBoxLayout(box_);
    boxCol_->setContentsMargins(0, 6, 0, 6);
    boxCol_->setSpacing(0);
    spinner_ = new ProgressSpinner(20);
    spinner_->setObjectName(QStringLiteral("transactionsSpinner"));
    retry_ = new QPushButton(kRetry);
    retry_->setObjectName(QStringLiteral("transactionsRetry"));
    retry_->setFlat(true);
    retry_->setCursor(Qt::PointingHandCursor);
    // Changes nothing on screen directly; the box moves on when the provider's new state reaches
    // rebuild() through the watch.
    connect(retry_, &QPushButton::clicked, this, [this] { container_.get(walletTransactionsProvider).invalidate(); });
    empty_ = plainLabel(kEmpty);
    empty_->setObjectName(QStringLiteral("transactionsEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    // These three stay in the box for the section's whole life and are only shown or hidden,
    // unlike the list, which is deleted and recreated.
    for (QWidget *w : {static_cast<QWidget *>(spinner_), static_cast<QWidget *>(retry_), static_cast<QWidget *>(empty_)}) {
        w->hide();
        boxCol_->addWidget(w, 0, Qt::AlignCenter);
    }
    col->addWidget(box_);

    // Subscribe only after all widgets exist: rebuild() uses spinner_, retry_, empty_ and boxCol_
    // without null checks.
    bindTo(this, filter.watch([this](const std::optional<bool> &) { rebuild(); }));
    bindTo(this, container_.get(walletTransactionsProvider).watch([this](const auto &) { rebuild(); }));
    theme_.bind(this, [this] { applyTheme(); });
    // Sets the first state explicitly, so the section does not depend on a later change to mark a
    // chip or fill the box.
    rebuild();
}

FilterChip *TransactionsSection::chip(std::optional<bool> value) const
{
    // Optionals compare equal when both are empty or both hold the same value, so nullopt ("全部")
    // is never confused with false ("支出").
    for (FilterChip *c : chips_)
        if (c->value() == value)
            return c;
    return nullptr;
}

QList<TxTile *> TransactionsSection::tiles() const
{
    // The tiles are direct children of list_, and the type argument leaves out the dividers.
    // Without a list the result is empty.
    return list_ ? list_->findChildren<TxTile *>(Qt::FindDirectChildrenOnly) : QList<TxTile *>();
}

void TransactionsSection::rebuild()
{
    const std::optional<bool> filter = container_.get(walletTxFilterProvider).peek();
    // Runs before the early return below, so the chips follow the filter in the loading, error and
    // empty states too.
    for (FilterChip *c : chips_)
        c->setSelected(c->value() == filter);

    const AsyncValue<QList<WalletTransaction>> &state = container_.get(walletTransactionsProvider).peek();
    if (state.hasError() && !state.isLoading())
        qDebug().noquote() << "[wallet] bills:" << describeAsyncError(state.error);
    // A retry shows the spinner; a refresh of a loaded list keeps the list.
    Shown next = Shown::Loading;
    // The value is tested first, so a state that holds both a value and an error still shows the
    // bills, and the error is only logged. An error while loading counts as loading, which is what
    // turns the retry button into the spinner.
    if (state.hasValue())
        next = state.value->isEmpty() ? Shown::Empty : Shown::List;
    else if (state.hasError() && !state.isLoading())
        next = Shown::Error;
    // applyTheme() reads this to decide whether there are dividers to recolour.
    shown_ = next;

    // Deletes the old tiles and dividers along with the list, so pointers from an earlier tiles()
    // call are invalid afterwards. The reset to null matters because three of the four states
    // return before a new list is made, and tiles() tests this pointer.
    delete list_;
    list_ = nullptr;
    spinner_->setVisible(next == Shown::Loading);
    retry_->setVisible(next == Shown::Error);
    empty_->setVisible(next == Shown::Empty);
    // The spinner and the messages get 18 pixels above and below; the list brings its own margin
    // of 4.
    boxCol_->setContentsMargins(0, next == Shown::List ? 0 : 18, 0, next == Shown::List ? 0 : 18);
    if (next != Shown::List)
        return;
    list_ = new QWidget;
    list_->setObjectName(QStringLiteral("transactionsList"));
    auto *listCol = new QVBoxLayout(list_);
    listCol->setContentsMargins(0, 4, 0, 4);
    listCol->setSpacing(0);
    // Read once, so all tiles of one build format their times against the same moment.
    const QDateTime now = clock_.now();
    bool first = true;
    for (const WalletTransaction &tx : *state.value) {
        // A divider goes before each bill except the first: three bills give two dividers.
        if (!first) {
            auto *divider = new QWidget;
            divider->setObjectName(QStringLiteral("txDivider"));
            divider->setFixedHeight(1);
            divider->setAttribute(Qt::WA_StyledBackground);
            // The 64px indent lines the divider up with the texts of a TxTile: 14 margin + 38 icon
            // + 12 spacing. It has to follow any change to those numbers.
            divider->setStyleSheet(QStringLiteral("background: %1; margin-left: 64px;")
                                       .arg(cssColor(theme_.colors().outlineVariant)));
            listCol->addWidget(divider);
        }
        first = false;
        // Created without a parent; the layout hands the tile to list_, which later deletes it.
        listCol->addWidget(new TxTile(theme_, tx, now));
    }
    boxCol_->addWidget(list_);
}

void TransactionsSection::applyTheme()
{
    const ColorScheme &c = theme_.colors();
    spinner_->setColor(c.primary);
    retry_->setFont(theme_.font(14));
    retry_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 12px; }")
                              .arg(cssColor(c.primary)));
    empty_->setFont(theme_.font(14));
    setTextColor(empty_, c.onSurfaceVariant);
    // The tiles restyle themselves, but a divider's colour is fixed in its style sheet when it is
    // made. rebuild() does not call this method, so the two cannot loop.
    if (shown_ == Shown::List)
        rebuild(); // the dividers take the new colour
    box_->update();
}

} // namespace zuno

#include "moc_wallet_transactions.cpp"

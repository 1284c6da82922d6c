#include "features/chat/mention_popup.h"

#include "core/widgets/ios_pressable.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "state/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zuno {

MentionOption MentionOption::fromUser(const StoatUser &user)
{
    return {user.id(), user.username(), user.avatarId(), false};
}

MentionOption MentionOption::everyone()
{
    return {QStringLiteral("everyone"), QStringLiteral("everyone"), std::nullopt, true};
}

MentionOption MentionOption::here()
{
    return {QStringLiteral("here"), QStringLiteral("here"), std::nullopt, true};
}

QList<MentionOption> mentionOptions(const QString &query, const UserMap &users)
{
    const QString q = query.toLower();
    QList<MentionOption> out;
    if (QStringLiteral("everyone").contains(q))
        out.append(MentionOption::everyone());
    if (QStringLiteral("here").contains(q))
        out.append(MentionOption::here());
    const int room = kMaxMentionOptions - int(out.size());
    if (room <= 0)
        return out;
    std::vector<const StoatUser *> hits;
    for (const auto &[id, user] : users)
        // Case-insensitive search without a lower-cased copy per user: this runs per keystroke.
        if (q.isEmpty() || user.username().contains(q, Qt::CaseInsensitive))
            hits.push_back(&user);
    const auto before = [](const StoatUser *a, const StoatUser *b) {
        if (a->online() != b->online())
            return a->online();
        return a->username() < b->username();
    };
    const std::size_t n = std::min<std::size_t>(hits.size(), std::size_t(room));
    std::partial_sort(hits.begin(), hits.begin() + std::ptrdiff_t(n), hits.end(), before);
    for (std::size_t i = 0; i < n; ++i)
        out.append(MentionOption::fromUser(*hits[i]));
    return out;
}

std::optional<MentionQuery> findMentionQuery(const QString &text, int caret)
{
    caret = std::clamp(caret, 0, int(text.size()));
    if (caret <= 0)
        return std::nullopt;
    const int at = int(text.lastIndexOf(QLatin1Char('@'), caret - 1));
    if (at < 0)
        return std::nullopt;
    if (at > 0 && text[at - 1] != QLatin1Char(' ') && text[at - 1] != QLatin1Char('\n'))
        return std::nullopt;
    const QString q = text.mid(at + 1, caret - at - 1);
    if (q.size() > kMaxMentionQuery)
        return std::nullopt;
    static const QRegularExpression stop(QStringLiteral("[\\s<@]"));
    if (q.contains(stop))
        return std::nullopt;
    return MentionQuery{q, at};
}

namespace {

class MentionRow : public QWidget {
public:
    MentionRow(ProviderContainer &c, Theme &theme, const MentionOption &o, std::function<void()> onTap)
        : onTap_(std::move(onTap))
    {
        setObjectName(QStringLiteral("mentionRow"));
        setProperty("optionId", o.id);
        setFixedHeight(MentionPopup::kRowHeight);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 4, 12, 4);
        if (o.special) {
            auto *tile = plainLabel(o.id == u"everyone" ? QStringLiteral("👥") : QStringLiteral("📢"));
            tile->setFixedSize(26, 26);
            tile->setAlignment(Qt::AlignCenter);
            tile->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 13px; }")
                                    .arg(cssColor(theme.colors().primaryContainer)));
            row->addWidget(tile);
        } else {
            row->addWidget(new UserAvatar(c, o.id, o.name, o.avatarId, 13));
        }
        auto *label = plainLabel();
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        const QString text = o.special ? QStringLiteral("@") + o.name : o.name;
        label->setText(QFontMetrics(theme.font(14)).elidedText(text, Qt::ElideRight, 320));
        label->setFont(theme.font(14));
        setTextColor(label, theme.colors().onSurface);
        row->addWidget(label, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

} // namespace

MentionPopup::MentionPopup(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("mentionPopup"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(12, 0, 12, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inner_ = new QWidget;
    auto *col = new QVBoxLayout(inner_);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(0);
    scroll->setWidget(inner_);
    l->addWidget(scroll);
    theme_.bind(this, [this, scroll] {
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: %1; border-radius: 10px; }")
                                  .arg(cssColor(theme_.colors().surfaceContainerHigh)));
    });
    hide();
}

void MentionPopup::setOptions(QList<MentionOption> options)
{
    if (options == options_)
        return;
    options_ = std::move(options);
    for (QWidget *r : rows_)
        r->deleteLater();
    rows_.clear();
    auto *col = static_cast<QVBoxLayout *>(inner_->layout());
    for (const MentionOption &o : options_) {
        auto *row = new MentionRow(container_, theme_, o, [this, o] { emit chosen(o); });
        col->addWidget(row);
        rows_.append(row);
    }
    setFixedHeight(std::min(kMaxHeight, int(options_.size()) * kRowHeight + 8));
    setVisible(!options_.isEmpty());
}

} // namespace zuno

#include "moc_mention_popup.cpp"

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
#include <QVarLengthArray>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <ranges>
#include <string_view>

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

namespace {

// Ends each folded name; folded text never holds it (it is no code point).
constexpr char32_t kSeparator = 0xFFFFFFFF;

// One UTF-16 unit folded as QString's case-insensitive search folds it: a low
// surrogate after a high one stands for the whole code point.
inline char32_t foldUnit(char16_t c, char16_t before)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char32_t(c + 32) : char32_t(c);
    if (QChar::isLowSurrogate(c) && QChar::isHighSurrogate(before))
        return QChar::toCaseFolded(QChar::surrogateToUcs4(before, c));
    return QChar::toCaseFolded(char32_t(c));
}

std::u32string foldQuery(QStringView query)
{
    std::u32string out;
    out.reserve(std::size_t(query.size()));
    char16_t before = 0;
    for (const QChar ch : query) {
        out.push_back(foldUnit(ch.unicode(), before));
        before = ch.unicode();
    }
    return out;
}

QList<MentionOption> specialsFor(const QString &lowered)
{
    QList<MentionOption> out;
    if (QStringLiteral("everyone").contains(lowered))
        out.append(MentionOption::everyone());
    if (QStringLiteral("here").contains(lowered))
        out.append(MentionOption::here());
    return out;
}

// The first `room` candidates in the order of `before`, in one pass: most lose
// against the last of the best so far at once.
template<class Candidates, class Before>
QVarLengthArray<quint32, kMaxMentionOptions> bestOf(const Candidates &candidates, std::size_t room, Before before)
{
    QVarLengthArray<quint32, kMaxMentionOptions> best;
    if (room == 0)
        return best;
    for (const quint32 i : candidates) {
        if (std::size_t(best.size()) == room) {
            if (!before(i, best.back()))
                continue;
            best.removeLast();
        }
        best.insert(std::upper_bound(best.begin(), best.end(), i, before), i);
    }
    return best;
}

} // namespace

QList<MentionOption> mentionOptions(const QString &query, const UserMap &users)
{
    return MentionSearch().options(query, users);
}

void MentionSearch::index(const UserMap &users)
{
    users_ = users;
    names_.clear();
    folded_.clear();
    entries_.clear();
    entries_.reserve(std::size_t(users.size()));
    names_.reserve(std::size_t(users.size()) * 12);
    for (const auto &[id, user] : users) {
        const QString &name = user.username();
        entries_.push_back({quint32(names_.size()), quint32(name.size()), user.online()});
        names_.append(reinterpret_cast<const char16_t *>(name.constData()), std::size_t(name.size()));
    }
    // The folded names sit at the same offsets as names_ plus one separator per
    // name before them, which no folded query holds, so one match never spans
    // two names.
    folded_.resize(names_.size() + entries_.size());
    char32_t *out = folded_.data();
    for (const Entry &entry : entries_) {
        const char16_t *units = names_.data() + entry.at;
        char16_t before = 0;
        for (quint32 k = 0; k < entry.size; ++k) {
            *out++ = foldUnit(units[k], before);
            before = units[k];
        }
        *out++ = kSeparator;
    }
    query_.clear();
    hits_.clear();
}

QList<MentionOption> MentionSearch::options(const QString &query, const UserMap &users)
{
    const QString lowered = query.toLower();
    QList<MentionOption> out = specialsFor(lowered);
    std::u32string q = foldQuery(lowered);
    const std::size_t room = std::size_t(std::max(0, kMaxMentionOptions - int(out.size())));
    // Users are matched through a compact copy of their names: the records lie
    // all over memory. The copy holds while the map's data is the same (kept
    // here, so its address cannot be taken by another map).
    const bool sameUsers = indexed_ && users.size() == users_.size()
                           && (users.isEmpty() || &users.at(0) == &users_.at(0));
    if (!sameUsers && q.empty()) {
        // Everyone matches: only a few records are read to order them, fewer
        // than a copy of all names would take.
        const auto before = [&users](quint32 a, quint32 b) {
            const StoatUser &ua = users.at(a).second;
            const StoatUser &ub = users.at(b).second;
            if (ua.online() != ub.online())
                return ua.online();
            const int byName = QString::compare(ua.username(), ub.username(), Qt::CaseSensitive);
            return byName != 0 ? byName < 0 : a < b;
        };
        for (const quint32 i : bestOf(std::views::iota(quint32(0), quint32(users.size())), room, before))
            out.append(MentionOption::fromUser(users.at(i).second));
        return out;
    }
    if (!sameUsers)
        index(users);
    indexed_ = true;
    const auto nameAt = [this](quint32 i) {
        return QStringView(names_.data() + entries_[i].at, qsizetype(entries_[i].size));
    };
    const auto foldedAt = [this](quint32 i) {
        return std::u32string_view(folded_.data() + entries_[i].at + i, entries_[i].size);
    };
    // A query that only grew: the new matches are among the old ones.
    const bool narrows = sameUsers && !query_.empty() && q.size() >= query_.size()
                         && std::u32string_view(q).substr(0, query_.size()) == query_;
    std::vector<quint32> hits;
    if (narrows && q.size() == query_.size()) {
        hits = std::move(hits_);
    } else if (narrows) {
        hits.reserve(hits_.size());
        for (const quint32 i : hits_)
            if (foldedAt(i).find(q) != std::u32string_view::npos)
                hits.push_back(i);
    } else if (q.empty()) {
        hits.resize(entries_.size());
        std::iota(hits.begin(), hits.end(), quint32(0));
    } else {
        // One search through all names; after a match, on to the next name.
        const std::u32string_view all(folded_);
        quint32 i = 0;
        for (std::size_t at = all.find(q); at != std::u32string_view::npos;) {
            while (entries_[i].at + i + entries_[i].size < at)
                ++i;
            hits.push_back(i);
            const std::size_t next = entries_[i].at + i + entries_[i].size + 1;
            at = next < all.size() ? all.find(q, next) : std::u32string_view::npos;
        }
    }
    query_ = std::move(q);
    hits_ = std::move(hits);

    const auto before = [&](quint32 a, quint32 b) {
        if (entries_[a].online != entries_[b].online)
            return entries_[a].online;
        const int byName = nameAt(a).compare(nameAt(b), Qt::CaseSensitive);
        return byName != 0 ? byName < 0 : a < b;
    };
    for (const quint32 i : bestOf(hits_, room, before))
        out.append(MentionOption::fromUser(users.at(i).second));
    return out;
}

void MentionSearch::reset()
{
    users_ = {};
    names_ = {};
    folded_ = {};
    entries_ = {};
    query_ = {};
    hits_ = {};
    indexed_ = false;
}

std::optional<MentionQuery> findMentionQuery(const QString &text, int caret)
{
    caret = std::clamp(caret, 0, int(text.size()));
    if (caret <= 0)
        return std::nullopt;
    // An "@" further back than the longest query leaves a query too long, so
    // only the units just before the caret are looked at, however long the text.
    const int from = std::max(0, caret - kMaxMentionQuery - 1);
    const qsizetype found = QStringView(text).sliced(from, caret - from).lastIndexOf(QLatin1Char('@'));
    if (found < 0)
        return std::nullopt;
    const int at = from + int(found);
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

// One suggestion. Rows are kept and given the next key's options: building
// widgets (and styling them) for every key costs more than finding the options.
class MentionRow : public QWidget {
public:
    MentionRow(ProviderContainer &c, Theme &theme, std::function<void(const MentionOption &)> onTap)
        : theme_(theme), onTap_(std::move(onTap))
    {
        setObjectName(QStringLiteral("mentionRow"));
        setFixedHeight(MentionPopup::kRowHeight);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 4, 12, 4);
        tile_ = plainLabel();
        tile_->setFixedSize(26, 26);
        tile_->setAlignment(Qt::AlignCenter);
        row->addWidget(tile_);
        avatar_ = new UserAvatar(c, QString(), QString(), std::nullopt, 13);
        row->addWidget(avatar_);
        label_ = plainLabel();
        label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(label_, 1);
        restyle();
    }

    void setOption(const MentionOption &o)
    {
        option_ = o;
        setProperty("optionId", o.id);
        tile_->setVisible(o.special);
        avatar_->setVisible(!o.special);
        if (o.special)
            tile_->setText(o.id == u"everyone" ? QStringLiteral("👥") : QStringLiteral("📢"));
        else
            avatar_->setUser(o.id, o.name, o.avatarId);
        const QString text = o.special ? QStringLiteral("@") + o.name : o.name;
        label_->setText(QFontMetrics(theme_.font(14)).elidedText(text, Qt::ElideRight, 320));
    }

    void restyle()
    {
        tile_->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 13px; }")
                                 .arg(cssColor(theme_.colors().primaryContainer)));
        label_->setFont(theme_.font(14));
        setTextColor(label_, theme_.colors().onSurface);
        if (!option_.id.isEmpty())
            setOption(option_);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
            onTap_(option_);
    }

private:
    Theme &theme_;
    std::function<void(const MentionOption &)> onTap_;
    MentionOption option_;
    QLabel *tile_ = nullptr;
    UserAvatar *avatar_ = nullptr;
    QLabel *label_ = nullptr;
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
        for (QWidget *row : rows_)
            static_cast<MentionRow *>(row)->restyle();
    });
    hide();
}

void MentionPopup::setQuery(const std::optional<QString> &query, const UserMap &users)
{
    // The search keeps its copy of the names for the next "@" while the users stay.
    setOptions(query ? search_.options(*query, users) : QList<MentionOption>{});
}

void MentionPopup::setOptions(QList<MentionOption> options)
{
    if (options == options_)
        return;
    options_ = std::move(options);
    auto *col = static_cast<QVBoxLayout *>(inner_->layout());
    while (rows_.size() < options_.size()) {
        auto *row = new MentionRow(container_, theme_, [this](const MentionOption &o) {
            // A copy: the handler may change the options, and with them the row's.
            const MentionOption chosenOption = o;
            emit chosen(chosenOption);
        });
        col->addWidget(row);
        rows_.append(row);
    }
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        auto *row = static_cast<MentionRow *>(rows_[i]);
        if (i < options_.size())
            row->setOption(options_[i]);
        row->setVisible(i < options_.size());
    }
    setFixedHeight(std::min(kMaxHeight, int(options_.size()) * kRowHeight + 8));
    setVisible(!options_.isEmpty());
}

QList<QWidget *> MentionPopup::rows() const
{
    return rows_.first(options_.size());
}

} // namespace zuno

#include "moc_mention_popup.cpp"

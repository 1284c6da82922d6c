#include "features/chat/mention_popup.h"

#include "core/widgets/icon_font.h"
#include "core/widgets/ios_pressable.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "core/base/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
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

// Writes the name's `size` units folded, then the separator that ends each
// folded name: no folded query holds it, so one match never spans two names.
void foldName(char32_t *out, const char16_t *units, quint32 size)
{
    char16_t before = 0;
    for (quint32 u = 0; u < size; ++u) {
        *out++ = foldUnit(units[u], before);
        before = units[u];
    }
    *out = kSeparator;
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

bool MentionNames::holds(const UserMap &users) const
{
    // The map held keeps its data where it is, so no other map can have it.
    return held_ && users.size() == users_.size() && (users.isEmpty() || &users.at(0) == &users_.at(0));
}

void MentionNames::clear()
{
    users_ = {};
    names_ = {};
    folded_ = {};
    entries_ = {};
    spareNames_ = {};
    spareFolded_ = {};
    held_ = false;
    ++generation_;
}

void MentionNames::update(const UserMap &users)
{
    // A changed map mostly shares its names' data with the last one (records
    // are copied, their strings are not), so a name whose data is the one seen
    // at about the same place is taken from the last copy, folding included,
    // rather than read again from the scattered strings. The last map is still
    // held here, so equal data means an equal name.
    const auto sameName = [this](std::size_t k, const char16_t *data, quint32 size) {
        return k < entries_.size() && entries_[k].data == data && entries_[k].size == size;
    };
    auto user = users.begin();
    std::size_t kept = 0; // entries at the head that stay, patched where they are
    // The names that stay where they were, often all of them (presence
    // changed). A record built anew in its place, its name as long as before
    // (an update of its other fields, mostly), has the name rewritten where it
    // stands; not so where all that follows moved, which the patch below
    // handles with fewer strings read.
    const auto dataOf = [](const StoatUser &u) { return reinterpret_cast<const char16_t *>(u.username().constData()); };
    for (; user != users.end(); ++user) {
        const std::size_t k = kept;
        const QString &name = user->second.username();
        const auto *data = dataOf(user->second);
        const auto size = quint32(name.size());
        if (!sameName(k, data, size)) {
            const auto after = std::next(user);
            const bool inPlace = k < entries_.size() && entries_[k].size == size
                                 && (after == users.end() ? k + 1 == entries_.size()
                                                          : k + 1 < entries_.size() && entries_[k + 1].data == dataOf(after->second));
            if (!inPlace)
                break;
            Entry &old = entries_[k];
            std::copy(data, data + size, names_.begin() + old.at);
            foldName(folded_.data() + old.at + k, names_.data() + old.at, size);
            old.data = data;
        }
        entries_[k].online = user->second.online();
        ++kept;
    }
    if (user == users.end() && kept == entries_.size()) {
        users_ = users;
        held_ = true;
        ++generation_;
        return;
    }
    std::vector<Entry> entries;
    entries.reserve(std::size_t(users.size()));
    entries.assign(entries_.begin(), entries_.begin() + std::ptrdiff_t(kept));
    std::u16string names;
    std::u32string folded;
    names.swap(spareNames_);
    folded.swap(spareFolded_);
    names.clear();
    folded.clear();
    names.reserve(std::max(names_.size(), std::size_t(users.size()) * 12));
    folded.reserve(std::max(folded_.size(), std::size_t(users.size()) * 13));
    // Entries taken from the last copy one after another are copied in one go.
    std::size_t runFrom = 0, runEnd = entries.size(); // of the last copy's entries
    std::size_t runUnits = runEnd == 0 ? 0 : entries_[runEnd - 1].at + entries_[runEnd - 1].size;
    const auto flush = [&] {
        if (runFrom == runEnd)
            return;
        names.append(names_, entries_[runFrom].at, runUnits);
        folded.append(folded_, entries_[runFrom].at + runFrom, runUnits + (runEnd - runFrom));
        runFrom = runEnd = runUnits = 0;
    };
    std::size_t next = runEnd; // the last copy's entry most likely met next
    for (; user != users.end(); ++user) {
        const QString &name = user->second.username();
        const auto *data = reinterpret_cast<const char16_t *>(name.constData());
        const auto size = quint32(name.size());
        const auto at = quint32(names.size() + runUnits);
        // A few entries ahead covers users removed in between.
        std::size_t k = next;
        while (k < next + kLookAhead && !sameName(k, data, size))
            ++k;
        if (sameName(k, data, size)) {
            if (k != runEnd || runFrom == runEnd) {
                flush();
                runFrom = k;
            }
            runEnd = k + 1;
            runUnits += size;
            next = k + 1;
        } else {
            flush();
            names.append(data, size);
            const std::size_t from = folded.size();
            folded.resize(from + size + 1);
            foldName(folded.data() + from, names.data() + at, size);
        }
        entries.push_back({at, size, user->second.online(), data});
    }
    flush();
    names_.swap(names);
    folded_.swap(folded);
    entries_.swap(entries);
    spareNames_.swap(names);
    spareFolded_.swap(folded);
    users_ = users;
    held_ = true;
    ++generation_;
}

MentionSearch::MentionSearch(MentionNames *names)
    : own_(names ? nullptr : std::make_unique<MentionNames>()), names_(names ? names : own_.get())
{
}

QList<MentionOption> MentionSearch::options(const QString &query, const UserMap &users)
{
    const QString lowered = query.toLower();
    QList<MentionOption> out = specialsFor(lowered);
    std::u32string q = foldQuery(lowered);
    const std::size_t room = std::size_t(std::max(0, kMaxMentionOptions - int(out.size())));
    MentionNames &names = *names_;
    const bool held = names.holds(users);
    if (!held && q.empty()) {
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
    if (!held)
        names.update(users);
    const std::vector<MentionNames::Entry> &entries = names.entries();
    // A query that only grew: the new matches are among the old ones, if they
    // were found in this very copy.
    const bool narrows = generation_ == names.generation() && !query_.empty() && q.size() >= query_.size()
                         && std::u32string_view(q).substr(0, query_.size()) == query_;
    std::vector<quint32> hits;
    if (narrows && q.size() == query_.size()) {
        hits = std::move(hits_);
    } else if (narrows) {
        hits.reserve(hits_.size());
        for (const quint32 i : hits_)
            if (names.folded(i).find(q) != std::u32string_view::npos)
                hits.push_back(i);
    } else if (q.empty()) {
        hits.resize(entries.size());
        std::iota(hits.begin(), hits.end(), quint32(0));
    } else {
        // One search through all names; after a match, on to the next name.
        const std::u32string_view all = names.allFolded();
        quint32 i = 0;
        for (std::size_t at = all.find(q); at != std::u32string_view::npos;) {
            while (entries[i].at + i + entries[i].size < at)
                ++i;
            hits.push_back(i);
            const std::size_t next = entries[i].at + i + entries[i].size + 1;
            at = next < all.size() ? all.find(q, next) : std::u32string_view::npos;
        }
    }
    query_ = std::move(q);
    hits_ = std::move(hits);
    generation_ = names.generation();

    const auto before = [&](quint32 a, quint32 b) {
        if (entries[a].online != entries[b].online)
            return entries[a].online;
        const int byName = names.name(a).compare(names.name(b), Qt::CaseSensitive);
        return byName != 0 ? byName < 0 : a < b;
    };
    for (const quint32 i : bestOf(hits_, room, before))
        out.append(MentionOption::fromUser(users.at(i).second));
    return out;
}

void MentionSearch::reset()
{
    query_ = {};
    hits_ = {};
    if (own_)
        own_->clear();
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
        if (o.special) {
            // A group for everyone, a megaphone for those online.
            const Icon icon = o.id == u"everyone" ? Icon::Group : Icon::Campaign;
            const ColorScheme &c = theme_.colors();
            tile_->setPixmap(iconPixmap(icon, c.dark ? c.primary : c.onSurface, 16));
            tile_->setProperty("iconName", QString::fromLatin1(iconGlyph(icon).name));
        } else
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
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)),
      names_(container.get(mentionNamesProvider)), search_(&names_)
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
    // The copy of the names stays for the next "@" and the next view while the users stay.
    setOptions(query ? search_.options(*query, users) : QList<MentionOption>{});
    // "@" alone reads only a few records; the copy the next key needs is made
    // in the turn after it rather than in that key.
    if (query && query->isEmpty() && !names_.holds(users)) {
        const bool scheduled = !pendingUsers_.isEmpty();
        pendingUsers_ = users;
        if (!scheduled && !users.isEmpty()) {
            QTimer::singleShot(0, this, [this] {
                if (!names_.holds(pendingUsers_))
                    names_.update(pendingUsers_);
                pendingUsers_ = {};
            });
        }
    }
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

// The mention suggestions above the composer: "@everyone", "@here" and the known
// users whose name holds what was typed after "@".
#pragma once

#include "app_export.h"
#include "core/models/stoat_user.h"
#include "core/base/provider_container.h"
#include "state/ready_records.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuno {

class ProviderContainer;
class Theme;

struct MentionOption {
    QString id;
    QString name;
    std::optional<QString> avatarId;
    bool special = false;

    static MentionOption fromUser(const StoatUser &user);
    static MentionOption everyone();
    static MentionOption here();
    bool operator==(const MentionOption &) const = default;
};

inline constexpr int kMaxMentionOptions = 6;
inline constexpr int kMaxMentionQuery = 20;

// Specials first, then matching users (online first, then by name in code-unit
// order, then in map order), at most six in all.
ZUNO_APP_EXPORT QList<MentionOption> mentionOptions(const QString &query, const UserMap &users);

// A compact copy of the users' names (the records lie all over memory) and
// their case-folded forms, for mention searches. One per container, so a new
// chat view finds the copy the last one made; a changed map is patched from it.
class ZUNO_APP_EXPORT MentionNames {
public:
    struct Entry {
        quint32 at = 0; // of the name in names()
        quint32 size = 0;
        bool online = false;
        const char16_t *data = nullptr; // the name's data in the map held
    };

    // Whether the copy is of this map's data.
    bool holds(const UserMap &users) const;
    // Makes the copy that of users; the generation moves on.
    void update(const UserMap &users);
    // Lets go of the map held and the copy.
    void clear();

    quint64 generation() const { return generation_; }
    const std::vector<Entry> &entries() const { return entries_; }
    QStringView name(std::size_t i) const
    {
        return QStringView(names_.data() + entries_[i].at, qsizetype(entries_[i].size));
    }
    // Name i case-folded, followed by a separator no folded query holds.
    std::u32string_view folded(std::size_t i) const
    {
        return std::u32string_view(folded_.data() + entries_[i].at + i, entries_[i].size);
    }
    // Every folded name, one after another, each followed by the separator.
    std::u32string_view allFolded() const { return folded_; }

private:
    // How far past the expected entry a name is looked for in the last copy.
    static constexpr std::size_t kLookAhead = 4;

    UserMap users_; // the map copied, held so its data stays where it is
    std::u16string names_; // every user name, one after another
    std::u32string folded_; // the same case-folded, each name followed by a separator
    std::vector<Entry> entries_; // per position in users_
    std::u16string spareNames_; // the copy before, kept for its room
    std::u32string spareFolded_;
    quint64 generation_ = 0;
    bool held_ = false;
};

inline const Provider<MentionNames> mentionNamesProvider{
    "mentionNames", [](ProviderContainer &) { return std::make_unique<MentionNames>(); }};

// mentionOptions for one keystroke after another. It uses the copy of the names
// (made for the first query with a letter, or found made) and keeps the users
// that matched the last query, so a query that grows by typing looks only at
// those. The answers are those of mentionOptions.
class ZUNO_APP_EXPORT MentionSearch {
public:
    // Without names, the search keeps a copy of its own.
    explicit MentionSearch(MentionNames *names = nullptr);
    MentionSearch(const MentionSearch &) = delete;
    MentionSearch &operator=(const MentionSearch &) = delete;

    QList<MentionOption> options(const QString &query, const UserMap &users);
    // Lets go of the last matches (and of the map, when the copy is its own).
    void reset();

private:
    std::unique_ptr<MentionNames> own_;
    MentionNames *names_ = nullptr;
    std::u32string query_; // the last query, case-folded
    std::vector<quint32> hits_; // positions matching it, in map order
    quint64 generation_ = 0; // of the copy hits_ were found in
};

// The query typed after "@" at the caret, with the index of that "@".
struct MentionQuery {
    QString query;
    int start = -1;
    bool operator==(const MentionQuery &) const = default;
};
ZUNO_APP_EXPORT std::optional<MentionQuery> findMentionQuery(const QString &text, int caret);

class ZUNO_APP_EXPORT MentionPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 260;
    static constexpr int kRowHeight = 40;
    MentionPopup(ProviderContainer &container, QWidget *parent = nullptr);
    void setOptions(QList<MentionOption> options);
    // The options for the query typed after "@", or none when there is no query.
    void setQuery(const std::optional<QString> &query, const UserMap &users);
    const QList<MentionOption> &options() const { return options_; }
    // The rows showing the options, in order.
    QList<QWidget *> rows() const;

signals:
    void chosen(const zuno::MentionOption &option);

private:
    ProviderContainer &container_;
    Theme &theme_;
    QWidget *inner_ = nullptr;
    QList<QWidget *> rows_; // the first options_.size() show, the rest wait hidden
    QList<MentionOption> options_;
    MentionNames &names_; // the container's
    MentionSearch search_;
    UserMap pendingUsers_; // whose names are copied in the next turn
};

} // namespace zuno

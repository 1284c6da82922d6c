// The mention suggestions above the composer: "@everyone", "@here" and the known
// users whose name holds what was typed after "@".
#pragma once

#include "app_export.h"
#include "core/models/stoat_user.h"
#include "state/ready_records.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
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

// mentionOptions for one keystroke after another. While the map stays the same it
// keeps a compact copy of the users' names (the records lie all over memory),
// made for the first query with a letter, and the users that matched the last
// query, so a query that grows by typing looks only at those. The answers are
// those of mentionOptions.
class ZUNO_APP_EXPORT MentionSearch {
public:
    QList<MentionOption> options(const QString &query, const UserMap &users);
    // Lets go of the last map and its matches.
    void reset();

private:
    struct Entry {
        quint32 at = 0; // of the name in names_
        quint32 size = 0;
        bool online = false;
    };
    void index(const UserMap &users);

    UserMap users_; // the map indexed, held so its data stays where it is
    std::u16string names_; // every user name, one after another
    std::u32string folded_; // the same case-folded, each name followed by a separator
    std::vector<Entry> entries_; // per position in users_
    std::u32string query_; // the last query, case-folded
    std::vector<quint32> hits_; // positions matching it, in map order
    bool indexed_ = false;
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
    MentionSearch search_;
};

} // namespace zuno

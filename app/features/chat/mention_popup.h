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
// order), at most six in all.
ZUNO_APP_EXPORT QList<MentionOption> mentionOptions(const QString &query, const UserMap &users);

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
    const QList<MentionOption> &options() const { return options_; }
    QList<QWidget *> rows() const { return rows_; }

signals:
    void chosen(const zuno::MentionOption &option);

private:
    ProviderContainer &container_;
    Theme &theme_;
    QWidget *inner_ = nullptr;
    QList<QWidget *> rows_;
    QList<MentionOption> options_;
};

} // namespace zuno

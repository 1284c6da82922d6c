// The friends view's sections, painted from a flat list of rows (no widget per
// row): section headers, incoming requests with their accept and decline
// buttons, face-to-face friends and matched phone contacts.
#pragma once

#include "app_export.h"
#include "core/widgets/text_line_cache.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zuno {

class AvatarPainter;
class ProviderContainer;
class Theme;

struct FriendRow {
    enum class Kind { Section, Request, F2fFriend, ContactFriend };
    Kind kind = Kind::Section;
    QString text; // a section's title; a person's name
    QString userId;
    std::optional<QString> avatarId;
    QString presence; // label, people but requests
    QColor presenceColor;
    std::optional<QString> phone; // a contact whose number is known: a tap calls it
    bool operator==(const FriendRow &) const = default;
};

class ZUNO_APP_EXPORT FriendListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSectionHeight = 32;
    static constexpr int kPersonHeight = 56;

    struct Callbacks {
        std::function<void(const FriendRow &, bool accept)> answer;
        std::function<void(const FriendRow &)> tap; // f2f friends, and contacts with a phone
    };

    FriendListView(ProviderContainer &container, Callbacks callbacks, QWidget *parent = nullptr);
    ~FriendListView() override;

    void setRows(QList<FriendRow> rows);
    const QList<FriendRow> &rows() const { return rows_; }
    // The rows' titles of the sections, in order.
    QStringList sections() const;
    // The index of the first row of this kind for this user, or -1.
    int find(FriendRow::Kind kind, const QString &userId) const;
    QRect rowRect(int index) const;
    // A request row's buttons.
    QRect acceptRect(int index) const;
    QRect declineRect(int index) const;
    int rowAt(QPoint pos) const;
    // The tooltip of what lies at `pos` ("接受", "拒绝"), or empty.
    QString toolTipAt(QPoint pos) const;

    QSize sizeHint() const override { return {240, total_}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    static int heightOf(const FriendRow &row);
    void paintPerson(QPainter &p, const FriendRow &row, const QRect &r, int index);

    Theme &theme_;
    Callbacks cb_;
    std::unique_ptr<AvatarPainter> avatars_;
    QList<FriendRow> rows_;
    QList<int> tops_;
    int total_ = 0;
    int pressed_ = -1;
    TextLineCache text_;
};

} // namespace zuno

// The painted list of the long space sheets (roles, invites, bans): a model of
// plain row values and a view that draws only the rows in sight. The buttons at
// a row's right end are painted too and found by hit-testing, so a thousand rows
// cost a thousand small values, not a thousand widgets. Setting new rows whose
// keys keep their order only repaints the rows that changed.
#pragma once

#include "app_export.h"
#include "core/widgets/icon_font.h"

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QStackedWidget>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace zuno {

class AvatarPainter;
class ProviderContainer;
class Theme;

struct SpaceRow {
    enum class Lead { Circle, Glyph, Avatar };

    QString key; // role id, invite code or user id
    QString title;
    QString subtitle;
    Lead lead = Lead::Glyph;
    QString leadText;             // the circle's letter
    std::optional<Icon> leadIcon; // the glyph
    std::optional<QColor> circle; // the circle's fill; none: the neutral circle
    std::optional<QString> avatarId;
    QStringList actions; // the buttons at the right end, by action id
    bool locked = false; // a lock instead of buttons
    bool monoTitle = false;
    bool tappable = false; // a tap on the row outside its buttons means something
    bool operator==(const SpaceRow &) const = default;
};

class ZUNO_APP_EXPORT SpaceRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, SubtitleRole, RowRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<SpaceRow> &rows() const { return rows_; }
    const SpaceRow *row(int i) const { return i >= 0 && i < rows_.size() ? &rows_.at(i) : nullptr; }
    int indexOfKey(const QString &key) const;
    // Same keys in the same order: only the changed rows are announced;
    // otherwise the model is reset.
    void setRows(QList<SpaceRow> rows);

private:
    QList<SpaceRow> rows_;
};

// What a row's button shows and says.
struct SpaceRowAction {
    Icon icon = Icon::Close;
    QString text; // a text button's text ("解封"); empty for an icon button
    QString toolTip;
    bool destructive = false;
    bool isText() const { return !text.isEmpty(); }
};
ZUNO_APP_EXPORT SpaceRowAction spaceRowAction(const QString &id);

class SpaceRowDelegate : public QStyledItemDelegate {
public:
    SpaceRowDelegate(Theme &theme, AvatarPainter &avatars, int rowHeight, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where each button of a row of `rect` sits, in the row's action order.
    QList<QRect> actionRects(const QRect &rect, const SpaceRow &row) const;

private:
    Theme &theme_;
    AvatarPainter &avatars_;
    int rowHeight_;
};

class ZUNO_APP_EXPORT SpaceListView : public QListView {
public:
    struct Hooks {
        std::function<void(const QString &key, const QString &action)> action;
        std::function<void(const QString &key)> tap; // a tappable row, outside its buttons
    };

    SpaceListView(ProviderContainer &c, int rowHeight, Hooks hooks, QWidget *parent = nullptr);
    ~SpaceListView() override;

    SpaceRowsModel *rowsModel() const { return model_; }
    // A button's place in the viewport, empty when the row or button is not there.
    QRect actionRect(int row, const QString &action) const;
    // The button or the tap under a viewport point: {key, action}; action empty for
    // a tap on the row, key empty for nothing.
    std::pair<QString, QString> hit(QPoint viewportPos) const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    Hooks hooks_;
    SpaceRowsModel *model_;
    std::unique_ptr<AvatarPainter> avatars_;
    SpaceRowDelegate *delegate_;
};

// The body of a long sheet: a spinner, a centred message (with an optional
// retry button), or the list.
class ZUNO_APP_EXPORT SpaceSheetBody : public QStackedWidget {
public:
    SpaceSheetBody(Theme &theme, SpaceListView *list, QWidget *parent = nullptr);

    void showSpinner();
    // `name` is the message label's objectName; a retry action shows "重试".
    void showMessage(const QString &text, const QString &name, std::function<void()> retry = {},
                     const QString &retryName = {});
    void showList();
    QLabel *message() const { return message_; }

private:
    QWidget *spinner_;
    QWidget *messagePage_;
    QLabel *message_;
    QPushButton *retry_;
    std::function<void()> retryAction_;
    SpaceListView *list_;
};

} // namespace zuno

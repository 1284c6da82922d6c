// A space's audit log: who did what, to whom, when and why, loaded page by page
// as the list scrolls, filtered by kinds of action and by the member who acted.
#pragma once

#include "app_export.h"
#include "features/admin/audit_entry.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace zuno {

class AuditLogModel;
class ProviderContainer;

struct AuditChoice {
    std::optional<QString> userId;
    QString label;
};

// The kinds sheet: works on a copy of `current`; "完成" answers the copy, any
// other way of closing answers none.
ZUNO_APP_EXPORT QCoro::Task<std::optional<QStringList>> _showMultiChoiceSheet(QWidget *context,
                                                                               QStringList current);
// The actor sheet: the index of the chosen row, or none.
ZUNO_APP_EXPORT QCoro::Task<std::optional<int>> _showChoiceSheet(QWidget *context, QList<AuditChoice> choices,
                                                                  std::optional<QString> current);

class ZUNO_APP_EXPORT AuditLogPage : public QWidget {
    Q_OBJECT
public:
    // Rows closer than this to the end of the list ask for the next page.
    static constexpr int kLoadAhead = 400;
    static constexpr int kPageSize = 50;

    AuditLogPage(ProviderContainer &container, const QString &serverId, QWidget *parent = nullptr);

    // State, for tests.
    const QList<AuditEntry> &entries() const;
    const AuditNames &names() const;
    bool loading() const { return loading_; }
    bool loadingMore() const { return loadingMore_; }
    bool error() const { return error_; }
    bool hasMore() const { return hasMore_; }
    const QStringList &typeFilter() const { return typeFilter_; }
    const std::optional<QString> &actorFilter() const { return actorFilter_; }
    QListView *list() const { return list_; }
    AuditLogModel *model() const { return model_; }
    QPushButton *typeButton() const { return typeButton_; }
    QPushButton *actorButton() const { return actorButton_; }
    // What the list area shows: "loading", "error", "empty" or "entries".
    QString areaState() const;

    // The actor sheet's choices, sorted, from the state container.
    QList<AuditChoice> actorChoices() const;

    void _reload();
    void _loadMore();
    void _onScroll();
    void _pickType();
    void _pickActor();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QCoro::Task<> _fetch(QPointer<AuditLogPage> self, bool more);
    void applyPage(const AuditPage &page, bool more, int generation);
    void applyFailure(bool more, int generation);
    void refreshView();
    QString actorLabel() const;

    ProviderContainer &container_;
    QString serverId_;
    AuditLogModel *model_ = nullptr;
    QListView *list_ = nullptr;
    QStackedWidget *area_ = nullptr;
    QLabel *emptyLabel_ = nullptr;
    QPushButton *typeButton_ = nullptr;
    QPushButton *actorButton_ = nullptr;
    bool loading_ = true;
    bool loadingMore_ = false;
    bool error_ = false;
    bool hasMore_ = true;
    QStringList typeFilter_;
    std::optional<QString> actorFilter_;
    QString actorName_;
    // Raised by every reload: answers of an older one are dropped.
    int generation_ = 0;
    int pullAccumulated_ = 0;
    int dragStartY_ = -1;
};

} // namespace zuno

// The audit log as a list model (one row per entry, plus a footer row while more
// can load) and the delegate that paints its rows: compact, fixed height, so the
// view lays out only what scrolls into sight whatever the number of rows.
#pragma once

#include "app_export.h"
#include "features/admin/audit_entry.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace zuno {

class SpinnerTicker;

class Theme;

class ZUNO_APP_EXPORT AuditLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, IconRole, FooterRole, IdRole };
    static constexpr int kRowHeight = 56;
    static constexpr int kFooterHeight = 40;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<AuditEntry> &entries() const { return entries_; }
    const AuditNames &names() const { return names_; }
    bool hasFooter() const { return footer_; }

    // The whole list replaced (a first page or a reload).
    void reset(QList<AuditEntry> entries, AuditNames names, bool footer);
    // A later page appended; names shown above change only when the maps did.
    void append(const QList<AuditEntry> &more, AuditNames names, bool footer);
    void setFooter(bool footer);

private:
    QList<AuditEntry> entries_;
    AuditNames names_;
    bool footer_ = false;
};

class ZUNO_APP_EXPORT AuditRowDelegate : public QStyledItemDelegate {
public:
    AuditRowDelegate(Theme &theme, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The footer's ring, turning while the next page loads.
    SpinnerTicker *spinner() const { return spinner_; }

private:
    Theme &theme_;
    SpinnerTicker *spinner_ = nullptr;
};

} // namespace zuno

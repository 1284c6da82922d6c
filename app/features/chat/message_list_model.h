// The loaded messages of one conversation, newest first (row 0 is the newest),
// one row per id, found by id and by nonce in constant time. Rows are stored
// oldest first in a deque, so a new message and an older page are both cheap;
// each row carries a revision that every replacement raises, which keys the
// painted list's cached layouts.
#pragma once

#include "app_export.h"
#include "core/models/stoat_message.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <deque>
#include <optional>

namespace zuno {

class ZUNO_APP_EXPORT MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        MessageRole,  // the StoatMessage
        RevisionRole, // quint32
        NonceRole,
    };

    explicit MessageListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int size() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    // Row 0 is the newest.
    const StoatMessage &at(int row) const { return rows_[storageOf(row)].message; }
    quint32 revisionAt(int row) const { return rows_[storageOf(row)].revision; }
    // -1 when not loaded.
    int rowOf(const QString &id) const;
    // The row of the first message carrying that nonce, -1 when none.
    int rowOfNonce(const QString &nonce) const;
    bool contains(const QString &id) const { return keys_.contains(id); }
    const StoatMessage *find(const QString &id) const;
    // Newest first.
    QList<StoatMessage> messages() const;

    // Replaces everything (newest first); duplicates after the first are left out.
    void reset(const QList<StoatMessage> &newestFirst);
    void clear() { reset({}); }
    // At the newest end; false when the id is already loaded.
    bool prepend(const StoatMessage &m);
    // At the old end, in the given order (newest first); ids already loaded are
    // skipped. Returns how many were added.
    int appendOlder(const QList<StoatMessage> &newestFirst);
    // The row takes m in place (its id may change: an echo replacing a local row).
    void replace(int row, const StoatMessage &m);
    // Removes every row with that id; returns whether one was removed.
    bool removeId(const QString &id);

    // A counter raised by every change of a row's contents or of the row set.
    quint64 changeCount() const { return changes_; }

private:
    struct Row {
        StoatMessage message;
        quint32 revision = 0;
        qint64 key = 0; // position key: storage index = key - base_
    };
    std::size_t storageOf(int row) const { return rows_.size() - 1 - std::size_t(row); }
    int rowOfKey(qint64 key) const { return int(rows_.size()) - 1 - int(key - base_); }
    void indexRow(const Row &r);
    void unindexRow(const Row &r);
    void rekey();

    std::deque<Row> rows_; // oldest first
    qint64 base_ = 0;      // key of rows_.front()
    QHash<QString, qint64> keys_;   // id -> key
    QHash<QString, qint64> nonces_; // nonce -> key of the first row holding it
    quint32 nextRevision_ = 1;
    quint64 changes_ = 0;
};

} // namespace zuno

Q_DECLARE_METATYPE(zuno::StoatMessage)

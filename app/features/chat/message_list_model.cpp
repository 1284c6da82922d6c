/*
 * Holds the loaded messages as a flat list model with row 0 the newest, while `rows_` stores them
 * oldest first, so new messages go on its back and history on its front. Each row has a key that
 * rises by one from `base_` at the front. The id and nonce indexes point to keys, not row numbers,
 * so adding at either end leaves their entries valid; removing a row renumbers everything through
 * `rekey()`. Each change is made between Qt's begin and end calls or followed by `dataChanged`.
 */
#include "features/chat/message_list_model.h"

namespace zuno {

MessageListModel::MessageListModel(QObject *parent) : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a message, and messages have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = rows_[storageOf(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return r.message.content();
    case IdRole:
        return r.message.id();
    case MessageRole:
        return QVariant::fromValue(r.message);
    case RevisionRole:
        return r.revision;
    case NonceRole:
        return r.message.nonce() ? QVariant(*r.message.nonce()) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    auto names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(MessageRole, "message");
    names.insert(RevisionRole, "revision");
    names.insert(NonceRole, "nonce");
    return names;
}

// Goes from id to key to row. With keys -2 to 2, key 2 is row 0 and key -2 is row 4. Gives -1 for
// an id that is not loaded.
int MessageListModel::rowOf(const QString &id) const
{
    const auto it = keys_.constFind(id);
    return it == keys_.cend() ? -1 : rowOfKey(*it);
}

int MessageListModel::rowOfNonce(const QString &nonce) const
{
    const auto it = nonces_.constFind(nonce);
    return it == nonces_.cend() ? -1 : rowOfKey(*it);
}

// Points into the model's own row, so use it before the next change.
const StoatMessage *MessageListModel::find(const QString &id) const
{
    const int row = rowOf(id);
    return row < 0 ? nullptr : &at(row);
}

QList<StoatMessage> MessageListModel::messages() const
{
    QList<StoatMessage> out;
    out.reserve(qsizetype(rows_.size()));
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
        out.append(it->message);
    return out;
}

void MessageListModel::indexRow(const Row &r)
{
    keys_.insert(r.message.id(), r.key);
    if (const auto &n = r.message.nonce(); n && !n->isEmpty()) {
        // The first row (newest first) holding a nonce is the one found.
        const auto it = nonces_.constFind(*n);
        // A larger key is a newer row: a prepended message takes the nonce over, an older one from
        // history does not.
        if (it == nonces_.cend() || *it < r.key)
            nonces_.insert(*n, r.key);
    }
}

// Must run while the row still holds its old message, since the entries are looked up by that id
// and nonce.
void MessageListModel::unindexRow(const Row &r)
{
    const auto it = keys_.constFind(r.message.id());
    // The entry goes only if it leads to this very row.
    if (it != keys_.cend() && *it == r.key)
        keys_.remove(r.message.id());
    if (const auto &n = r.message.nonce(); n && nonces_.value(*n, -1) == r.key) {
        nonces_.remove(*n);
        // Another row may hold the same nonce.
        for (auto row = rows_.rbegin(); row != rows_.rend(); ++row)
            if (row->key != r.key && row->message.nonce() == n) {
                nonces_.insert(*n, row->key);
                break;
            }
    }
}

// Numbers the rows from 0 again and rebuilds both indexes, at a cost that grows with the list.
void MessageListModel::rekey()
{
    keys_.clear();
    nonces_.clear();
    base_ = 0;
    qint64 k = 0;
    for (Row &r : rows_)
        r.key = k++;
    // Newest first, so the newest holder of a nonce is entered and later ones are skipped.
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
        keys_.insert(it->message.id(), it->key);
        if (const auto &n = it->message.nonce(); n && !n->isEmpty() && !nonces_.contains(*n))
            nonces_.insert(*n, it->key);
    }
}

// Replaces everything. Of messages with the same id, the first in the list, the newest, is kept.
void MessageListModel::reset(const QList<StoatMessage> &newestFirst)
{
    beginResetModel();
    rows_.clear();
    QSet<QString> seen;
    seen.reserve(newestFirst.size());
    std::vector<const StoatMessage *> kept;
    kept.reserve(std::size_t(newestFirst.size()));
    for (const StoatMessage &m : newestFirst)
        if (!seen.contains(m.id())) {
            seen.insert(m.id());
            kept.push_back(&m);
        }
    // Turns the order round to oldest first. The key 0 is only a filler until `rekey()` numbers
    // the rows.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        rows_.push_back(Row{**it, nextRevision_++, 0});
    rekey();
    ++changes_;
    endResetModel();
}

// Adds a newest message. False when the id is already loaded, and the loaded message is then left
// as it is.
bool MessageListModel::prepend(const StoatMessage &m)
{
    if (keys_.contains(m.id()))
        return false;
    beginInsertRows({}, 0, 0);
    const qint64 key = rows_.empty() ? base_ : rows_.back().key + 1;
    rows_.push_back(Row{m, nextRevision_++, key});
    indexRow(rows_.back());
    ++changes_;
    endInsertRows();
    return true;
}

// Adds history below the oldest row, skipping ids already loaded or repeated in the list, and
// returns how many were added.
int MessageListModel::appendOlder(const QList<StoatMessage> &newestFirst)
{
    QList<const StoatMessage *> fresh;
    QSet<QString> seen;
    for (const StoatMessage &m : newestFirst)
        if (!keys_.contains(m.id()) && !seen.contains(m.id())) {
            seen.insert(m.id());
            fresh.append(&m);
        }
    // Qt's insert range cannot be empty, so leave before announcing one.
    if (fresh.isEmpty())
        return 0;
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(fresh.size()) - 1);
    for (const StoatMessage *m : fresh) {
        // Keys go below zero here: from `base_` 0, two messages get -1 and -2, and `base_` ends as
        // the key of the front row.
        --base_;
        rows_.push_front(Row{*m, nextRevision_++, base_});
        indexRow(rows_.front());
    }
    ++changes_;
    endInsertRows();
    return int(fresh.size());
}

// Puts `m` in place of the message at `row`, also under a new id. A row out of range is ignored.
void MessageListModel::replace(int row, const StoatMessage &m)
{
    if (row < 0 || row >= size())
        return;
    Row &r = rows_[storageOf(row)];
    const bool idChanges = r.message.id() != m.id();
    if (idChanges && keys_.contains(m.id())) {
        // The new id is loaded elsewhere already: this row goes, that one stays.
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + std::ptrdiff_t(storageOf(row)));
        // Erasing may leave a gap in the keys, which must run without one.
        rekey();
        ++changes_;
        endRemoveRows();
        return;
    }
    unindexRow(r);
    r.message = m;
    // A new revision shows that the content changed even where id and row stay the same.
    r.revision = nextRevision_++;
    indexRow(r);
    ++changes_;
    const QModelIndex i = this->index(row);
    emit dataChanged(i, i);
}

bool MessageListModel::removeId(const QString &id)
{
    const int row = rowOf(id);
    if (row < 0)
        return false;
    beginRemoveRows({}, row, row);
    // `row` counts from the newest, `rows_` from the oldest, so the position is converted first.
    rows_.erase(rows_.begin() + std::ptrdiff_t(storageOf(row)));
    rekey();
    ++changes_;
    endRemoveRows();
    return true;
}

} // namespace zuno

#include "moc_message_list_model.cpp"

// A hash from key to the entry of one large QMap that a store writes one entry
// at a time, once per socket event. The map's own search compares keys node by
// node, a cache miss at each of a dozen levels; the hash finds the entry at once.
//
// The entries stay where they are while the map keeps its data to itself, so
// the index holds only while nobody else replaces or shares that data: entry()
// forgets everything when the write would copy the map (another holder shares
// it), and the owner calls forget() whenever the map changes by another hand.
// WatchedEntryIndex does the latter by watching the cell that holds the map.
#pragma once

#include "core/base/cell.h"

#include <QHash>
#include <QMap>

#include <utility>

namespace zuno {

template<class Key, class T>
class EntryIndex {
public:
    using Map = QMap<Key, T>;

    // The entry of key in map, about to be written through the iterator; end()
    // when there is none.
    typename Map::iterator find(Map &map, const Key &key)
    {
        unshare(map);
        if (const auto hit = entries_.constFind(key); hit != entries_.cend())
            return *hit;
        const auto it = map.find(key);
        if (it != map.end())
            entries_.insert(it.key(), it);
        return it;
    }

    // Adds or replaces key's entry.
    typename Map::iterator insert(Map &map, const Key &key, T value)
    {
        unshare(map);
        const auto it = map.insert(key, std::move(value));
        entries_.insert(it.key(), it);
        return it;
    }

    void forget() { entries_.clear(); }

private:
    // A write to a map whose data is shared (or that has none yet) moves every
    // entry to a copy of its own.
    void unshare(Map &map)
    {
        if (!map.isDetached()) {
            entries_.clear();
            map.detach();
        }
    }

    QHash<Key, typename Map::iterator> entries_;
};

// An EntryIndex over the map a cell holds, created with the cell before anyone
// else watches it. Writes through it (write) are the owner's own; every other
// change of the cell's value (a set, a removal, another account's empty map)
// makes the index forget.
template<class Key, class T>
class WatchedEntryIndex {
public:
    using Map = QMap<Key, T>;

    explicit WatchedEntryIndex(Cell<Map> &cell) : cell_(cell)
    {
        // First watcher of the cell: it hears of each change before anyone
        // who might answer with a write of their own.
        sub_ = cell_.watchRaw([this] {
            if (!std::exchange(ownWrite_, false))
                index_.forget();
        });
    }

    // Runs f(map, index) on the cell's value; f returns whether it changed
    // anything, and the cell's watchers hear of it only then.
    template<class F>
    void write(F &&f)
    {
        cell_.mutate([&](Map &map) { return ownWrite_ = f(map, index_); });
    }

private:
    Cell<Map> &cell_;
    EntryIndex<Key, T> index_;
    bool ownWrite_ = false;
    Subscription sub_;
};

} // namespace zuno

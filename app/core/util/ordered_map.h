// A small map that keeps insertion order, for record maps whose order shows on
// screen (QMap sorts, QHash scrambles). Copies are cheap: both containers are
// implicitly shared, so a copy detaches only when it is changed.
#pragma once

#include <QHash>
#include <QList>

#include <initializer_list>
#include <utility>

namespace zuno {

template <typename K, typename V>
class OrderedMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using const_iterator = typename QList<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> entries)
    {
        for (const auto &e : entries)
            insert(e.first, e.second);
    }

    qsizetype size() const { return entries_.size(); }
    // Room for n entries, for maps built in one go.
    void reserve(qsizetype n)
    {
        entries_.reserve(n);
        index_.reserve(n);
    }
    bool isEmpty() const { return entries_.isEmpty(); }
    bool contains(const K &key) const { return index_.contains(key); }

    // The value for key, or nullptr; valid until the map is next changed.
    const V *find(const K &key) const
    {
        const auto it = index_.constFind(key);
        return it == index_.cend() ? nullptr : &entries_.at(*it).second;
    }
    V value(const K &key, const V &fallback = V()) const
    {
        const V *v = find(key);
        return v ? *v : fallback;
    }

    // A new key goes last; an existing key keeps its place and takes the new value.
    void insert(const K &key, V value)
    {
        const auto it = index_.constFind(key);
        if (it != index_.cend()) {
            entries_[*it].second = std::move(value);
            return;
        }
        index_.insert(key, entries_.size());
        entries_.append(value_type(key, std::move(value)));
    }

    bool remove(const K &key)
    {
        const auto it = index_.constFind(key);
        if (it == index_.cend())
            return false;
        const qsizetype at = *it;
        entries_.removeAt(at);
        index_.erase(it);
        for (auto &i : index_) {
            if (i > at)
                --i;
        }
        return true;
    }

    void clear()
    {
        entries_.clear();
        index_.clear();
    }

    // Copies with one change, for code that treats the map as a value.
    OrderedMap inserted(const K &key, V value) const
    {
        OrderedMap copy = *this;
        copy.insert(key, std::move(value));
        return copy;
    }
    OrderedMap removed(const K &key) const
    {
        OrderedMap copy = *this;
        copy.remove(key);
        return copy;
    }

    QList<K> keys() const
    {
        QList<K> out;
        out.reserve(entries_.size());
        for (const auto &e : entries_)
            out.append(e.first);
        return out;
    }
    QList<V> values() const
    {
        QList<V> out;
        out.reserve(entries_.size());
        for (const auto &e : entries_)
            out.append(e.second);
        return out;
    }

    const value_type &at(qsizetype i) const { return entries_.at(i); }
    const_iterator begin() const { return entries_.cbegin(); }
    const_iterator end() const { return entries_.cend(); }

    // Equal when the same entries come in the same order (the order shows).
    bool operator==(const OrderedMap &other) const { return entries_ == other.entries_; }

private:
    QList<value_type> entries_;
    QHash<K, qsizetype> index_; // key -> position in entries_
};

} // namespace zuno

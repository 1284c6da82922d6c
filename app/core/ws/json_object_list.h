// A list of JSON objects that may keep its entries as their JSON text.
//
// A parsed QJsonObject takes five to six times the memory of its text, and a
// large account's snapshot holds tens of thousands of users and memberships
// whose records are built anyway. So the socket's snapshot keeps those entries
// as text (each as the server sent it) and parses one only when it is read.
// A list made from objects keeps the objects, as a QList<QJsonObject> would.
//
// Reading (`at`, const iteration) gives the entry's object, equal to what the
// whole frame's parse gave. Changing an entry through `replace`, `append`,
// `insert`, `removeAt` or `removeIf` keeps the list's form. Mutable iteration
// turns a text list into objects first: meant for small lists (tests).
//
// Implicitly shared like QList: copies cost a reference count.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringView>

#include <initializer_list>
#include <iterator>

namespace zuno {

class JsonObjectList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QJsonObject;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = QJsonObject;

        const_iterator() = default;
        const_iterator(const JsonObjectList *list, qsizetype i) : list_(list), i_(i) {}
        QJsonObject operator*() const { return list_->at(i_); }
        const_iterator &operator++()
        {
            ++i_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++i_;
            return was;
        }
        bool operator==(const const_iterator &o) const { return i_ == o.i_ && list_ == o.list_; }
        bool operator!=(const const_iterator &o) const { return !(*this == o); }

    private:
        const JsonObjectList *list_ = nullptr;
        qsizetype i_ = 0;
    };
    using iterator = QList<QJsonObject>::iterator;
    using value_type = QJsonObject;

    JsonObjectList() = default;
    JsonObjectList(std::initializer_list<QJsonObject> objects) : objects_(objects) {}
    JsonObjectList(const QList<QJsonObject> &objects) : objects_(objects) {} // NOLINT: a list converts freely
    JsonObjectList(QList<QJsonObject> &&objects) : objects_(std::move(objects)) {}

    // Entries given as the JSON text of one object each (checked by the caller).
    static JsonObjectList fromTexts(QList<QByteArray> texts);

    qsizetype size() const { return isText_ ? texts_.size() : objects_.size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    // Whether the entries are kept as text.
    bool holdsText() const { return isText_; }

    QJsonObject at(qsizetype i) const;
    QJsonObject value(qsizetype i) const { return i >= 0 && i < size() ? at(i) : QJsonObject(); }
    QJsonObject first() const { return at(0); }
    QJsonObject last() const { return at(size() - 1); }
    // The entry's compact JSON text (its text as kept, for a text list).
    QByteArray jsonAt(qsizetype i) const;

    // False when the entry cannot hold a value whose text form is `text`: a cheap
    // test that spares parsing entries that cannot match. Always true for a list
    // of objects, and for a text the entry might spell otherwise (escaped, a number).
    bool mayHold(qsizetype i, QStringView text) const;

    // Entry i equals entry j of `other`; compares the texts first.
    bool sameEntry(qsizetype i, const JsonObjectList &other, qsizetype j) const;
    // Both lists share one buffer (one is an unchanged copy of the other).
    bool isSharedWith(const JsonObjectList &other) const;

    void reserve(qsizetype n);
    void clear();
    void append(const QJsonObject &object);
    void append(const JsonObjectList &other);
    void insert(qsizetype i, const QJsonObject &object);
    void replace(qsizetype i, const QJsonObject &object);
    void removeAt(qsizetype i);
    // Removes the entries whose object `pred` accepts; the count removed.
    // `hint`: only entries that may hold this text are parsed (see mayHold).
    template<class Pred>
    qsizetype removeIf(Pred pred, QStringView hint = {})
    {
        if (!isText_)
            return objects_.removeIf(pred);
        qsizetype removed = 0;
        for (qsizetype i = texts_.size() - 1; i >= 0; --i) {
            if ((hint.isEmpty() || mayHold(i, hint)) && pred(at(i))) {
                texts_.removeAt(i);
                ++removed;
            }
        }
        return removed;
    }

    JsonObjectList &operator<<(const QJsonObject &object)
    {
        append(object);
        return *this;
    }
    JsonObjectList &operator<<(const JsonObjectList &other)
    {
        append(other);
        return *this;
    }
    JsonObjectList &operator+=(const JsonObjectList &other)
    {
        append(other);
        return *this;
    }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    // Mutable iteration works on objects: a text list is turned into one first.
    iterator begin();
    iterator end();

    QList<QJsonObject> toList() const;

    bool operator==(const JsonObjectList &other) const;
    bool operator!=(const JsonObjectList &other) const { return !(*this == other); }

private:
    void toObjects();

    QList<QJsonObject> objects_;
    QList<QByteArray> texts_;
    bool isText_ = false;
};

} // namespace zuno

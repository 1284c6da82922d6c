/*
 * Holds a list of JSON objects in one of two forms, parsed objects or the JSON text of each entry,
 * with `isText_` telling which of the two lists is in use. Reading one entry from the text form
 * parses it on every call and keeps nothing. Edits keep the current form, so an object added to a
 * text list is serialised first. Mutable iteration turns the whole list into objects, and only
 * `clear`, or appending a text list to an empty one, changes the form otherwise.
 */
#include "core/ws/json_object_list.h"

#include <QJsonDocument>

namespace zuno {

namespace {

QByteArray textOf(const QJsonObject &object)
{
    // The text may stay in the list for long, so spare capacity left from serialising is given
    // back.
    QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    text.squeeze();
    return text;
}

QJsonObject objectOf(const QByteArray &text)
{
    // Text that does not parse, or is not an object, gives an empty object rather than an error.
    return QJsonDocument::fromJson(text).object();
}

// Whether a string value equal to `text` must show in an entry's text byte for
// byte: letters, digits, '_' and '-' are never escaped, and a text with a letter
// other than an exponent's cannot be the text form of a number either.
bool searchable(QStringView text)
{
    bool word = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        if (!letter && !(u >= u'0' && u <= u'9') && u != u'_' && u != u'-')
            return false;
        // "user_1" passes; "12e5" does not, since its only letter could belong to an exponent, and
        // neither does an empty text.
        word = word || (letter && u != u'e' && u != u'E');
    }
    return word;
}

} // namespace

JsonObjectList JsonObjectList::fromTexts(QList<QByteArray> texts)
{
    JsonObjectList out;
    out.texts_ = std::move(texts);
    out.isText_ = true;
    return out;
}

QJsonObject JsonObjectList::at(qsizetype i) const
{
    return isText_ ? objectOf(texts_.at(i)) : objects_.at(i);
}

QByteArray JsonObjectList::jsonAt(qsizetype i) const
{
    return isText_ ? texts_.at(i) : QJsonDocument(objects_.at(i)).toJson(QJsonDocument::Compact);
}

// False is certain, true only means the entry has to be parsed and checked: the match may sit in a
// key or inside a longer value.
bool JsonObjectList::mayHold(qsizetype i, QStringView text) const
{
    if (!isText_ || !searchable(text))
        return true;
    // An entry with an escape may spell the value otherwise: it is parsed.
    const QByteArray &entry = texts_.at(i);
    return entry.contains('\\') || entry.contains(text.toLatin1());
}

bool JsonObjectList::sameEntry(qsizetype i, const JsonObjectList &other, qsizetype j) const
{
    if (isText_ && other.isText_) {
        const QByteArray &a = texts_.at(i);
        const QByteArray &b = other.texts_.at(j);
        // Equal data pointers mean a shared buffer, which spares the byte comparison.
        if (a.constData() == b.constData() || a == b)
            return true;
    } else if (!isText_ && !other.isText_) {
        return objects_.at(i) == other.objects_.at(j);
    }
    // Two texts of one object may differ (spaces, key order, escapes).
    return at(i) == other.at(j);
}

bool JsonObjectList::isSharedWith(const JsonObjectList &other) const
{
    if (isText_ != other.isText_ || size() != other.size())
        return false;
    return isText_ ? texts_.constData() == other.texts_.constData()
                   : objects_.constData() == other.objects_.constData();
}

void JsonObjectList::reserve(qsizetype n)
{
    if (isText_)
        texts_.reserve(n);
    else
        objects_.reserve(n);
}

void JsonObjectList::clear()
{
    objects_.clear();
    texts_.clear();
    // Back to the object form, so that a following `append` of a text list can adopt it whole.
    isText_ = false;
}

void JsonObjectList::append(const QJsonObject &object)
{
    if (isText_)
        texts_.append(textOf(object));
    else
        objects_.append(object);
}

void JsonObjectList::append(const JsonObjectList &other)
{
    if (isText_ && other.isText_) {
        texts_.append(other.texts_);
        return;
    }
    // Taking over the other list shares its storage and its form, without parsing or serialising
    // an entry.
    if (isEmpty() && !isText_) {
        *this = other;
        return;
    }
    for (qsizetype i = 0; i < other.size(); ++i)
        append(other.at(i));
}

void JsonObjectList::insert(qsizetype i, const QJsonObject &object)
{
    if (isText_)
        texts_.insert(i, textOf(object));
    else
        objects_.insert(i, object);
}

void JsonObjectList::replace(qsizetype i, const QJsonObject &object)
{
    if (isText_)
        texts_.replace(i, textOf(object));
    else
        objects_.replace(i, object);
}

void JsonObjectList::removeAt(qsizetype i)
{
    if (isText_)
        texts_.removeAt(i);
    else
        objects_.removeAt(i);
}

JsonObjectList::iterator JsonObjectList::begin()
{
    // `end` converts too, so both iterators point into `objects_` whichever is called first; the
    // later call finds nothing to convert.
    toObjects();
    return objects_.begin();
}

JsonObjectList::iterator JsonObjectList::end()
{
    toObjects();
    return objects_.end();
}

QList<QJsonObject> JsonObjectList::toList() const
{
    if (!isText_)
        return objects_;
    QList<QJsonObject> out;
    out.reserve(texts_.size());
    for (const QByteArray &text : texts_)
        out.append(objectOf(text));
    return out;
}

void JsonObjectList::toObjects()
{
    if (!isText_)
        return;
    // Must run before `isText_` changes, because `toList` reads the flag to choose its source.
    objects_ = toList();
    texts_.clear();
    isText_ = false;
}

bool JsonObjectList::operator==(const JsonObjectList &other) const
{
    if (size() != other.size())
        return false;
    if (isSharedWith(other))
        return true;
    for (qsizetype i = 0; i < size(); ++i)
        if (!sameEntry(i, other, i))
            return false;
    return true;
}

} // namespace zuno

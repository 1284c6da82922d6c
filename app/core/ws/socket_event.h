// One event from the chat server's socket as its consumers receive it: the
// decoded object, with the few top-level fields that every chat store reads
// (type, channel, author, content, id) at hand as text.
//
// Events decoded from a frame get those fields from the frame's bytes in the
// same pass (a short scan, far cheaper than looking each one up in the object
// and converting it); an event made from an object reads each field from it
// the first time it is asked. Either way a field is read once per event, not
// once per consumer. Copies share one event; the fields are read on the
// thread that delivers it.
#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace zuno {

// Text fields of an event's top level, read from its bytes: each one either
// decided (its text, empty when absent) or left for the object to answer (a
// value that is not a plain string, or one with escapes).
class EventFields {
public:
    enum Field : std::uint8_t { type, channel, channelId, author, content, id, count };

    // The fields of the JSON object in `utf8`, which the parser has already
    // accepted as one. Anything the scan cannot tell for sure is left undecided.
    static EventFields scan(QByteArrayView utf8);

    bool decided(Field f) const { return decided_ & (1u << f); }
    const QString &text(Field f) const { return texts_[f]; }
    void decide(Field f, QString text)
    {
        texts_[f] = std::move(text);
        decided_ |= 1u << f;
    }

private:
    std::array<QString, count> texts_;
    std::uint8_t decided_ = 0;
};

class SocketEvent {
public:
    using Field = EventFields::Field;

    SocketEvent() = default;
    // Fields are read from the object when first asked.
    SocketEvent(QJsonObject object);
    SocketEvent(QJsonObject object, EventFields fields);

    const QJsonObject &json() const;
    operator const QJsonObject &() const { return json(); }
    bool isEmpty() const { return json().isEmpty(); }

    // The text form of a field ("_id" for `id`), as jsonAsText gives it: empty
    // when absent or null.
    const QString &text(Field f) const;
    const QString &type() const { return text(Field::type); }
    // "channel", else "channel_id": empty when neither has text.
    const QString &channel() const;
    const QString &author() const { return text(Field::author); }
    // A "Message" that names its channel: what the chat stores count and show.
    bool isMessage() const;

    friend bool operator==(const SocketEvent &a, const SocketEvent &b) { return a.json() == b.json(); }

private:
    struct Data {
        QJsonObject object;
        EventFields fields;
    };
    std::shared_ptr<Data> d_; // null: the empty object
};

} // namespace zuno

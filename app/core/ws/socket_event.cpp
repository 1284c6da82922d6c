/*
 * Finds an event's six text fields in the frame's bytes and serves them to readers, falling back
 * to the decoded object where the bytes do not settle a field. The scan walks the top-level keys
 * with a cursor, stores plain strings and marks which fields are decided. An event then answers a
 * decided field from that store; an undecided one is converted from the object on first request
 * and stored, which changes state shared by all copies.
 */
#include "core/ws/socket_event.h"

#include "core/models/json_read.h"

#include <cstring>

namespace zuno {

namespace {

// Which field a top-level key names, or -1.
int fieldOf(const char *key, qsizetype size)
{
    // The key is not null-terminated, so its length picks the case first and memcmp stays within
    // its bytes.
    switch (size) {
    case 3:
        return std::memcmp(key, "_id", 3) == 0 ? EventFields::id : -1;
    case 4:
        return std::memcmp(key, "type", 4) == 0 ? EventFields::type : -1;
    case 6:
        return std::memcmp(key, "author", 6) == 0 ? EventFields::author : -1;
    case 7:
        if (std::memcmp(key, "channel", 7) == 0)
            return EventFields::channel;
        return std::memcmp(key, "content", 7) == 0 ? EventFields::content : -1;
    case 10:
        return std::memcmp(key, "channel_id", 10) == 0 ? EventFields::channelId : -1;
    default:
        return -1;
    }
}

// Indexed by Field, so the order must match the enum: kNames[EventFields::id] is "_id".
constexpr QLatin1String kNames[EventFields::count] = {
    QLatin1String("type"),   QLatin1String("channel"), QLatin1String("channel_id"),
    QLatin1String("author"), QLatin1String("content"), QLatin1String("_id"),
};

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Walks text the JSON parser has accepted; every step still stops at the end
// rather than trust it.
struct Cursor {
    const char *p;
    const char *end;

    void skipSpace()
    {
        while (p < end && isSpace(*p))
            ++p;
    }
    bool at(char c) const { return p < end && *p == c; }

    // From the opening quote to past the closing one: the bytes between, and
    // whether any escape is among them. Jumps from quote to quote: strings are
    // most of a frame.
    bool string(const char *&from, const char *&to, bool &escaped)
    {
        from = ++p;
        escaped = false;
        for (;;) {
            const auto *quote = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
            if (!quote)
                return false;
            // Counts back over the backslashes touching the quote, never past p. In a\\" the run
            // is two, so the quote closes the string; in a\" it is one, so the search goes on.
            const char *run = quote;
            while (run > p && run[-1] == '\\')
                --run;
            if (run != quote || std::memchr(p, '\\', size_t(quote - p)))
                escaped = true;
            p = quote + 1;
            // An odd run of backslashes escapes this quote.
            if ((quote - run) % 2 == 0) {
                to = quote;
                return true;
            }
        }
    }

    bool skipString()
    {
        const char *from, *to;
        bool escaped;
        return string(from, to, escaped);
    }

    bool skipValue()
    {
        if (p >= end)
            return false;
        if (*p == '"')
            return skipString();
        if (*p == '{' || *p == '[') {
            int depth = 0;
            while (p < end) {
                const char c = *p;
                // Brackets inside a string must not count towards depth, so strings are skipped
                // whole. skipString has already moved p past the closing quote, hence the
                // continue.
                if (c == '"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (--depth == 0) {
                        ++p;
                        return true;
                    }
                }
                ++p;
            }
            return false;
        }
        // A number or a literal.
        while (p < end && *p != ',' && *p != '}' && *p != ']' && !isSpace(*p))
            ++p;
        return true;
    }
};

} // namespace

EventFields EventFields::scan(QByteArrayView utf8)
{
    // Returned when the text does not have the expected shape: no bit is set, so every field is
    // later read from the object, even those already found.
    const EventFields none;
    EventFields out;
    std::uint8_t seen = 0;
    std::uint8_t undecided = 0;
    Cursor c{utf8.data(), utf8.data() + utf8.size()};
    c.skipSpace();
    if (!c.at('{'))
        return none;
    ++c.p;
    c.skipSpace();
    if (c.at('}')) {
        out.decided_ = (1u << count) - 1;
        return out;
    }
    for (;;) {
        c.skipSpace();
        if (!c.at('"'))
            return none;
        const char *key, *keyEnd;
        bool escaped;
        // An escaped key might spell any name: leave it all to the object.
        if (!c.string(key, keyEnd, escaped) || escaped)
            return none;
        c.skipSpace();
        if (!c.at(':'))
            return none;
        ++c.p;
        c.skipSpace();
        const int f = fieldOf(key, keyEnd - key);
        if (f < 0) {
            if (!c.skipValue())
                return none;
        } else {
            const std::uint8_t bit = std::uint8_t(1u << f);
            // Named twice: the object knows which one it kept.
            if (seen & bit)
                undecided |= bit;
            seen |= bit;
            if (c.at('"')) {
                const char *from, *to;
                if (!c.string(from, to, escaped))
                    return none;
                if (escaped)
                    undecided |= bit;
                else
                    out.texts_[f] = QString::fromUtf8(from, to - from);
            } else {
                // A number, null or anything else: its text form is the object's to give.
                undecided |= bit;
                if (!c.skipValue())
                    return none;
            }
        }
        c.skipSpace();
        if (c.at(',')) {
            ++c.p;
            continue;
        }
        if (c.at('}'))
            break;
        return none;
    }
    // A field named twice may have stored a text before the repeat was seen, so it is cleared.
    for (int f = 0; f < count; ++f)
        if (undecided & (1u << f))
            out.texts_[f] = QString();
    // Absent fields count as decided, with empty text. For {"type":"Ping","_id":5} only bit 5 is
    // undecided, so 63 & ~32 leaves 31 and just id is read from the object.
    out.decided_ = std::uint8_t(((1u << count) - 1) & ~undecided);
    return out;
}

SocketEvent::SocketEvent(QJsonObject object) : d_(std::make_shared<Data>(Data{std::move(object), {}})) {}

// The fields must come from the bytes of this same object: a decided text is returned without
// being compared with it.
SocketEvent::SocketEvent(QJsonObject object, EventFields fields)
    : d_(std::make_shared<Data>(Data{std::move(object), std::move(fields)}))
{
}

const QJsonObject &SocketEvent::json() const
{
    static const QJsonObject empty;
    return d_ ? d_->object : empty;
}

const QString &SocketEvent::text(Field f) const
{
    static const QString none;
    if (!d_)
        return none;
    // d_ points to non-const Data, so this const method can fill the store that all copies use.
    // The write takes no lock, which is why reads belong on the delivering thread.
    EventFields &fields = d_->fields;
    if (!fields.decided(f)) {
        fields.decide(f, jsonFieldAsText(d_->object, kNames[f]));
    }
    return fields.text(f);
}

const QString &SocketEvent::channel() const
{
    // An empty channel string falls through to channel_id just as an absent one does.
    const QString &channel = text(Field::channel);
    return channel.isEmpty() ? text(Field::channelId) : channel;
}

bool SocketEvent::isMessage() const
{
    return type() == QLatin1String("Message") && !channel().isEmpty();
}

} // namespace zuno

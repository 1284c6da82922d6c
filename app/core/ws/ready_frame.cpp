#include "core/ws/ready_frame.h"

#include "core/async/pool_parts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>

namespace zuno {

namespace {

// Parts of about this many bytes: small enough to spread over the pool's
// threads (and to keep each thread's parser scratch, which outlives the part in
// its heap, small), large enough that a part's set-up costs nothing.
constexpr qsizetype kPartBytes = 64 * 1024;

constexpr std::array<QLatin1StringView, 4> kLists{QLatin1StringView("users"), QLatin1StringView("servers"),
                                                   QLatin1StringView("channels"), QLatin1StringView("members")};

struct Span {
    qsizetype from = 0;
    qsizetype to = 0; // one past the end
};

// One key of the frame's object and where its value lies; a big list's entries
// are found one by one.
struct Entry {
    QString key;
    Span value;
    int list = -1; // index in kLists, or -1
    QList<Span> items;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isStructural(char c)
{
    return c == '"' || c == '{' || c == '}' || c == '[' || c == ']';
}

class Scanner {
public:
    explicit Scanner(const QByteArray &text) : s_(text.constData()), n_(text.size()) {}

    qsizetype skipSpace(qsizetype i) const
    {
        while (i < n_ && isSpace(s_[i]))
            ++i;
        return i;
    }
    char at(qsizetype i) const { return i < n_ ? s_[i] : '\0'; }
    qsizetype size() const { return n_; }

    // One past the closing quote of the string opening at i; -1 if unclosed.
    // Most of a frame is text: jump from quote to quote, and count the
    // backslashes before one to tell whether it is escaped.
    qsizetype stringEnd(qsizetype i) const
    {
        for (++i; i < n_;) {
            const auto *q = static_cast<const char *>(std::memchr(s_ + i, '"', size_t(n_ - i)));
            if (!q)
                return -1;
            const qsizetype at = q - s_;
            qsizetype slashes = 0;
            while (at - slashes - 1 >= i && s_[at - slashes - 1] == '\\')
                ++slashes;
            if (slashes % 2 == 0)
                return at + 1;
            i = at + 1;
        }
        return -1;
    }

    // One past the value starting at i, its brackets balanced; -1 if cut off.
    // Whether it is valid JSON is for the parser to say.
    qsizetype valueEnd(qsizetype i) const
    {
        const char c = at(i);
        if (c == '"')
            return stringEnd(i);
        if (c == '{' || c == '[') {
            int depth = 0;
            while (i < n_) {
                const char d = s_[i];
                if (!isStructural(d)) {
                    ++i;
                    continue;
                }
                if (d == '"') {
                    i = stringEnd(i);
                    if (i < 0)
                        return -1;
                    continue;
                }
                if (d == '{' || d == '[') {
                    ++depth;
                } else if (d == '}' || d == ']') {
                    if (--depth == 0)
                        return i + 1;
                }
                ++i;
            }
            return -1;
        }
        const qsizetype start = i;
        while (i < n_ && !isSpace(s_[i]) && s_[i] != ',' && s_[i] != '}' && s_[i] != ']')
            ++i;
        return i > start ? i : -1;
    }

    // The entries of the list at i ('['), in order; false if its shape is off.
    bool items(qsizetype i, QList<Span> &out) const
    {
        i = skipSpace(i + 1);
        if (at(i) == ']')
            return true;
        for (;;) {
            const qsizetype end = valueEnd(i);
            if (end < 0)
                return false;
            out.append(Span{i, end});
            i = skipSpace(end);
            if (at(i) == ']')
                return true;
            if (at(i) != ',')
                return false;
            i = skipSpace(i + 1);
        }
    }

    const char *data() const { return s_; }

private:
    const char *s_;
    qsizetype n_;
};

// The frame's keys and values; none unless it is one object of plain keys.
std::optional<QList<Entry>> layoutOf(const Scanner &sc)
{
    QList<Entry> entries;
    qsizetype i = sc.skipSpace(0);
    if (sc.at(i) != '{')
        return std::nullopt;
    i = sc.skipSpace(i + 1);
    if (sc.at(i) == '}')
        return std::nullopt; // no "type" either
    for (;;) {
        if (sc.at(i) != '"')
            return std::nullopt;
        const qsizetype keyEnd = sc.stringEnd(i);
        if (keyEnd < 0)
            return std::nullopt;
        const QByteArrayView rawKey(sc.data() + i + 1, keyEnd - i - 2);
        // Keys are never parsed here, so only plain ones are taken: an escape, a
        // control character or a byte beyond ASCII (not even UTF-8, perhaps) is
        // left to the parser.
        if (std::any_of(rawKey.begin(), rawKey.end(), [](char c) { return c < 0x20 || c > 0x7e || c == '\\'; }))
            return std::nullopt;
        Entry entry;
        entry.key = QString::fromUtf8(rawKey);
        for (const Entry &e : std::as_const(entries))
            if (e.key == entry.key)
                return std::nullopt; // the parser keeps the last; leave that to it
        i = sc.skipSpace(keyEnd);
        if (sc.at(i) != ':')
            return std::nullopt;
        i = sc.skipSpace(i + 1);
        const qsizetype end = sc.valueEnd(i);
        if (end < 0)
            return std::nullopt;
        entry.value = Span{i, end};
        for (int l = 0; l < int(kLists.size()); ++l)
            if (entry.key == kLists[l] && sc.at(i) == '[')
                entry.list = l;
        if (entry.list >= 0 && !sc.items(i, entry.items))
            return std::nullopt;
        entries.append(std::move(entry));
        i = sc.skipSpace(end);
        if (sc.at(i) == '}')
            break;
        if (sc.at(i) != ',')
            return std::nullopt;
        i = sc.skipSpace(i + 1);
    }
    if (sc.skipSpace(i + 1) != sc.size())
        return std::nullopt;
    return entries;
}

// The lists whose entries the snapshot keeps as text (json_object_list.h).
bool keptAsText(int list)
{
    return list == 0 || list == 3; // users, members
}

// Consecutive entries of one list, parsed as one JSON list. `items`: for a list
// kept as text, where each entry lies.
struct Part {
    Span span;
    int list = -1;
    QList<Span> items;
};

struct Parsed {
    QJsonArray values;
    QList<QByteArray> texts; // the objects' texts, for a list kept as text
    QList<StoatUser> users;  // their records, when asked for
    QList<StoatMember> members;
    bool ok = false;
};

// The record of each object of a part, as eachRecord in the state layer: one
// that refuses its JSON is left out.
template<class R>
QList<R> recordsOf(const QJsonArray &entries)
{
    QList<R> out;
    out.reserve(entries.size());
    for (const QJsonValue &v : entries) {
        if (!v.isObject())
            continue;
        try {
            out.append(R::fromJson(v.toObject()));
        } catch (const std::exception &) {
        }
    }
    return out;
}

Parsed parseList(const char *text, const Part &part, bool withRecords)
{
    const Span span = part.span;
    // A list's entries sit two levels deep in the frame (its object, the list):
    // parsed as deep, so that the parser's nesting limit refuses what it would
    // refuse in the whole frame.
    const qsizetype levels = part.list >= 0 ? 2 : 1;
    QByteArray json;
    json.reserve(span.to - span.from + 2 * levels);
    json.append(levels, '[');
    json.append(text + span.from, span.to - span.from);
    json.append(levels, ']');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    Parsed out;
    out.ok = error.error == QJsonParseError::NoError && doc.isArray();
    if (!out.ok)
        return out;
    const QJsonArray entries = levels == 2 ? doc.array().at(0).toArray() : doc.array();
    if (part.items.isEmpty()) {
        out.values = entries;
        return out;
    }
    // The parse checked the entries; each object is kept as its own text, and
    // the parsed form goes with this part, once its records are made.
    out.texts.reserve(part.items.size());
    for (const Span &item : part.items)
        if (text[item.from] == '{')
            out.texts.append(QByteArray(text + item.from, item.to - item.from));
    if (withRecords && part.list == 0)
        out.users = recordsOf<StoatUser>(entries);
    else if (withRecords && part.list == 3)
        out.members = recordsOf<StoatMember>(entries);
    return out;
}

} // namespace

std::optional<ReadyFrame> parseReadyFrame(const QByteArray &utf8, bool withRecords)
{
    const Scanner sc(utf8);
    const std::optional<QList<Entry>> layout = layoutOf(sc);
    if (!layout)
        return std::nullopt;
    const auto isReady = [&](const Entry &e) {
        return e.key == QLatin1String("type") &&
               QByteArrayView(utf8.constData() + e.value.from, e.value.to - e.value.from) == "\"Ready\"";
    };
    if (std::none_of(layout->cbegin(), layout->cend(), isReady))
        return std::nullopt;

    // Every value but the big lists is parsed whole; the lists in parts of
    // consecutive entries, all parts side by side.
    QList<Part> parts;
    QList<qsizetype> firstPart; // per entry: index of its first part, or -1
    for (const Entry &e : *layout) {
        if (e.list < 0) {
            firstPart.append(qsizetype(parts.size()));
            parts.append(Part{Span{e.value.from, e.value.to}, -1, {}});
            continue;
        }
        firstPart.append(qsizetype(parts.size()));
        qsizetype i = 0;
        while (i < e.items.size()) {
            const qsizetype from = e.items.at(i).from;
            qsizetype j = i;
            while (j + 1 < e.items.size() && e.items.at(j + 1).to - from <= kPartBytes)
                ++j;
            parts.append(Part{Span{from, e.items.at(j).to}, e.list,
                              keptAsText(e.list) ? e.items.mid(i, j - i + 1) : QList<Span>()});
            i = j + 1;
        }
    }
    const char *text = utf8.constData();
    QList<Parsed> parsed =
        mapParts<Parsed>(parts, [text, withRecords](const Part &p) { return parseList(text, p, withRecords); });
    if (stopRequested())
        return std::nullopt; // dropped meanwhile: parts were skipped
    for (const Parsed &p : parsed)
        if (!p.ok)
            return std::nullopt;

    ReadyFrame out;
    std::shared_ptr<ReadyEntryRecords> records;
    if (withRecords)
        records = std::make_shared<ReadyEntryRecords>();
    std::array<QList<QJsonObject> *, 4> lists{nullptr, &out.ready.servers, &out.ready.channels, nullptr};
    for (qsizetype k = 0; k < layout->size(); ++k) {
        const Entry &e = layout->at(k);
        const qsizetype from = firstPart.at(k);
        if (e.list < 0) {
            out.frame.insert(e.key, parsed.at(from).values.at(0));
            parsed[from].values = QJsonArray();
            continue;
        }
        const qsizetype to = k + 1 < layout->size() ? firstPart.at(k + 1) : parsed.size();
        if (keptAsText(e.list)) {
            // Left out of the frame: the snapshot holds these entries.
            QList<QByteArray> texts;
            texts.reserve(e.items.size());
            for (qsizetype p = from; p < to; ++p) {
                texts.append(std::move(parsed[p].texts));
                parsed[p].texts = {};
                if (records && e.list == 0)
                    records->users.append(std::move(parsed[p].users));
                else if (records)
                    records->members.append(std::move(parsed[p].members));
            }
            (e.list == 0 ? out.ready.users : out.ready.members) = JsonObjectList::fromTexts(std::move(texts));
            continue;
        }
        QJsonArray all;
        QList<QJsonObject> &objects = *lists[e.list];
        objects.reserve(e.items.size());
        for (qsizetype p = from; p < to; ++p) {
            for (const QJsonValue &v : std::as_const(parsed[p].values)) {
                all.append(v);
                if (v.isObject())
                    objects.append(v.toObject());
            }
            parsed[p].values = QJsonArray(); // its entries live on in the lists
        }
        out.frame.insert(e.key, all);
    }
    if (records) {
        records->usersFrom = out.ready.users;
        records->membersFrom = out.ready.members;
        out.ready.entryRecords = std::move(records);
    }
    return out;
}

} // namespace zuno

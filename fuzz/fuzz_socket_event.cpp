// Differential target of an event's fields read from the frame's bytes: for
// every frame the JSON parser takes as an object, each field the scan decides,
// and every field an event made from the scan answers, must be what the parsed
// object gives. Any difference aborts.
#include "fuzz_check.h"
#include "core/models/json_read.h"
#include "core/ws/socket_event.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zuno;

namespace {

constexpr const char *kNames[EventFields::count] = {"type", "channel", "channel_id", "author", "content", "_id"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return 0;
    const QJsonObject object = doc.object();

    const EventFields fields = EventFields::scan(bytes);
    const SocketEvent scanned(object, fields);
    const SocketEvent read(object);
    for (int f = 0; f < EventFields::count; ++f) {
        const auto field = EventFields::Field(f);
        const QString truth = jsonFieldAsText(object, QLatin1String(kNames[f]));
        if (fields.decided(field))
            check(fields.text(field) == truth, kNames[f]);
        check(scanned.text(field) == truth && read.text(field) == truth, kNames[f]);
    }
    check(scanned.channel() == read.channel(), "channel");
    check(scanned.isMessage() == read.isMessage(), "isMessage");
    return 0;
}

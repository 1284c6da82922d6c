/*
 * Builds an attachment from JSON and tells what kind of media it is. fromJson() reads through the
 * lenient getters, and the kind tests work only on the stored content type and, for audio, the
 * file name.
 */
#include "core/models/stoat_attachment.h"

#include "core/models/json_read.h"

namespace zuno {

StoatAttachment StoatAttachment::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, "StoatAttachment");
    Data d;
    d.id = r.asText("_id", d.id);
    d.filename = r.asText("filename", d.filename);
    d.contentType = r.optionalAsText("content_type");
    return StoatAttachment(std::move(d));
}

bool StoatAttachment::isImage() const
{
    // A missing content type becomes "", which matches no prefix.
    return d_.contentType.value_or(QString()).startsWith(QLatin1String("image/"));
}

bool StoatAttachment::isVideo() const
{
    return d_.contentType.value_or(QString()).startsWith(QLatin1String("video/"));
}

bool StoatAttachment::isAudio() const
{
    if (d_.contentType.value_or(QString()).startsWith(QLatin1String("audio/")))
        return true;
    // The extension must end the name: "a.m4a.txt" is no audio.
    static const char *const kAudioExtensions[] = {".m4a", ".aac", ".mp3", ".wav", ".ogg", ".flac", ".opus"};
    // Reached for any other content type, so a "video/ogg" file named "a.ogg" is both video and
    // audio.
    for (const char *ext : kAudioExtensions) {
        if (d_.filename.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace zuno

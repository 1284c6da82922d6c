// Texts and fonts the text-drawing tests and benchmarks share.
#pragma once

#include "core/widgets/theme.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLatin1Char>
#include <QString>
#include <QStringList>

namespace zuno::test {

inline QFont appFont(int px)
{
    QFont f;
    f.setFamilies(Theme::fontFamilies());
    f.setPixelSize(px);
    return f;
}

// Pixels of clear colour: a grey pen and background have none, a colour emoji many.
inline int colourPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && c.hsvSaturation() > 100 && c.value() > 60)
                ++n;
        }
    return n;
}

// Chinese with an emoji sequence of each kind after every `every` characters,
// each between characters (so an emoji run is one sequence).
inline QString chineseWithEmoji(int length, int every = 7)
{
    const QStringList emoji{QStringLiteral("\u2600\uFE0F"), QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
                            QStringLiteral("1\uFE0F\u20E3"), QStringLiteral("\U0001F1E8\U0001F1F3"),
                            QStringLiteral("\U0001F44D\U0001F3FD"), QStringLiteral("\U0001F319")};
    const QString words = QStringLiteral("今天大家一起在语音大厅聊天晚上八点准时开始记得带上耳机");
    QString out;
    for (int i = 0; out.size() < length; ++i) {
        out += words.at(i % words.size());
        if (i % every == every / 2)
            out += emoji.at((i / every) % emoji.size());
    }
    return out;
}

// English words between spaces.
inline QString asciiWords(int length)
{
    const QStringList words{QStringLiteral("meet"), QStringLiteral("in"), QStringLiteral("the"),
                            QStringLiteral("voice"), QStringLiteral("hall"), QStringLiteral("tonight"),
                            QStringLiteral("at"), QStringLiteral("eight")};
    QString out;
    for (int i = 0; out.size() < length; ++i)
        out += words.at(i % words.size()) + QLatin1Char(' ');
    return out.trimmed();
}

} // namespace zuno::test

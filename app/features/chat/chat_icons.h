// The line icons of the composer and the message menu, drawn at any size.
#pragma once

#include <QColor>
#include <QIcon>

namespace zuno {

enum class Glyph {
    Plus, Smile, Plane, Check, Mic, Stop, Close, Reply, Pencil, File, Video, Picture,
    Pin, PinFilled, Forward, Copy, Link, Flag, Share, Download, Bin,
};

QIcon glyphIcon(Glyph g, const QColor &c, int side = 22);

} // namespace zuno

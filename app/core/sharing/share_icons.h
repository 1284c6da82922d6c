// The outline icons of the share sheet and its dialogs, drawn rather than shipped.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace zuno {

enum class ShareIcon { ChatBubble, MusicNote, VideoOnDemand, Workspaces, Link, Picture, Share, Download, Copy, Close, Check };

// Draws the icon into `box` in one colour.
void paintShareIcon(QPainter &painter, ShareIcon icon, const QRectF &box, const QColor &color);
QPixmap shareIconPixmap(ShareIcon icon, const QColor &color, int size, qreal devicePixelRatio = 2.0);
QIcon shareIcon(ShareIcon icon, const QColor &color, int size);

} // namespace zuno

// Saving a message's picture to a file the user picks, and the extension its
// bytes call for.
#pragma once

#include "app_export.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <QCoroTask>

namespace zuno {

// Downloads the picture from the service's file server and offers the save
// dialog. Completes with true when it was saved; false when the download was
// empty, the dialog was cancelled or anything failed. Its notices go to the
// window that held `context` when it started, and only when `showToast` is set.
ZUNO_APP_EXPORT QCoro::Task<bool> saveNetworkImageToGallery(QWidget *context, QString url, QString fileName,
                                                            bool showToast = true);

// ".jpg", ".png", ".gif" or ".webp" by signature, else a known picture ending of
// the file name (lower-cased), else ".jpg".
ZUNO_APP_EXPORT QString sniffImageExt(const QByteArray &bytes, const QString &fileName);

} // namespace zuno

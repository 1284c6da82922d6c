// Saving a picture of a message to the user's files. Stand-in until the message
// actions land: it records what it was asked and saves nothing.
#pragma once

#include "app_export.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <vector>

namespace zuno {

struct SaveImageCall {
    QString url;
    QString fileName;
    bool showToast = true;
};

// Completes with true when the picture was saved.
QCoro::Task<bool> saveNetworkImageToGallery(QWidget *context, QString url, QString fileName, bool showToast = true);

// Every call so far, oldest first (tests).
ZUNO_APP_EXPORT const std::vector<SaveImageCall> &saveImageCalls();
ZUNO_APP_EXPORT void clearSaveImageCalls();

} // namespace zuno

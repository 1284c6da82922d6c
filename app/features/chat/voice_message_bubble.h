// The player of one audio attachment. Stand-in until voice messages land: a
// rounded chip with the file name.
#pragma once

#include "app_export.h"

#include <QString>
#include <QWidget>

namespace zuno {

class ProviderContainer;
class Theme;

class ZUNO_APP_EXPORT VoiceMessageBubble : public QWidget {
    Q_OBJECT
public:
    VoiceMessageBubble(ProviderContainer &container, QString url, QString fileName, QWidget *parent = nullptr);

    static QSize preferredSize() { return {220, 44}; }
    const QString &url() const { return url_; }
    const QString &fileName() const { return fileName_; }

    QSize sizeHint() const override { return preferredSize(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &theme_;
    QString url_;
    QString fileName_;
};

} // namespace zuno

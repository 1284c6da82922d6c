// The panel shown over the conversation while a voice message records: a
// microphone, the elapsed time and the hint. It lets every pointer event
// through and comes in with a short overshooting scale.
#pragma once

#include "app_export.h"

#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace zuno {

class ProviderContainer;
class Theme;

class ZUNO_APP_EXPORT VoiceRecordOverlay : public QWidget {
    Q_OBJECT
public:
    static inline const QString kHint = QStringLiteral("松开发送，上滑取消");
    static constexpr int kAppearMs = 200;

    VoiceRecordOverlay(ProviderContainer &container, QWidget *parent);

    // Minutes without padding, ":", two-digit seconds (725 gives 12:05).
    static QString _fmt(int seconds);

    void setElapsed(int seconds);
    int elapsed() const { return elapsed_; }
    QString shownTime() const { return _fmt(elapsed_); }
    double scale() const { return scale_; }
    // Shows the panel centred in its parent, scaling in.
    void appear();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    Theme &theme_;
    int elapsed_ = 0;
    double scale_ = 1.0;
    QVariantAnimation *anim_ = nullptr;
};

} // namespace zuno

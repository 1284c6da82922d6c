// The bar under the home layouts while there is a call, a join or a voice error:
// the call's status, a microphone toggle and a leave button. Hidden otherwise.
#pragma once

#include "core/base/cell.h"

#include <QWidget>

class QLabel;
class QToolButton;
class QPushButton;

namespace zuno {

class ProgressSpinner;
class ProviderContainer;
class Theme;
class VoiceController;
struct VoiceState;

class VoiceBar : public QWidget {
    Q_OBJECT
public:
    explicit VoiceBar(ProviderContainer &container, QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;

signals:
    // The row was tapped while the call is active: the call's page should open.
    void openRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void render(const VoiceState &s);

    ProviderContainer &container_;
    Theme &theme_;
    VoiceController &voice_;
    ProgressSpinner *spinner_ = nullptr;
    QLabel *icon_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QToolButton *mic_ = nullptr;
    QPushButton *leave_ = nullptr;
    QToolButton *close_ = nullptr;
    bool active_ = false;
    SubscriptionBag subs_;
};

} // namespace zuno

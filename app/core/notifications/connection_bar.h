// The bar across the top of the window while the network or the event socket
// is down: "no network" on its own brown, or the socket's "connecting" and
// "reconnecting" on the error container colour. Its colour moves over 200 ms.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace zuno {

class ProgressSpinner;
class Theme;
class ProviderContainer;

class ConnectionBar : public QWidget {
    Q_OBJECT
public:
    enum class Mode { None, Offline, Connecting, Disconnected };

    explicit ConnectionBar(ProviderContainer &container, QWidget *parent = nullptr);

    void setMode(Mode mode);
    Mode mode() const { return mode_; }
    QString text() const;
    void place(QSize parentSize);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();
    QColor targetBackground() const;
    QColor targetForeground() const;

    Theme &theme_;
    Mode mode_ = Mode::None;
    QLabel *icon_ = nullptr;
    ProgressSpinner *spinner_ = nullptr;
    QLabel *label_ = nullptr;
    QColor background_;
    QVariantAnimation *colour_ = nullptr;
};

} // namespace zuno

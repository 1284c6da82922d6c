// The in-app banner of a new message: a card in the window's top-right corner
// with the author's avatar, the title, the channel label, two lines of the body
// and a close cross. It slides in from the right while fading in; hiding is
// immediate.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;
class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace zuno {

class ProviderContainer;
class Theme;
class UserAvatar;

class MessageBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;
    static constexpr int kTop = 48;
    static constexpr int kRight = 16;

    explicit MessageBanner(ProviderContainer &container, QWidget *parent = nullptr);

    void setContent(const QString &authorId, const QString &title, const QString &label, const QString &body);
    // Shows the card at its place in a parent of `parentSize`; animates only
    // when it was hidden.
    void present(QSize parentSize);
    void place(QSize parentSize);

    QString titleText() const;
    QString labelText() const;
    QString bodyText() const;
    QString authorId() const;

signals:
    void tapped();
    void closeClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyTheme();
    void fitHeight();
    QPoint restingPos(QSize parentSize) const;

    Theme &theme_;
    UserAvatar *avatar_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *label_ = nullptr;
    QLabel *body_ = nullptr;
    QToolButton *close_ = nullptr;
    QString fullBody_;
    QVariantAnimation *entrance_ = nullptr;
    QGraphicsOpacityEffect *fade_ = nullptr;
    QSize parentSize_;
};

} // namespace zuno

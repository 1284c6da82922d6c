// The small raised card over a hovered row: reply, like, copy, more.
#pragma once

#include "app_export.h"
#include "core/widgets/icon_font.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>

namespace zuno {

class Clock;
class ClockTimer;
class Theme;

// An icon button with a fixed size and a tooltip delay of its own. It keeps a reference to the
// theme, which must outlive it.
class ZUNO_APP_EXPORT ToolbarIconButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarIconButton(Theme &theme, Clock &clock, Icon icon, const QString &tooltip, QWidget *parent = nullptr);
    ~ToolbarIconButton() override;
    Icon icon() const { return icon_; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    Theme &theme_;
    Icon icon_;
    // Single shot; runs only between the pointer's arrival and its leaving, a press or hiding.
    std::unique_ptr<ClockTimer> tipTimer_;
};

class ZUNO_APP_EXPORT MessageHoverToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTooltipDelayMs = 500;
    MessageHoverToolbar(Theme &theme, Clock &clock, QWidget *parent = nullptr);

    // The button showing `icon`, or null when the toolbar has none with it.
    ToolbarIconButton *button(Icon icon) const;

signals:
    void replyClicked();
    void likeClicked();
    void copyClicked();
    void moreClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &theme_;
    // In the order shown, left to right. The buttons are child widgets, so Qt's parent ownership
    // deletes them, not this list.
    QList<ToolbarIconButton *> buttons_;
};

} // namespace zuno

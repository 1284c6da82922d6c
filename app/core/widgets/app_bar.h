// The bar at the top of a pushed page: a back arrow that pops the page, the
// title centred in the theme's app-bar type, and actions at the trailing end.
#pragma once

#include "app_export.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace zuno {

class Theme;

class ZUNO_APP_EXPORT AppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr int kTitlePx = 17;

    // `titleName` names the title label for tests; the back button is "backButton".
    AppBar(Theme &theme, QWidget *page, const QString &title, const QString &titleName, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void addAction(QWidget *action);
    // Without a back arrow (a page that leaves another way).
    void setBackVisible(bool visible);

    QToolButton *backButton() const { return back_; }
    QLabel *titleLabel() const { return title_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void balance();

    Theme &theme_;
    QToolButton *back_ = nullptr;
    QLabel *title_ = nullptr;
    QWidget *leading_ = nullptr;
    QWidget *trailing_ = nullptr;
    QHBoxLayout *actions_ = nullptr;
};

// A back arrow that pops `page`: the app bar's own, for page tops that are not an
// app bar (a search field beside it, say). Named "backButton".
ZUNO_APP_EXPORT QToolButton *makeBackButton(Theme &theme, QWidget *page, QWidget *parent = nullptr);

// A round icon button of `side` pixels whose icon is redrawn with the theme.
enum class Icon;
ZUNO_APP_EXPORT QToolButton *makeIconButton(Theme &theme, Icon icon, int side = 40, int glyph = 24,
                                            QWidget *parent = nullptr);

} // namespace zuno

// The phone home's bottom bar: four equal text cells, each with a count pill
// when its badge is above 0. Drawn as the theme's navigation bar: the lowest
// surface container, the selected label bold on an indicator of the primary
// colour. Painted.
#pragma once

#include "app_export.h"
#include "core/widgets/text_line_cache.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

namespace zuno {

class Theme;

class ZUNO_APP_EXPORT TextTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 62;
    static constexpr int kIndicatorHeight = 32;
    static inline const QStringList kLabels{QStringLiteral("社区"), QStringLiteral("好友"), QStringLiteral("私信"),
                                            QStringLiteral("我的")};

    TextTabBar(Theme &theme, std::function<void(int)> onTap, QWidget *parent = nullptr);

    void setIndex(int index);
    void setBadges(std::array<int, 4> badges);
    int index() const { return index_; }
    const std::array<int, 4> &badges() const { return badges_; }
    // The pill's text for a tab, empty when none shows.
    QString badgeText(int tab) const;
    QRect cellRect(int tab) const;
    // The selected cell's indicator: a pill around its label (and badge).
    QRect indicatorRect(int tab) const;

    QSize sizeHint() const override { return {320, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Theme &theme_;
    std::function<void(int)> onTap_;
    int index_ = 0;
    std::array<int, 4> badges_{};
    mutable TextLineCache text_; // measuring fills it too
};

} // namespace zuno

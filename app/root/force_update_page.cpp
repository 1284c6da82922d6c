/*
 * Shows a centred column of icon, heading, explanation and button that tells the user which
 * version is needed. The constructor builds the widgets once, and a function bound to the theme
 * supplies the colours, so they can be applied again without rebuilding the page. A click starts
 * openDownload() as a detached task, which passes the address from downloadUrl() to
 * openLinkOutside().
 */
#include "root/force_update_page.h"

#include "core/async/task_util.h"
#include "core/compliance/page_style.h"
#include "core/widgets/open_link.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"

#include <QLabel>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zuno {

ForceUpdatePage::ForceUpdatePage(ProviderContainer &container, QString requiredVersion, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("ForceUpdatePage"));
    Theme &theme = container_.get(themeProvider);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(0);
    col->addStretch(1);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("forceUpdateIcon"));
    icon->setFixedSize(64, 64);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    col->addSpacing(20);

    auto *heading = styledLabel(theme, QStringLiteral("发现新版本"), {20, QFont::Bold}, this,
                                QStringLiteral("forceUpdateHeading"));
    heading->setAlignment(Qt::AlignHCenter);
    col->addWidget(heading);
    col->addSpacing(12);

    auto *text = styledLabel(theme,
                             QStringLiteral("当前版本过低，请升级到 ") + requiredVersion +
                                 QStringLiteral(" 及以上版本后继续使用"),
                             {14, QFont::Normal, TextRole::Variant}, this, QStringLiteral("forceUpdateText"));
    text->setAlignment(Qt::AlignHCenter);
    text->setMaximumWidth(420);
    // Centred by stretches, not by alignment: an aligned label gets its hinted
    // width and one line's height, which cut the text short.
    auto *textRow = new QHBoxLayout;
    textRow->addStretch(1);
    // Stretch 100 against 1 and 1 gives the label about 98% of the row until it reaches its
    // maximum of 420; the width beyond that goes to the two side stretches, which keeps it
    // centred.
    textRow->addWidget(text, 100);
    textRow->addStretch(1);
    col->addLayout(textRow);
    col->addSpacing(28);

    auto *button = filledButton(theme, QStringLiteral("立即更新"), this, QStringLiteral("forceUpdateButton"), 48, true);
    button->setMinimumWidth(200);
    col->addWidget(button, 0, Qt::AlignHCenter);
    col->addStretch(1);

    connect(button, &QPushButton::clicked, this,
            [this] { detach(openDownload(), QStringLiteral("[update]")); });

    // The icon's pixmap and the background are set in this function and not above, since they
    // depend on the colours. The captured icon and button are children of this page.
    theme.bind(this, [this, &theme, icon, button] {
        const ColorScheme &c = theme.colors();
        icon->setPixmap(iconPixmap(Icon::Update, c.primary, 64, devicePixelRatioF()));
        button->setIcon(makeIcon(Icon::Download, c.onPrimary, 18));
        button->setIconSize(QSize(18, 18));
        QPalette p = palette();
        p.setColor(QPalette::Window, c.background);
        setPalette(p);
        setAutoFillBackground(true);
    });
}

QUrl ForceUpdatePage::downloadUrl() const
{
    // The host is read at the time of the call, so a page that is already open follows a change of
    // instance.
    const QString host = container_.get(instanceConfigProvider).peek().host();
    return QUrl(QStringLiteral("https://") + host + QStringLiteral("/download/"));
}

QCoro::Task<> ForceUpdatePage::openDownload()
{
    return openLinkOutside(this, container_.plugins(), downloadUrl());
}

} // namespace zuno

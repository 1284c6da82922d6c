/*
 * Centres a 36-pixel progress spinner between two equal stretches and takes its colour and the
 * page's background from the theme through one bound function.
 */
#include "root/spinner_page.h"

#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"

#include <QVBoxLayout>

namespace zuno {

SpinnerPage::SpinnerPage(Theme &theme, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("startupSpinner"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto *spinner = new ProgressSpinner(36, this);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addStretch(1);
    theme.bind(this, [this, spinner, &theme] {
        spinner->setColor(theme.colors().primary);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, theme.colors().background);
        setPalette(pal);
        // Makes the page fill itself with the Window colour set above before it paints.
        setAutoFillBackground(true);
    });
}

} // namespace zuno

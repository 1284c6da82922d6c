#include "features/search/search_state_pages.h"

#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/safety/progress_spinner.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zuno {

SearchStatePages makeSearchStatePages(const Theme &theme)
{
    SearchStatePages pages;
    pages.spinnerPage = new QWidget;
    auto *spinnerColumn = new QVBoxLayout(pages.spinnerPage);
    auto *spinner = new ProgressSpinner(24);
    spinner->setObjectName(QStringLiteral("searchSpinner"));
    spinner->setColor(theme.colors().primary);
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);

    pages.textPage = new QWidget;
    auto *textColumn = new QVBoxLayout(pages.textPage);
    pages.textLabel = plainLabel();
    pages.textLabel->setObjectName(QStringLiteral("searchStateText"));
    pages.textLabel->setAlignment(Qt::AlignCenter);
    textColumn->addWidget(pages.textLabel);
    return pages;
}

} // namespace zuno

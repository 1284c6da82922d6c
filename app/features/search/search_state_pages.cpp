/*
 * Builds the shared widget skeleton of the message search pages. makeSearchPageFrame lays a row
 * with the back button and search field above a stacked body, and takes the first two body pages
 * from makeSearchStatePages and the third from the caller. The returned structs carry plain
 * pointers to these widgets, through which the caller later switches the body and sets the text.
 */
#include "features/search/search_state_pages.h"

#include "core/widgets/app_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include "core/widgets/ios_search_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zuno {

SearchStatePages makeSearchStatePages(const Theme &theme)
{
    // Both page widgets start without a parent and get one when they are added to a layout that
    // belongs to a widget.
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

SearchPageFrame makeSearchPageFrame(QWidget *page, ProviderContainer &container, Theme &theme,
                                    SearchPageOptions options, QWidget *results)
{
    SearchPageFrame frame;
    page->setAutoFillBackground(true);
    // Installs the layout on `page`, so `page` must not have a layout yet.
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(8, 8, 12, 8);
    top->addWidget(makeBackButton(theme, page));
    frame.controller = new TextController(page);
    IosSearchBar::Options opts;
    opts.hint = options.hint;
    opts.onChanged = std::move(options.onChanged);
    opts.onSubmitted = std::move(options.onSubmitted);
    opts.autofocus = true;
    opts.controller = frame.controller;
    frame.bar = new IosSearchBar(container, opts);
    frame.bar->setObjectName(options.barName);
    top->addWidget(frame.bar, 1);
    col->addLayout(top);

    auto *bodyHost = new QWidget;
    frame.body = new QStackedLayout(bodyHost);
    frame.pages = makeSearchStatePages(theme);
    // The order of adding fixes the indexes: 0 spinner, 1 text, 2 results. QStackedLayout makes
    // the first widget current, so the spinner shows until the caller switches.
    frame.body->addWidget(frame.pages.spinnerPage);
    frame.body->addWidget(frame.pages.textPage);
    frame.body->addWidget(results);
    col->addWidget(bodyHost, 1);
    return frame;
}

} // namespace zuno

/*
 * Builds the two placeholder pages of a list, a centred spinner for loading and a message with a
 * retry button for failure, and leaves switching between them to the caller.
 */
#include "features/admin/load_state_pages.h"

#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/icon_font.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

QWidget *loadingPage(QWidget *parent, const ColorScheme &colors)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    auto *spinner = new ProgressSpinner(28, page);
    spinner->setColor(colors.primary);
    column->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}

LoadErrorPage loadErrorPage(QWidget *parent, const ColorScheme &colors, bool withIcon)
{
    LoadErrorPage out;
    out.page = new QWidget(parent);
    auto *column = new QVBoxLayout(out.page);
    column->addStretch(1);
    if (withIcon) {
        auto *icon = new QLabel(out.page);
        icon->setPixmap(iconPixmap(Icon::Error, colors.error, 36));
        column->addWidget(icon, 0, Qt::AlignHCenter);
    }
    // Starts empty: the caller sets the message and connects the retry button through the returned
    // pointers. The page is parent to both, so they are gone once it is deleted.
    out.text = plainLabel({}, out.page);
    out.text->setAlignment(Qt::AlignCenter);
    column->addWidget(out.text);
    out.retry = new QPushButton(QStringLiteral("重试"), out.page);
    column->addWidget(out.retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return out;
}

} // namespace zuno

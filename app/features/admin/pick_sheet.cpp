/*
 * Builds the content of a choice sheet: a bold title above a scrolling column of flat buttons, one
 * per row. A tap hands that row's value to IosSheet::close, and nothing is stored here.
 */
#include "features/admin/pick_sheet.h"

#include "core/widgets/ios_sheet.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/icon_font.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zuno {

QWidget *makePickSheet(Theme &theme, const QString &title, const QString &sheetName, const QString &rowName,
                       const QList<PickRow> &rows)
{
    // Created without a parent, so the caller has to give it an owner.
    auto *sheet = new QWidget;
    sheet->setObjectName(sheetName);
    auto *col = new QVBoxLayout(sheet);
    col->setContentsMargins(16, 4, 16, 12);
    auto *heading = plainLabel(title, sheet);
    heading->setFont(theme.font(16, QFont::Bold));
    col->addWidget(heading);
    auto *scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *rl = new QVBoxLayout(list);
    rl->setSpacing(0);
    for (const PickRow &r : rows) {
        auto *row = new QPushButton(list);
        row->setObjectName(rowName);
        row->setFlat(true);
        row->setProperty("checked", r.checked);
        row->setProperty("value", r.value);
        row->setMinimumHeight(40);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 0, 8, 0);
        auto *label = plainLabel(r.label, row);
        label->setFont(theme.font(14));
        h->addWidget(label, 1);
        if (r.checked) {
            auto *tick = new QLabel(row);
            tick->setPixmap(iconPixmap(Icon::Check, theme.colors().primary, 18));
            h->addWidget(tick);
        }
        // The value is copied into the lambda, because `r` refers to the caller's list, which may
        // be gone by the time of the tap. With `sheet` as context the connection ends with the
        // sheet.
        QObject::connect(row, &QPushButton::clicked, sheet,
                         [sheet, value = r.value] { IosSheet::close(sheet, value); });
        rl->addWidget(row);
    }
    // Keeps a short list at the top instead of spreading its rows over the height.
    rl->addStretch(1);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);
    return sheet;
}

} // namespace zuno

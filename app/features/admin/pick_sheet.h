// A sheet of one-line choices under a title; a tap closes it with the row's value.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class QWidget;

namespace zuno {

class Theme;

struct PickRow {
    QString label;
    QVariant value;
    bool checked = false; // shows a tick
};

QWidget *makePickSheet(Theme &theme, const QString &title, const QString &sheetName, const QString &rowName,
                       const QList<PickRow> &rows);

} // namespace zuno

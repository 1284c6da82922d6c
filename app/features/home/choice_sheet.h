// The bottom sheet of one choice among a few, as the settings show them: a title,
// an optional caption, and one row per choice (an icon or a coloured dot, the
// label, an optional description, a check mark on the current one). A tap on a
// row closes the sheet with that row's index.
#pragma once

#include "app_export.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace zuno {

class Theme;
enum class Icon;

struct ChoiceRow {
    QString objectName;
    QString label;
    QString description;        // empty: none
    std::optional<Icon> icon;   // ignored when a dot is given
    std::optional<QColor> dot;  // a round dot in this colour in place of the icon
    bool checked = false;       // a check mark in the primary colour
    bool highlighted = false;   // icon and label in the primary colour, label bold
};

class ZUNO_APP_EXPORT ChoiceSheet : public QWidget {
    Q_OBJECT
public:
    ChoiceSheet(Theme &theme, const QString &title, const QString &caption, const QList<ChoiceRow> &rows,
                QWidget *parent = nullptr);
};

// Opens the sheet over `context`'s window; the index of the tapped row, or none
// when the sheet was dismissed.
QCoro::Task<std::optional<int>> showChoiceSheet(QWidget *context, Theme &theme, QString title, QString caption,
                                                QList<ChoiceRow> rows, std::optional<int> height = std::nullopt);

} // namespace zuno

/*
 * Two SpaceSheets helpers that forward their arguments unchanged to free functions in `spaces`.
 */
#include "features/spaces/space_sheets.h"

#include "features/spaces/space_common.h"

namespace zuno {

QString SpaceSheets::genId(ProviderContainer &c)
{
    return spaces::genId(c);
}

void SpaceSheets::snack(QWidget *context, const QString &text)
{
    spaces::snack(context, text);
}

} // namespace zuno

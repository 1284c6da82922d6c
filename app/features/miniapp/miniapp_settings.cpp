/*
 * Fills the settings from macros of the build configuration; nothing is read at run time.
 */
#include "features/miniapp/miniapp_settings.h"

#include "zuno_build_config.h"

namespace zuno {

MiniappSettings MiniappSettings::defaults()
{
    return {QStringLiteral(ZUNO_BUSINESS_API_BASE), quint16(ZUNO_MINIAPP_PORT)};
}

} // namespace zuno

/*
 * Marks symbols exported while ZUNO_APP_LIBRARY is defined and imported otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(ZUNO_APP_LIBRARY)
#define ZUNO_APP_EXPORT Q_DECL_EXPORT
#else
#define ZUNO_APP_EXPORT Q_DECL_IMPORT
#endif

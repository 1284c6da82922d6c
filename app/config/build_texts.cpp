/*
 * Fills the texts by position, so the order must match BuildTexts' fields.
 */
#include "config/build_texts.h"

#include "zuno_build_config.h"

namespace zuno {

BuildTexts buildTexts()
{
    return {QStringLiteral(ZUNO_FEEDBACK_EMAIL), QStringLiteral(ZUNO_COPYRIGHT_LINE), QStringLiteral(ZUNO_FILING_NOTICE)};
}

} // namespace zuno

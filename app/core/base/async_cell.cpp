#include "core/base/async_cell.h"

namespace zuno {

QString describeAsyncError(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // The HTTP layer's errors keep their message in what().
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace zuno

#include "core/base/async_cell.h"

#include "core/api/api_not_open_exception.h"
#include "core/api/http_error.h"

namespace zuno {

QString describeAsyncError(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        return e.message();
    } catch (const ApiNotOpenException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace zuno

// Helpers for tasks nobody awaits: their errors are caught and logged so that
// no exception ever reaches the event loop.
#pragma once

#include <QDebug>
#include <QString>

#include <QCoroTask>

#include <exception>

namespace zuno {

namespace detail {
template<class T>
QCoro::Task<> runDetached(QCoro::Task<T> task, QString label)
{
    try {
        co_await task;
    } catch (const std::exception &e) {
        qWarning().noquote() << label << e.what();
    } catch (...) {
        qWarning().noquote() << label << "unknown error";
    }
}
} // namespace detail

// Lets a task run to its end on its own; errors are logged under `label`.
template<class T>
void detach(QCoro::Task<T> &&task, QString label = QStringLiteral("[task]"))
{
    (void)detail::runDetached<T>(std::move(task), std::move(label));
}

} // namespace zuno

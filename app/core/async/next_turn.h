// Yielding to the event loop inside a long piece of work on the UI thread.
#pragma once

#include <QCoroTask>

namespace zuno {

// Completes on a later turn of the event loop, after what is already posted.
QCoro::Task<> nextTurn();

} // namespace zuno

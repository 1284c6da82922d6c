/*
 * Suspends the awaiting coroutine until a queued signal fires; queuing stops it firing before the
 * co_await has connected.
 */
#include "core/async/next_turn.h"

#include <QObject>

#include <QCoroSignal>

namespace zuno {

namespace {
class TurnSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void fired();
};
} // namespace

QCoro::Task<> nextTurn()
{
    TurnSignal turn;
    QMetaObject::invokeMethod(&turn, &TurnSignal::fired, Qt::QueuedConnection);
    co_await qCoro(&turn, &TurnSignal::fired);
}

} // namespace zuno

#include "next_turn.moc"

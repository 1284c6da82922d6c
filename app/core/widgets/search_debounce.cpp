/*
 * Trims a search field's text and runs a callback once typing pauses. Each change stops one
 * single-shot timer and restarts it for non-empty text; its timeout hands over the pending text.
 */
#include "core/widgets/search_debounce.h"

#include "core/platform/clock.h"

namespace zuno {

SearchDebounce::SearchDebounce(Clock &clock, QObject *context, std::chrono::milliseconds pause,
                               std::function<void(const QString &)> search)
    : timer_(clock.createTimer()), pause_(pause)
{
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &ClockTimer::timeout, context,
                     [this, search = std::move(search)] { search(pending_); });
}

SearchDebounce::~SearchDebounce()
{
    timer_->stop();
}

QString SearchDebounce::changed(const QString &text)
{
    timer_->stop();
    pending_ = text.trimmed();
    if (!pending_.isEmpty())
        timer_->start(pause_);
    return pending_;
}

QString SearchDebounce::submitted(const QString &text)
{
    // pending_ keeps its old text; with the timer stopped nothing reads it until the next change
    // overwrites it.
    timer_->stop();
    return text.trimmed();
}

void SearchDebounce::stop()
{
    timer_->stop();
}

} // namespace zuno

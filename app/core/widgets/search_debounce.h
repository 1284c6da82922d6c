// The query handling of a search field: the text is trimmed; a change is
// searched after a pause, Enter at once; an emptied field searches nothing.
#pragma once

#include "app_export.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace zuno {

class Clock;
class ClockTimer;

class ZUNO_APP_EXPORT SearchDebounce {
public:
    // `search` runs with the trimmed query when the pause ends, unless
    // `context` is gone by then.
    SearchDebounce(Clock &clock, QObject *context, std::chrono::milliseconds pause,
                   std::function<void(const QString &)> search);
    ~SearchDebounce();

    // The field changed: its trimmed text, to be searched after the pause, or
    // the empty text, and nothing is searched.
    QString changed(const QString &text);
    // Enter: the trimmed text, for the caller to search now (the pause is
    // dropped), or the empty text when there is nothing to search.
    QString submitted(const QString &text);
    // Drops a search waiting for the pause.
    void stop();

private:
    std::unique_ptr<ClockTimer> timer_;
    std::chrono::milliseconds pause_;
    QString pending_;
};

} // namespace zuno

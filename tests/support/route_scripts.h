// Scripted answers of the fake service, in place of what a route answers.
#pragma once

#include "fake_server.h"

namespace zuno::test {

// The route's own answer, after `delayMs` (-1: never).
inline fake::RouteScript slowAnswer(int delayMs)
{
    fake::RouteScript s;
    s.delayMs = delayMs;
    return s;
}

// `status` with `body` for the next `times` requests (-1: all of them).
inline fake::RouteScript cannedAnswer(int status, const QByteArray &body, int times = -1)
{
    fake::RouteScript s;
    s.status = status;
    s.body = body;
    s.times = times;
    return s;
}

// The connection closes without an answer, for the next `times` requests.
inline fake::RouteScript droppedAnswer(int times)
{
    fake::RouteScript s;
    s.drop = true;
    s.times = times;
    return s;
}

// The route's own answer with its whole length announced, but the connection
// closes after `bytes` bytes of the body, for the next `times` requests.
inline fake::RouteScript cutOffAnswer(int bytes, int times = -1)
{
    fake::RouteScript s;
    s.cutAfter = bytes;
    s.times = times;
    return s;
}

// The route's own answer, its body sent one byte every `everyMs`.
inline fake::RouteScript tricklingAnswer(int everyMs, int times = -1)
{
    fake::RouteScript s;
    s.trickleMs = everyMs;
    s.times = times;
    return s;
}

} // namespace zuno::test

// A named two-way channel to native code: method calls out, with an answer, and
// calls in, to a handler. The client's own channels ("zuno/jpush", the share
// channels) have no native side on the desktop: nothing registers them, so
// their calls fail with PluginUnavailable and callers take the unavailable path.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zuno {

class MethodChannel : public PlatformPlugin {
public:
    // Handles one call from the native side; answers a value (none: invalid QVariant).
    using Handler = std::function<QVariant(const QString &method, const QVariant &argument)>;

    // Throws when the native side fails the call.
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariant argument) = 0;
    // Replaces the handler of calls from the native side (an empty one removes it).
    virtual void setMethodCallHandler(Handler handler) = 0;
};

// The native side answered a call with an error.
class PlatformChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The channel registered under `name`; throws PluginUnavailable when none is.
// Channels without a class of their own are registered by name (addNamed).
std::shared_ptr<MethodChannel> requireMethodChannel(const PluginRegistry &plugins, const QString &name);

// A reply read as text: none for null, nothing or a value that is not text.
std::optional<QString> channelReplyText(const QVariant &reply);

// The native push module: "init" answers the registration id; it calls
// "onOpened" with a JSON text whose "cid" is the tapped notification's channel.
class JPushChannel : public MethodChannel {
public:
    static constexpr const char *kName = "zuno/jpush";
};

} // namespace zuno

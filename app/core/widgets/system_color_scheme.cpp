#include "core/widgets/system_color_scheme.h"

#include <QDebug>

// Linux desktops carry the portal, and the build links Qt D-Bus there only.
#if defined(__linux__)
#define ZUNO_HAVE_DBUS 1
#endif

#ifdef ZUNO_HAVE_DBUS
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>
#endif

namespace zuno {

namespace {

class PaletteColorScheme : public SystemColorScheme {
public:
    explicit PaletteColorScheme(const QPalette &palette)
        : dark_(palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness())
    {
    }
    std::optional<bool> prefersDark() const override { return dark_; }

private:
    bool dark_;
};

} // namespace

std::unique_ptr<SystemColorScheme> paletteColorScheme(const QPalette &palette)
{
    return std::make_unique<PaletteColorScheme>(palette);
}

#ifdef ZUNO_HAVE_DBUS

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The older "Read" wraps the value in one more variant than "ReadOne".
QVariant unwrap(QVariant v)
{
    for (int depth = 0; depth < 4; ++depth) {
        if (v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>())
            v = qvariant_cast<QDBusVariant>(v).variant();
        else if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
            QDBusVariant inner;
            qvariant_cast<QDBusArgument>(v) >> inner;
            v = inner.variant();
        } else
            break;
    }
    return v;
}

class PortalColorScheme : public SystemColorScheme {
    Q_OBJECT
public:
    PortalColorScheme(const QDBusConnection &bus, std::unique_ptr<SystemColorScheme> fallback)
        : bus_(bus), fallback_(std::move(fallback))
    {
        if (fallback_)
            connect(fallback_.get(), &SystemColorScheme::changed, this, [this] {
                if (!portal_)
                    emit changed();
            });
        if (!bus_.isConnected())
            return;
        // The slot is found by its types' names: a type not yet used in this
        // process has no name yet, and the signal would never arrive.
        qRegisterMetaType<QDBusVariant>();
        // Any sender: the portal's name may change owner (a restarted portal), and
        // all it can steer is light or dark.
        bus_.connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(onSettingChanged(QString, QString, QDBusVariant)));
        read(QStringLiteral("ReadOne"));
    }

    std::optional<bool> prefersDark() const override
    {
        if (portal_)
            return portal_;
        return fallback_ ? fallback_->prefersDark() : std::nullopt;
    }

private slots:
    void onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
    {
        if (ns != kNamespace || key != kKey)
            return;
        changedBySignal_ = true; // newer than any answer still on its way
        apply(value.variant());
    }

private:
    // Asked without waiting: the answer arrives on the event loop.
    void read(const QString &method)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        call << kNamespace << kKey;
        auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 3000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
            watcher->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *watcher;
            if (reply.isError()) {
                // A portal older than version 2 knows only "Read".
                if (method == QLatin1String("ReadOne") &&
                    reply.error().type() == QDBusError::UnknownMethod)
                    read(QStringLiteral("Read"));
                else
                    qDebug() << "[theme] no colour scheme from the portal:" << reply.error().name();
                return;
            }
            if (!changedBySignal_)
                apply(reply.argumentAt(0));
        });
    }

    void apply(const QVariant &raw)
    {
        const QVariant v = unwrap(raw);
        std::optional<bool> next;
        bool ok = false;
        const uint scheme = v.toUInt(&ok);
        if (ok && scheme == 1)
            next = true;
        else if (ok && scheme == 2)
            next = false; // 0 and anything unknown: no preference, the fallback decides
        const auto before = prefersDark();
        portal_ = next;
        if (prefersDark() != before)
            emit changed();
    }

    QDBusConnection bus_;
    std::unique_ptr<SystemColorScheme> fallback_;
    std::optional<bool> portal_;
    bool changedBySignal_ = false;
};

} // namespace

std::unique_ptr<SystemColorScheme> portalColorScheme(const QDBusConnection &bus,
                                                     std::unique_ptr<SystemColorScheme> fallback)
{
    return std::make_unique<PortalColorScheme>(bus, std::move(fallback));
}

std::unique_ptr<SystemColorScheme> desktopColorScheme(const QPalette &platformPalette)
{
    return portalColorScheme(QDBusConnection::sessionBus(), paletteColorScheme(platformPalette));
}

#else

std::unique_ptr<SystemColorScheme> portalColorScheme(const QDBusConnection &,
                                                     std::unique_ptr<SystemColorScheme> fallback)
{
    return fallback;
}

std::unique_ptr<SystemColorScheme> desktopColorScheme(const QPalette &platformPalette)
{
    return paletteColorScheme(platformPalette);
}

#endif

} // namespace zuno

#include "moc_system_color_scheme.cpp"
#ifdef ZUNO_HAVE_DBUS
#include "system_color_scheme.moc"
#endif

// The smaller platform kinds the host registers: files dropped onto the window,
// device and package information, local notifications, saving pictures, screen
// information, the system share sheet and SQLite databases.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace zuno {

// Files dragged from the system onto the main window.
class FileDropPlugin : public QObject, public PlatformPlugin {
    Q_OBJECT
public:
    static constexpr const char *kName = "file_drop";

signals:
    void dragEntered(QPointF position);
    void dragExited();
    // Local paths of the dropped files, where they were dropped (window coordinates).
    void filesDropped(const QStringList &paths, QPointF position);
};

struct DeviceInfo {
    QString model;        // the machine, as far as the system tells
    QString osName;       // e.g. "Debian GNU/Linux 12 (bookworm)"
    QString osVersion;
    QString kernelVersion;
    QString hostName;
};

class DeviceInfoPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "device_info";
    virtual QCoro::Task<DeviceInfo> deviceInfo() = 0;
};

// System notifications. The desktop form shows none: every call completes and
// does nothing, and no tap is ever reported.
class LocalNotificationsPlugin : public QObject, public PlatformPlugin {
    Q_OBJECT
public:
    static constexpr const char *kName = "local_notifications";
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> show(int id, QString title, QString body, QString payload) = 0;

signals:
    void tapped(const QString &payload);
};

// Saving a picture where the system keeps pictures.
class PictureSaverPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "picture_saver";
    // The saved file's path. Throws std::runtime_error when it cannot be written.
    virtual QCoro::Task<QString> saveImage(QByteArray bytes, QString fileName) = 0;
};

struct PackageInfo {
    QString appName;
    QString packageName;
    QString version;     // three numbers, e.g. "1.4.2"
    QString buildNumber;
};

class PackageInfoPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "package_info";
    virtual PackageInfo packageInfo() const = 0;
};

struct ScreenInfo {
    QString name;
    QRect frame;        // logical pixels
    QRect visibleFrame; // without panels and docks
    double scaleFactor = 1.0;
};

class ScreenInfoPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "screen_info";
    virtual QList<ScreenInfo> allScreens() const = 0;
    virtual std::optional<ScreenInfo> primaryScreen() const = 0;
};

enum class ShareStatus { Success, Dismissed, Unavailable };

// The system share sheet, anchored at a rectangle of the window.
class ShareSheetPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "share";
    virtual QCoro::Task<ShareStatus> shareText(QString text, QString subject, QRect anchor) = 0;
    virtual QCoro::Task<ShareStatus> shareFiles(QStringList paths, QString text, QRect anchor) = 0;
};

// SQLite databases in the client's data folder (Qt SQL's QSQLITE driver).
class SqlitePlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "sqlite";
    // Opens (creating when missing) the database file `fileName` and returns the
    // name of its QSqlDatabase connection. Throws std::runtime_error on failure.
    virtual QString openDatabase(const QString &fileName) = 0;
    virtual QString databasePath(const QString &fileName) const = 0;
};

} // namespace zuno

// The desktop's small platform plug-ins on Qt.
#pragma once

#include "core/platform/desktop_plugins.h"
#include "core/platform/url_launcher_plugin.h"

#include <QPointer>

class QWidget;

// Files dropped onto the main window.
class QtFileDropPlugin final : public zuno::FileDropPlugin {
    Q_OBJECT
public:
    explicit QtFileDropPlugin(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> window_;
};

class QtDeviceInfoPlugin final : public zuno::DeviceInfoPlugin {
public:
    QCoro::Task<zuno::DeviceInfo> deviceInfo() override;
};

// Shows nothing on the desktop.
class DesktopLocalNotificationsPlugin final : public zuno::LocalNotificationsPlugin {
    Q_OBJECT
public:
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> show(int, QString, QString, QString) override { co_return; }
};

// Pictures go to the user's pictures folder.
class QtPictureSaverPlugin final : public zuno::PictureSaverPlugin {
public:
    explicit QtPictureSaverPlugin(QString directory = {});
    QCoro::Task<QString> saveImage(QByteArray bytes, QString fileName) override;

private:
    QString directory_;
};

class QtPackageInfoPlugin final : public zuno::PackageInfoPlugin {
public:
    explicit QtPackageInfoPlugin(zuno::PackageInfo info) : info_(std::move(info)) {}
    zuno::PackageInfo packageInfo() const override { return info_; }

private:
    zuno::PackageInfo info_;
};

class QtScreenInfoPlugin final : public zuno::ScreenInfoPlugin {
public:
    QList<zuno::ScreenInfo> allScreens() const override;
    std::optional<zuno::ScreenInfo> primaryScreen() const override;
};

// Linux desktops have no share sheet: text goes to the clipboard and files are
// shown in the file manager, where the user can pass them on.
class QtShareSheetPlugin final : public zuno::ShareSheetPlugin {
public:
    QCoro::Task<zuno::ShareStatus> shareText(QString text, QString subject, QRect anchor) override;
    QCoro::Task<zuno::ShareStatus> shareFiles(QStringList paths, QString text, QRect anchor) override;
};

class QtSqlitePlugin final : public zuno::SqlitePlugin {
public:
    explicit QtSqlitePlugin(QString directory) : directory_(std::move(directory)) {}
    QString openDatabase(const QString &fileName) override;
    QString databasePath(const QString &fileName) const override;

private:
    QString directory_;
};

class QtUrlLauncherPlugin final : public zuno::UrlLauncherPlugin {
public:
    QCoro::Task<bool> canLaunch(QUrl url) override;
    QCoro::Task<bool> launch(QUrl url) override;
};

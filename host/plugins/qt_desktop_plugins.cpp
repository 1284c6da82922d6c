/*
 * Implements the desktop plug-ins on Qt: file drops, device facts, picture saving, screens,
 * sharing, SQLite connections and URL launching. Each works on its own, but picture saving and
 * SQLite both reduce a given name with bareFileName, so the result stays directly inside their
 * folder. Folder, write and database failures are thrown as runtime_error, while sharing and
 * launching report theirs through the return value. The coroutines here await nothing and finish
 * within the call.
 */
#include "qt_desktop_plugins.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStandardPaths>
#include <QSysInfo>
#include <QWidget>

#include <stdexcept>

namespace {

// A bare file name: no folders, no "." or "..".
QString bareFileName(const QString &name)
{
    // Keeps what follows the last slash: "../a/b.png" becomes "b.png", and "a/" becomes empty,
    // which callers treat as no name.
    const QString base = QFileInfo(name).fileName();
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return {};
    return base;
}

} // namespace

// ---- file drop -----------------------------------------------------------------------------

QtFileDropPlugin::QtFileDropPlugin(QWidget *window) : window_(window)
{
    if (window_) {
        window_->setAcceptDrops(true);
        window_->installEventFilter(this);
    }
}

// Returning true ends the event here; returning false lets the window handle it as usual.
bool QtFileDropPlugin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *e = static_cast<QDragEnterEvent *>(event);
        // Any URL is enough at this stage. Whether it names a local file is settled at the drop.
        if (!e->mimeData()->hasUrls())
            return false;
        // A drag that is not accepted on entry brings no move or drop events to the window.
        e->acceptProposedAction();
        emit dragEntered(e->position());
        return true;
    }
    case QEvent::DragMove: {
        auto *e = static_cast<QDragMoveEvent *>(event);
        if (!e->mimeData()->hasUrls())
            return false;
        e->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        emit dragExited();
        // The exit is only observed, so the window still gets the event.
        return false;
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        QStringList paths;
        // Web addresses are left out: a drop of one local file and one http link reports a single
        // path.
        for (const QUrl &url : e->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        if (paths.isEmpty())
            return false;
        e->acceptProposedAction();
        emit filesDropped(paths, e->position());
        return true;
    }
    default:
        return false;
    }
}

// ---- device information ---------------------------------------------------------------------

QCoro::Task<zuno::DeviceInfo> QtDeviceInfoPlugin::deviceInfo()
{
    zuno::DeviceInfo info;
    // On Linux this holds the machine's product name. Where it is absent, unreadable or blank, the
    // model falls back to the CPU architecture, such as "x86_64".
    QFile product(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    if (product.open(QIODevice::ReadOnly))
        info.model = QString::fromUtf8(product.readAll()).trimmed();
    if (info.model.isEmpty())
        info.model = QSysInfo::currentCpuArchitecture();
    info.osName = QSysInfo::prettyProductName();
    info.osVersion = QSysInfo::productVersion();
    info.kernelVersion = QSysInfo::kernelVersion();
    info.hostName = QSysInfo::machineHostName();
    co_return info;
}

// ---- saving pictures ------------------------------------------------------------------------

QtPictureSaverPlugin::QtPictureSaverPlugin(QString directory) : directory_(std::move(directory)) {}

QCoro::Task<QString> QtPictureSaverPlugin::saveImage(QByteArray bytes, QString fileName)
{
    QString dir = directory_.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                                       : directory_;
    // mkpath also succeeds when the folder already exists, so this fails only when there is no
    // folder to use.
    if (dir.isEmpty() || !QDir().mkpath(dir))
        throw std::runtime_error("no pictures folder");
    QString name = bareFileName(fileName);
    if (name.isEmpty())
        name = QStringLiteral("zuno_%1.png").arg(QDateTime::currentMSecsSinceEpoch());
    // Never replace a picture that is there.
    const QFileInfo info(name);
    // Tries the plain name first, then numbered ones until a free one is found: with "cat.png" and
    // "cat-1.png" present, the picture becomes "cat-2.png".
    QString path = QDir(dir).filePath(name);
    for (int n = 1; QFileInfo::exists(path); ++n) {
        // Only the last extension moves behind the number, so "a.tar.gz" becomes "a.tar-1.gz"; a
        // name without an extension gets no trailing dot.
        const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        path = QDir(dir).filePath(QStringLiteral("%1-%2%3").arg(info.completeBaseName()).arg(n).arg(suffix));
    }
    // QSaveFile writes to a temporary file and puts it at the path on commit, so a failed or short
    // write leaves no partial picture there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("cannot write " + path).toStdString());
    co_return path;
}

// ---- screens --------------------------------------------------------------------------------

namespace {
zuno::ScreenInfo describe(const QScreen *s)
{
    return zuno::ScreenInfo{s->name(), s->geometry(), s->availableGeometry(), s->devicePixelRatio()};
}
} // namespace

QList<zuno::ScreenInfo> QtScreenInfoPlugin::allScreens() const
{
    QList<zuno::ScreenInfo> out;
    for (const QScreen *s : QGuiApplication::screens())
        out << describe(s);
    return out;
}

// Empty when Qt knows no screen, for instance while none is attached.
std::optional<zuno::ScreenInfo> QtScreenInfoPlugin::primaryScreen() const
{
    if (const QScreen *s = QGuiApplication::primaryScreen())
        return describe(s);
    return std::nullopt;
}

// ---- share sheet ----------------------------------------------------------------------------

QCoro::Task<zuno::ShareStatus> QtShareSheetPlugin::shareText(QString text, QString subject, QRect anchor)
{
    Q_UNUSED(subject);
    Q_UNUSED(anchor);
    // Success means the text is on the clipboard, replacing what was there, not that it was sent
    // to anyone.
    if (auto *clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
        co_return zuno::ShareStatus::Success;
    }
    co_return zuno::ShareStatus::Unavailable;
}

QCoro::Task<zuno::ShareStatus> QtShareSheetPlugin::shareFiles(QStringList paths, QString text, QRect anchor)
{
    Q_UNUSED(anchor);
    // With no files there is nothing to share, and the clipboard is left alone even if text was
    // given.
    if (paths.isEmpty())
        co_return zuno::ShareStatus::Dismissed;
    if (!text.isEmpty())
        if (auto *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    // Opens the folder holding the first file; the other paths play no part in the choice.
    const QString folder = QFileInfo(paths.constFirst()).absolutePath();
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) ? zuno::ShareStatus::Success
                                                                      : zuno::ShareStatus::Unavailable;
}

// ---- SQLite ---------------------------------------------------------------------------------

QString QtSqlitePlugin::databasePath(const QString &fileName) const
{
    // Returns an empty path for an unusable name; openDatabase turns that into an exception before
    // it touches the disk.
    const QString name = bareFileName(fileName);
    if (name.isEmpty())
        return {};
    return QDir(directory_).filePath(name);
}

QString QtSqlitePlugin::openDatabase(const QString &fileName)
{
    const QString path = databasePath(fileName);
    if (path.isEmpty())
        throw std::runtime_error("not a database file name");
    if (!QDir().mkpath(directory_))
        throw std::runtime_error("no data folder");
    // The name is derived from the path, so opening the same file again finds the same connection.
    // Callers get this name, not a handle, and look the connection up with QSqlDatabase.
    const QString connection = QStringLiteral("zuno:") + path;
    // The false argument keeps the lookup from opening the connection itself, so isOpen reports
    // its true state.
    if (QSqlDatabase::contains(connection) && QSqlDatabase::database(connection, false).isOpen())
        return connection;
    // A registered but closed connection is reused, because addDatabase with a name already in use
    // would replace the old connection. This is also the path taken after a failed open, which
    // leaves the name registered.
    QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                         : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    if (!db.open())
        throw std::runtime_error(("cannot open database: " + db.lastError().text()).toStdString());
    return connection;
}

// ---- URL launcher ---------------------------------------------------------------------------

QCoro::Task<bool> QtUrlLauncherPlugin::canLaunch(QUrl url)
{
    // Judges only the form of the URL: "foo:bar" passes even if no program handles it. Whether it
    // really opens is known from launch.
    co_return url.isValid() && !url.scheme().isEmpty();
}

QCoro::Task<bool> QtUrlLauncherPlugin::launch(QUrl url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        co_return false;
    co_return QDesktopServices::openUrl(url);
}

// The floors of app/: an include may name a file on its own floor or below,
// never above. Top to bottom: root, features (and the plug-in modules), state,
// core, config, core/base. docs/architecture.md explains each floor and the
// allow-list below.
#include "test_main.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The order of the values is the rule itself: layerViolations() compares them with <=, so a new
// floor must be put at its place from bottom to top. None stands last, so a target in a folder
// without a floor counts as above all the others and is reported.
enum class Floor { Base, Config, Core, State, Features, Root, None };

QString floorName(Floor f)
{
    // There is no default branch, so a compiler that warns about unhandled enum values points here
    // when a floor is added.
    switch (f) {
    case Floor::Base: return QStringLiteral("core/base");
    case Floor::Config: return QStringLiteral("config");
    case Floor::Core: return QStringLiteral("core");
    case Floor::State: return QStringLiteral("state");
    case Floor::Features: return QStringLiteral("features");
    case Floor::Root: return QStringLiteral("root");
    case Floor::None: break;
    }
    return QStringLiteral("no floor");
}

// `path` is relative to app/.
Floor floorOf(const QString &path)
{
    // No slash means the file lies directly in app/. Only app_main.* is root there; whatever else
    // is put beside it counts as the bottom floor and may include nothing higher.
    if (!path.contains(QLatin1Char('/')))
        return path.startsWith(QLatin1String("app_main.")) ? Floor::Root : Floor::Base; // app_export.h
    // The first match wins, so core/base/ has to stand before core/. The closing slash matters
    // too: core/baseline/x.h fails "core/base/" and falls through to core.
    static const std::pair<const char *, Floor> prefixes[] = {
        {"core/base/", Floor::Base},     {"config/", Floor::Config},     {"core/", Floor::Core},
        {"state/", Floor::State},        {"features/", Floor::Features}, {"plugins/", Floor::Features},
        {"root/", Floor::Root},
    };
    for (const auto &[prefix, floor] : prefixes)
        if (path.startsWith(QLatin1String(prefix)))
            return floor;
    return Floor::None;
}

// A screen under core/ that may reach up to `upTo`, and why.
struct Allowance {
    // Compared for equality with paths relative to app/, so it must be spelled that way, with
    // forward slashes.
    QString file;
    // The highest floor allowed, itself included: State lets a core file include state/ but not
    // features/.
    Floor upTo;
    // For people reading the list; layerViolations() does not use it.
    QString why;
};

// An entry lasts only as long as it is needed: when its file no longer includes anything above its
// floor, layerViolations() reports the entry and appIncludesRunDown() fails until it is removed.
const QList<Allowance> &allowList()
{
    static const QList<Allowance> list = {
        {QStringLiteral("core/notifications/notification_shell.cpp"), Floor::Features,
         QStringLiteral("the signed-in shell builds the home, wallet and face-to-face pages, follows the session's stores "
                        "and names a banner's mentions as the message view does")},
        {QStringLiteral("core/widgets/user_profile_sheet.cpp"), Floor::Features,
         QStringLiteral("the profile sheet reads the friends and session stores and opens the report sheet")},
    };
    return list;
}

// Every include under `appDir` that runs up a floor, as "file: #include "x" runs up from a to b",
// then every allow-list entry that is no longer needed.
QStringList layerViolations(const QString &appDir, const QList<Allowance> &allow)
{
    // Group 1 tells quotes from angle brackets and group 2 is the name. Only blanks may stand
    // before the #, so an include after // is skipped, while a note behind the name does no harm.
    // Nothing is preprocessed: an include inside an #if counts as well.
    static const QRegularExpression includeLine(QStringLiteral(R"(^\s*#\s*include\s*(["<])([^">]+)[">])"));
    const QDir app(appDir);
    QStringList out;
    QStringList files;
    QDirIterator it(appDir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << app.relativeFilePath(it.next());
    // Directory order is not fixed, and the tests compare whole lists, so the files are sorted to
    // give the messages a stable order.
    files.sort();

    QHash<QString, bool> allowanceUsed;
    for (const QString &file : files) {
        const Floor from = floorOf(file);
        if (from == Floor::None) {
            // The message names the first folder, "misc" for misc/helper.h. The file's own
            // includes are not looked at, since there is no floor to compare them with.
            out << QStringLiteral("%1: app/%2/ has no floor").arg(file, file.section(QLatin1Char('/'), 0, 0));
            continue;
        }
        // Points into `allow`, which stays unchanged for the whole call. If a file were listed
        // twice, the later entry would win.
        const Allowance *allowance = nullptr;
        for (const Allowance &a : allow)
            if (a.file == file)
                allowance = &a;

        QFile f(app.filePath(file));
        // Reported instead of skipped, so a file that can't be opened fails the check and does not
        // pass unseen.
        if (!f.open(QIODevice::ReadOnly)) {
            out << QStringLiteral("%1: unreadable").arg(file);
            continue;
        }
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const auto m = includeLine.match(line);
            if (!m.hasMatch())
                continue;
            const QString named = m.captured(2);
            // A quoted include is looked up beside the file first, then from app/;
            // what is found nowhere under app/ is Qt's, the system's or generated.
            QString target;
            // Resolves the name against the including file's folder: "../../state/store.h" in
            // features/chat/row.h becomes state/store.h, which floorOf() can place. A result that
            // still starts with ".." has left app/ and is not accepted as a neighbour.
            const QString beside = QDir::cleanPath(QFileInfo(file).path() + QLatin1Char('/') + named);
            if (m.captured(1) == QLatin1String("\"") && !beside.startsWith(QLatin1String("..")) &&
                QFileInfo(app.filePath(beside)).isFile())
                target = beside;
            else if (QFileInfo(app.filePath(named)).isFile())
                target = QDir::cleanPath(named);
            // Covers names such as <QString> or a moc_ file made at build time, which have no file
            // under app/.
            if (target.isEmpty())
                continue;
            const Floor to = floorOf(target);
            // The same floor is allowed, so features may include one another. Core (2) including
            // State (3) goes on to the checks below.
            if (to <= from)
                continue;
            // Only an include that really runs up marks the entry as used, because those on the
            // same floor or lower have already been passed over. One above `upTo` is still
            // reported and marks nothing.
            if (allowance && to <= allowance->upTo) {
                allowanceUsed[allowance->file] = true;
                continue;
            }
            // Prints the name as written in the source, not the resolved path, and puts it in
            // quotes even when the include used angle brackets.
            out << QStringLiteral("%1: #include \"%2\" runs up from %3 to %4")
                       .arg(file, named, floorName(from), floorName(to));
        }
    }
    // This also catches entries whose file does not exist, since nothing could mark them. The
    // messages come after the include messages, in the order of the allow-list.
    for (const Allowance &a : allow)
        if (!allowanceUsed.value(a.file))
            out << QStringLiteral("%1: on the allow-list but includes nothing above its floor").arg(a.file);
    return out;
}

// The app/ of the checkout named by ZUNO_CHECK_SOURCE_DIR (CTest sets this one; point it at
// another checkout to check that), else the one beside this source when __FILE__ still finds it.
QString appDir()
{
    const QString top = qEnvironmentVariable("ZUNO_CHECK_SOURCE_DIR");
    if (!top.isEmpty())
        return QDir(top).filePath(QStringLiteral("app"));
    // This source sits two folders below the top of the checkout, so two steps up and into app/
    // reaches the folder to check.
    return QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../app"));
}

// Creates the parent folders as needed. QVERIFY here records a failure but returns only from this
// helper, so the calling test may run on. The file is closed on return, which makes the text ready
// for layerViolations() to read.
void writeFile(const QDir &dir, const QString &path, const QByteArray &text)
{
    QVERIFY(dir.mkpath(QFileInfo(dir.filePath(path)).path()));
    QFile f(dir.filePath(path));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

// Three levels: the mapping from path to floor, the scan on small made-up trees with known
// answers, and last the real app/ folder.
class TestLayers : public QObject {
    Q_OBJECT
private slots:
    void floors_data()
    {
        // Floors are given by name, so each row checks floorOf() and floorName() together.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("floor");
        QTest::newRow("cell layer") << "core/base/cell.h" << "core/base";
        QTest::newRow("export macro") << "app_export.h" << "core/base";
        QTest::newRow("settings") << "config/app_settings.h" << "config";
        QTest::newRow("http") << "core/api/http_client.h" << "core";
        QTest::newRow("a core file") << "core/platform_utils.h" << "core";
        // Guards the closing slash in the prefix table: without it, this path would land on
        // core/base.
        QTest::newRow("not base by name alone") << "core/baseline/x.h" << "core";
        QTest::newRow("store") << "state/auth_controller.h" << "state";
        QTest::newRow("feature") << "features/chat/chat_page.h" << "features";
        QTest::newRow("module") << "plugins/webview/qt_web_view.h" << "features";
        QTest::newRow("root") << "root/zuno_app.h" << "root";
        QTest::newRow("entry") << "app_main.cpp" << "root";
        QTest::newRow("unknown folder") << "misc/x.h" << "no floor";
    }
    void floors()
    {
        QFETCH(QString, path);
        QFETCH(QString, floor);
        QCOMPARE(floorName(floorOf(path)), floor);
    }

    void checkReportsFileAndInclude()
    {
        QTemporaryDir tmp;
        const QDir app(tmp.path());
        writeFile(app, QStringLiteral("core/base/cell.h"), "#include \"config/app_settings.h\"\n");
        // Neither name exists in this tree, so both includes must be passed over in silence.
        writeFile(app, QStringLiteral("config/app_settings.h"), "#include <QString>\n#include \"moc_app_settings.cpp\"\n");
        writeFile(app, QStringLiteral("state/store.h"), "#include \"core/base/cell.h\"\n#include \"config/app_settings.h\"\n");
        // Of the three lines, the commented one must be ignored, while the oddly spaced one and
        // the one in angle brackets must be reported. That makes two messages for this file.
        writeFile(app, QStringLiteral("core/api/client.cpp"),
                  "// #include \"state/store.h\"\n"
                  "  #  include \"state/store.h\" // a trailing note\n"
                  "#include <features/chat/page.h>\n");
        writeFile(app, QStringLiteral("features/chat/page.h"), "#include \"row.h\"\n#include \"root/app.h\"\n");
        // Climbs out of its folder to state/store.h, which lies below features, so it must not be
        // reported.
        writeFile(app, QStringLiteral("features/chat/row.h"), "#include \"../../state/store.h\"\n");
        writeFile(app, QStringLiteral("root/app.h"), "#include \"features/chat/page.h\"\n");
        // The first include is found beside the file and the second from app/; one stays on the
        // floor and the other runs down, so neither gives a message.
        writeFile(app, QStringLiteral("plugins/audio/audio.cpp"), "#include \"audio.h\"\n#include \"core/api/client.h\"\n");
        writeFile(app, QStringLiteral("plugins/audio/audio.h"), "");
        writeFile(app, QStringLiteral("core/api/client.h"), "");
        // A name that only exists beside another file is not this file's neighbour.
        writeFile(app, QStringLiteral("core/ws/socket.cpp"), "#include \"row.h\"\n");

        // Ordered by file path, then by line within a file; both messages for client.cpp therefore
        // stand before the one for core/base/cell.h.
        const QStringList expected = {
            QStringLiteral("core/api/client.cpp: #include \"state/store.h\" runs up from core to state"),
            QStringLiteral("core/api/client.cpp: #include \"features/chat/page.h\" runs up from core to features"),
            QStringLiteral("core/base/cell.h: #include \"config/app_settings.h\" runs up from core/base to config"),
            QStringLiteral("features/chat/page.h: #include \"root/app.h\" runs up from features to root"),
        };
        QCOMPARE(layerViolations(tmp.path(), {}), expected);
    }

    void checkHonoursAllowList()
    {
        QTemporaryDir tmp;
        const QDir app(tmp.path());
        // Includes from state and features, both within its allowance up to Features, so this file
        // gives no message at all.
        writeFile(app, QStringLiteral("core/shell.cpp"), "#include \"state/store.h\"\n#include \"features/home.h\"\n");
        // The state include uses up the allowance, but root lies above State and is still
        // reported.
        writeFile(app, QStringLiteral("core/sheet.cpp"), "#include \"state/store.h\"\n#include \"root/app.h\"\n");
        writeFile(app, QStringLiteral("core/quiet.cpp"), "#include \"core/base/cell.h\"\n");
        writeFile(app, QStringLiteral("state/store.h"), "");
        writeFile(app, QStringLiteral("features/home.h"), "");
        writeFile(app, QStringLiteral("root/app.h"), "");
        writeFile(app, QStringLiteral("core/base/cell.h"), "");

        // core/gone.cpp is listed but not written above, to show that an entry for a missing file
        // is reported too.
        const QList<Allowance> allow = {
            {QStringLiteral("core/shell.cpp"), Floor::Features, {}},
            {QStringLiteral("core/sheet.cpp"), Floor::State, {}},
            {QStringLiteral("core/quiet.cpp"), Floor::State, {}},
            {QStringLiteral("core/gone.cpp"), Floor::State, {}},
        };
        // The include message comes first, then the unused entries in list order, which is why
        // quiet stands before gone here although the list is not sorted.
        const QStringList expected = {
            QStringLiteral("core/sheet.cpp: #include \"root/app.h\" runs up from core to root"),
            QStringLiteral("core/quiet.cpp: on the allow-list but includes nothing above its floor"),
            QStringLiteral("core/gone.cpp: on the allow-list but includes nothing above its floor"),
        };
        QCOMPARE(layerViolations(tmp.path(), allow), expected);
    }

    void checkNamesFolderWithoutFloor()
    {
        QTemporaryDir tmp;
        writeFile(QDir(tmp.path()), QStringLiteral("misc/helper.h"), "");
        // The file is empty, so the message comes from its folder alone and not from an include.
        QCOMPARE(layerViolations(tmp.path(), {}),
                 QStringList{QStringLiteral("misc/helper.h: app/misc/ has no floor")});
    }

    void appIncludesRunDown()
    {
        const QString dir = appDir();
        // With a wrong folder the scan would find no files and complain only that the allow-list
        // entries are unused, which hides the real cause. This check names the folder and the
        // variable to set.
        QVERIFY2(QFileInfo(dir + QStringLiteral("/CMakeLists.txt")).isFile(),
                 qPrintable(dir + QStringLiteral(" is no app/ folder: set ZUNO_CHECK_SOURCE_DIR")));
        // Uses the real allow-list, so this fails both for a new include that runs up and for an
        // entry that is no longer needed.
        const QStringList violations = layerViolations(dir, allowList());
        // One line each: a failure message alone would be cut short.
        for (const QString &v : violations)
            qWarning().noquote() << v;
        QVERIFY2(violations.isEmpty(), qPrintable(QStringLiteral("%1 includes run up a floor (listed above)").arg(violations.size())));
    }
};

ZUNO_TEST_MAIN(TestLayers)
#include "tst_layers.moc"

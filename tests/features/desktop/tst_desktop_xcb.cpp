// The desktop shortcuts on a real X server (Xvfb, the xcb platform), where a
// line edit claims Ctrl+K for itself. Skips only when Xvfb cannot start.
#include "../home/home_fixture.h"
#include "desktop_fixture.h"

#include "core/async/task_util.h"
#include "features/home/desktop_scaffold.h"
#include "features/search/global_search_page.h"
#include "state/ready_store.h"
#include "test_main.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zuno;
using namespace zuno::test;

namespace {

// An Xvfb of our own on a display it picks itself (-displayfd).
struct Xvfb {
    // Stays -1 when no child is running; stop() tests it, so a second stop() or one after a failed
    // start does nothing.
    pid_t pid = -1;
    QByteArray display;

    // Forks a child that becomes Xvfb and reports its display number through a pipe. Returns true
    // only once a number has been read; every failure after the fork ends in stop(), so no child
    // is left behind.
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            ::close(fds[0]);
            // The descriptor keeps its number across fork and exec, because pipe() does not set
            // close-on-exec, so Xvfb can write to it by this number.
            const QByteArray fd = QByteArray::number(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                   static_cast<char *>(nullptr));
            // Reached only when exec fails. _exit() skips the exit handlers and buffers copied
            // from the parent, and closes the pipe, so the parent reads end of file.
            _exit(127);
        }
        ::close(fds[1]);
        // The parent's own write end is closed by now; while it stayed open, read() could not
        // report end of file for a dead child.
        pollfd p{fds[0], POLLIN, 0};
        QByteArray out;
        // The number may arrive in pieces, so it reads up to the newline. Each wait lasts at most
        // 10 seconds, and a timeout with nothing read leaves the display empty.
        while (!out.contains('\n') && poll(&p, 1, 10000) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
        }
        ::close(fds[0]);
        display = out.trimmed();
        if (display.isEmpty()) {
            stop();
            return false;
        }
        return true;
    }
    // waitpid() reaps the child, so no zombie remains and the server has exited when this returns.
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// Set by main() before the tests run; the test skips when it is false.
bool xRunning = false;

} // namespace

class TestDesktopXcb : public QObject {
    Q_OBJECT

private slots:
    void shortcutsUnderX11()
    {
        if (!xRunning)
            QSKIP("Xvfb could not start");
        // On another platform the line edit might not claim Ctrl+K, and the checks below would
        // prove nothing.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        HomeFixture f;
        QVERIFY(f.signIn());
        auto *shell = new DesktopScaffold(f.c());
        f.show(shell, {1100, 720});
        // No window manager runs on this server: the window asks for the focus itself.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto &nav = f.window->navigator();
        auto &selected = f.c().get(selectedChannelIdProvider);

        // With the cursor at 0, a delete to the end of the line would empty the field, so the
        // unchanged text below shows that the shortcut won.
        auto *line = new QLineEdit(QStringLiteral("草稿"), shell->placeholder());
        line->setCursorPosition(0);
        line->show();
        line->setFocus();
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == line; }));
        // Under X11 a line edit takes Ctrl+K itself (delete to end of line): shown
        // on a page pushed over the layout, where the shortcuts stand aside.
        auto *over = new QLineEdit(QStringLiteral("abc"));
        detach(nav.push(over));
        over->setFocus();
        over->setCursorPosition(1);
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == over; }));
        pressKey(Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(over->text(), QStringLiteral("a"));
        QVERIFY(!shell->searchOpen());
        nav.pop();
        line->setFocus();
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == line; }));

        // Two presses, the second with the extra flag set, must add just one page: depth goes up
        // by 1, not 2.
        const int depth = nav.depth();
        pressKey(Qt::Key_K, Qt::ControlModifier);
        pressKey(Qt::Key_K, Qt::ControlModifier, true);
        QCOMPARE(nav.depth(), depth + 1);
        QVERIFY(qobject_cast<GlobalSearchPage *>(nav.top()));
        QCOMPARE(line->text(), QStringLiteral("草稿")); // the field did not delete to the end
        nav.pop();
        QVERIFY(waitUntil([&] { return !shell->searchOpen(); }));
        line->setFocus();
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == line; }));
        // Ctrl+Shift+K and Meta+K are not the shortcut, so the depth stays as it was.
        pressKey(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        pressKey(Qt::Key_K, Qt::MetaModifier);
        QCOMPARE(nav.depth(), depth);
        pressKey(Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(nav.depth(), depth + 1);
        nav.pop();
        QVERIFY(waitUntil([&] { return !shell->searchOpen(); }));

        auto *text = new QPlainTextEdit(shell->placeholder());
        text->show();
        text->setFocus();
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == text; }));
        selected.set(f.dm);
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(selected.peek(), std::optional<QString>(f.general));
        text->setFocus();
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier, true);
        QCOMPARE(selected.peek(), std::optional<QString>(f.news));
        pressKey(Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier, true); // skips the voice channel, wraps
        QCOMPARE(selected.peek(), std::optional<QString>(f.general));
        pressKey(Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(selected.peek(), std::optional<QString>(f.news));
        QVERIFY(text->toPlainText().isEmpty());
    }
};

// The display must be in the environment before QApplication is built, since Qt picks its platform
// there. The inner block destroys the application before Xvfb stops, so its X connection is not
// cut while in use.
int main(int argc, char *argv[])
{
    QTemporaryDir home;
    Xvfb xvfb;
    xRunning = xvfb.start();
    if (xRunning) {
        // Xvfb reports a bare number, so 99 becomes ":99".
        qputenv("DISPLAY", ":" + xvfb.display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    zuno::test::prepareTestProcess(home);
    int rc = 0;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        TestDesktopXcb tc;
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&tc, argc, argv);
    }
    xvfb.stop();
    return rc;
}

#include "tst_desktop_xcb.moc"

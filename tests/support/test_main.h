// main() for a test: headless, a temporary home, and QStandardPaths in test
// mode, so no test touches a real keychain, settings or documents folder.
#pragma once

#include "offscreen_screens.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace zuno::test {
// Call it before QApplication is constructed: the platform plug-in is chosen there from
// QT_QPA_PLATFORM, and a later change has no effect. The environment keeps paths inside `home`, so
// the caller must keep that object alive for as long as the application and the test run. With
// ZUNO_TEST_MAIN_ON_SCREENS the screens are set up between this call and the application, and a
// failure there ends the process with exit code 1.
void prepareTestProcess(QTemporaryDir &home);
}

// The order of the locals matters. `home` is declared first and so destroyed last: the test object
// goes, then the application, and after that the temporary folder is removed. The test object
// comes after the application because widgets and fonts need one. Fixing 96 DPI keeps font sizes
// given in points the same from machine to machine. The value of qExec becomes the exit code, 0
// when no test failed. Use the macro once per executable, since it defines main().
#define ZUNO_TEST_MAIN(TestObject)                                                                                     \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QTemporaryDir home;                                                                                            \
        zuno::test::prepareTestProcess(home);                                                                          \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

// The same on offscreen screens of given sizes (see offscreen_screens.h).
#define ZUNO_TEST_MAIN_ON_SCREENS(TestObject, screens)                                                                 \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QTemporaryDir home;                                                                                            \
        zuno::test::prepareTestProcess(home);                                                                          \
        if (!zuno::test::useOffscreenScreens(home, screens))                                                           \
            return 1;                                                                                                  \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

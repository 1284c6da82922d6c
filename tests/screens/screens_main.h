// main() for the screens tests: the test process of every test, with the time
// zone fixed (a POSIX zone, so no zone database is needed) and the text cursor
// always on, Qt's animations stepped by the tests and the fonts limited to those
// the install script brings, so that nothing on screen depends on the machine or the moment.
#pragma once

#include "screen_check.h"
#include "test_main.h"

#define ZUNO_SCREENS_MAIN(TestObject)                                                                                  \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        qputenv("TZ", "CST-8");                                                                                        \
        qputenv("FONTCONFIG_FILE", ZUNO_SCREENS_FONTS_CONF);                                                           \
        if (qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")) == QLatin1String("offscreen"))         \
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZUNO_SCREENS_OFFSCREEN_CONF);                             \
        QTemporaryDir home;                                                                                            \
        zuno::test::prepareTestProcess(home);                                                                          \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        QApplication::setCursorFlashTime(0);                                                                           \
        QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);                                                     \
        QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);                                                  \
        zuno::test::SteppedAnimations animations;                                                                      \
        animations.install();                                                                                          \
        zuno::test::SteppedAnimations::instance = &animations;                                                         \
        TestObject tc;                                                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

// Compares what `window` shows with the reference `name`.
#define CHECK_SCREEN(window, name)                                                                                     \
    do {                                                                                                               \
        const auto verdict_ = zuno::test::checkScreen(zuno::test::shownPicture(window), name);                        \
        QVERIFY2(verdict_.pass, qPrintable(verdict_.message));                                                         \
    } while (0)

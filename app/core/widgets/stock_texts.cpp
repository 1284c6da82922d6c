/*
 * Installs Qt's own Chinese translation on the application object, and does nothing before that
 * object exists. The translator is a named child of the application, and finding it by that name
 * is how a later call knows the work is done.
 */
#include "core/widgets/stock_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtDebug>

namespace zuno {

void loadStockTexts()
{
    auto *app = QCoreApplication::instance();
    if (!app || app->findChild<QTranslator *>(QStringLiteral("stockTexts")))
        return;
    auto *translator = new QTranslator(app);
    translator->setObjectName(QStringLiteral("stockTexts"));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The interface is Chinese whatever the system's language is.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          dir)) {
        qWarning() << "[texts] Qt's Chinese translations are missing from" << dir
                   << "- stock dialogs and menus stay in English";
        // Removes the named child too, so a later call tries to load again.
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
}

} // namespace zuno

#include "qt_basic_plugins.h"

#include <QFileDialog>
#include <QStandardPaths>

#include <QCoroSignal>

std::optional<QVariant> QtPreferencesPlugin::value(const QString &key) const
{
    if (!settings_.contains(key))
        return std::nullopt;
    return settings_.value(key);
}

void QtPreferencesPlugin::setValue(const QString &key, const QVariant &value)
{
    settings_.setValue(key, value);
    settings_.sync();
}

void QtPreferencesPlugin::remove(const QString &key)
{
    settings_.remove(key);
    settings_.sync();
}

namespace {

QString nameFilters(const QList<zuno::FileTypeGroup> &groups)
{
    QStringList filters;
    for (const auto &g : groups) {
        QStringList patterns;
        for (const auto &e : g.extensions)
            patterns << QStringLiteral("*.") + e;
        filters << QStringLiteral("%1 (%2)").arg(g.label, patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

} // namespace

QCoro::Task<QStringList> QtFileDialogPlugin::openFiles(QList<zuno::FileTypeGroup> groups, bool multiple)
{
    auto *dialog = new QFileDialog(parent_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilters(groups));
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    if (!guard || result != QDialog::Accepted)
        co_return {};
    co_return dialog->selectedFiles();
}

QCoro::Task<std::optional<QString>> QtFileDialogPlugin::saveFile(QList<zuno::FileTypeGroup> groups,
                                                                  QString suggestedName)
{
    auto *dialog = new QFileDialog(parent_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilters(groups));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    dialog->selectFile(suggestedName);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    if (!guard || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

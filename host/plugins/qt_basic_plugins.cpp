#include "qt_basic_plugins.h"

#include "core/base/completion.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QStandardPaths>

#include <memory>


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

// Shows the dialog window-modal and completes with the chosen paths (none when
// cancelled, or when the dialog goes with its window). The paths are taken as
// the dialog hands them over: whoever waits resumes later, when the dialog,
// deleted once closed, is gone.
zuno::Completion<QStringList> openDialog(QFileDialog *dialog)
{
    zuno::Completion<QStringList> chosen;
    auto files = std::make_shared<QStringList>();
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [files](const QStringList &f) { *files = f; });
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen, files](int result) {
        if (result != QDialog::Accepted)
            chosen.complete({});
        else
            chosen.complete(files->isEmpty() ? dialog->selectedFiles() : *files);
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [chosen] { chosen.complete({}); });
    // Qt's own dialog: wide enough, and its size, type and date columns as wide as
    // what they show, so "62.5 KiB" or "PNG Image" are never cut.
    dialog->setOption(QFileDialog::DontUseNativeDialog, false);
    dialog->resize(std::max(dialog->width(), 760), std::max(dialog->height(), 480));
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    return chosen;
}

} // namespace

QCoro::Task<QStringList> QtFileDialogPlugin::openFiles(QList<zuno::FileTypeGroup> groups, bool multiple)
{
    auto *dialog = new QFileDialog(parent_);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilters(groups));
    const zuno::Completion<QStringList> chosen = openDialog(dialog);
    co_return co_await chosen.wait();
}

QCoro::Task<std::optional<QString>> QtFileDialogPlugin::saveFile(QList<zuno::FileTypeGroup> groups,
                                                                  QString suggestedName)
{
    auto *dialog = new QFileDialog(parent_);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilters(groups));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    dialog->selectFile(suggestedName);
    const zuno::Completion<QStringList> chosen = openDialog(dialog);
    const QStringList paths = co_await chosen.wait();
    if (paths.isEmpty() || paths.constFirst().isEmpty())
        co_return std::nullopt;
    co_return paths.constFirst();
}

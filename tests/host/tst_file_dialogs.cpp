// The host's file-dialog plug-in, for real, offscreen: a file typed or chosen in
// the open dialog comes back when it is accepted, a cancel or a window that goes
// gives nothing, the save dialog answers its path; and "+" → "图片" in a chat
// view, through this plug-in, stages the picture and uploads it.
#include "../features/composer/composer_fixture.h"
#include "core/platform_utils.h"
#include "plugins/qt_basic_plugins.h"
#include "test_env.h"
#include "test_images.h"
#include "test_main.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace zuno;
using namespace zuno::test;

namespace {

template<class T>
struct Answer {
    std::optional<T> value;
};

template<class T>
QCoro::Task<> answerInto(QCoro::Task<T> task, std::shared_ptr<Answer<T>> out)
{
    out->value.emplace(co_await std::move(task));
}

// Runs the dialog's task without blocking; the answer lands in `value`.
template<class T>
std::shared_ptr<Answer<T>> pick(QCoro::Task<T> &&task)
{
    auto out = std::make_shared<Answer<T>>();
    (void)answerInto<T>(std::move(task), out);
    return out;
}

// The dialog the plug-in opened on `window`, once it shows.
QFileDialog *openedDialog(QWidget &window)
{
    QFileDialog *dialog = nullptr;
    waitUntil([&] {
        dialog = window.findChild<QFileDialog *>();
        return dialog && dialog->isVisible();
    });
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// What a user does: puts the name or path in the name field and presses Enter.
// (QTest types Latin-1 only; the names here are Chinese too.)
void typeAndAccept(QFileDialog *dialog, const QString &text)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
    return path;
}

} // namespace

class TestFileDialogs : public QObject {
    Q_OBJECT
private slots:
    void openDialogGivesThePickedPaths_data()
    {
        QTest::addColumn<QString>("how"); // "path", "name" (in the dialog's folder) or "selected"
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("multiple");
        QTest::newRow("typed path") << "path" << "photo.png" << false;
        QTest::newRow("typed name") << "name" << "photo.png" << true;
        QTest::newRow("chosen in the list") << "selected" << "photo.png" << true;
        QTest::newRow("capital extension") << "path" << "SHOT.PNG" << true;
        QTest::newRow("a name with spaces") << "name" << "my photo 1.jpg" << false;
    }
    void openDialogGivesThePickedPaths()
    {
        QFETCH(QString, how);
        QFETCH(QString, file);
        QFETCH(bool, multiple);
        QTemporaryDir dir;
        const QString path = writeFile(dir, file, pngOfColour(QSize(4, 4), Qt::red));
        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtFileDialogPlugin plugin(&window);

        auto answer = pick(plugin.openFiles({imageFileTypes()}, multiple));
        QFileDialog *dialog = openedDialog(window);
        QVERIFY(dialog);
        QPointer<QFileDialog> guard(dialog);
        QVERIFY(dialog->nameFilters().constFirst().startsWith(QStringLiteral("图片 (")));
        if (how == u"path") {
            typeAndAccept(dialog, path);
        } else {
            dialog->setDirectory(dir.path());
            if (how == u"name") {
                typeAndAccept(dialog, file);
            } else {
                dialog->selectFile(file);
                QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open),
                                  Qt::LeftButton);
            }
        }
        QVERIFY(waitUntil([&] { return answer->value.has_value(); }));
        QCOMPARE(*answer->value, QStringList{path});
        // The dialog is gone once the answer is read.
        QVERIFY(waitUntil([&] { return !guard; }));
    }

    void cancelledOrOrphanedDialogGivesNothing()
    {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtFileDialogPlugin plugin(&window);
        auto cancelled = pick(plugin.openFiles({imageFileTypes()}, true));
        QFileDialog *dialog = openedDialog(window);
        QVERIFY(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return cancelled->value.has_value(); }));
        QVERIFY(cancelled->value->isEmpty());

        // The window goes while the dialog is open: the caller is not left waiting.
        auto *doomed = new QWidget;
        doomed->show();
        QtFileDialogPlugin orphaned(doomed);
        auto saving = pick(orphaned.saveFile({imageFileTypes()}, QStringLiteral("a.png")));
        QVERIFY(openedDialog(*doomed));
        delete doomed;
        QVERIFY(waitUntil([&] { return saving->value.has_value(); }));
        QVERIFY(!saving->value->has_value());
    }

    void saveDialogGivesThePath()
    {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtFileDialogPlugin plugin(&window);
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QVERIFY(QDir().mkpath(pictures));

        // Accepted with the suggested name: in the pictures folder.
        auto suggested = pick(plugin.saveFile({imageFileTypes()}, QStringLiteral("zuno_1.png")));
        QFileDialog *dialog = openedDialog(window);
        QVERIFY(dialog);
        QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return suggested->value.has_value(); }));
        QCOMPARE(suggested->value->value_or(QString()), QDir(pictures).filePath(QStringLiteral("zuno_1.png")));

        // A path typed elsewhere.
        QTemporaryDir elsewhere;
        auto typed = pick(plugin.saveFile({{QStringLiteral("PNG"), {QStringLiteral("png")}}}, QStringLiteral("card.png")));
        dialog = openedDialog(window);
        QVERIFY(dialog);
        typeAndAccept(dialog, elsewhere.filePath(QStringLiteral("分享卡片.png")));
        QVERIFY(waitUntil([&] { return typed->value.has_value(); }));
        QCOMPARE(typed->value->value_or(QString()), elsewhere.filePath(QStringLiteral("分享卡片.png")));
    }

    // "+" → "图片" → a PNG typed into the real dialog: the tile shows and the
    // file server gets the upload.
    void chatPicksAPictureThroughTheDialog()
    {
        ComposerFixture f;
        f.open(f.general);
        f.env.plugins.add<FileDialogPlugin>(std::make_shared<QtFileDialogPlugin>(f.window.get()));
        const QString png = f.file(QStringLiteral("截图.png"), pngOfColour(QSize(6, 6), Qt::blue));

        auto picking = follow(f.view->pickAttachment());
        QPushButton *images = nullptr;
        QVERIFY(waitUntil([&] { return (images = f.window->findChild<QPushButton *>("attachImages")) != nullptr; }));
        QTest::mouseClick(images, Qt::LeftButton);
        QFileDialog *dialog = openedDialog(*f.window);
        QVERIFY(dialog);
        typeAndAccept(dialog, png);
        QVERIFY(waitUntil([&] { return picking->done; }));
        QVERIFY(!picking->error);
        QCOMPARE(f.server.count("POST", QStringLiteral("/autumn/attachments")), 1);
        QCOMPARE(f.view->staged().size(), 1);
        QCOMPARE(f.view->staged().first().filename(), QStringLiteral("截图.png"));
        QCOMPARE(f.view->staged().first().localPath().value_or(QString()), png);
        QCOMPARE(f.bar()->tiles().size(), 1);
        QVERIFY(f.bar()->strip()->isVisible());
    }
};

ZUNO_TEST_MAIN(TestFileDialogs)
#include "tst_file_dialogs.moc"

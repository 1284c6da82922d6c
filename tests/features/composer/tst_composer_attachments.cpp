// Attachments against the fake file server: the picture picker, drops, pastes of
// pictures and text, the upload counter across batches and pastes, a switch
// during an upload, the private paste folder, and removing a staged file.
#include "composer_fixture.h"
#include "core/images/image_cache.h"
#include "core/widgets/ios_sheet.h"
#include "route_scripts.h"
#include "state/drafts_controller.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <functional>

using namespace zuno;
using namespace zuno::test;

namespace {

// Scripting an answer and counting requests both use this path, so the two always refer to the
// same endpoint.
const QString kUploads = QStringLiteral("/autumn/attachments");

// Encodes a flat one-colour picture in memory. RGB32 carries no alpha, so the same image can be
// written as PNG, JPG or TIFF, and the size can be varied to make files whose bytes differ.
QByteArray pictureBytes(const char *format, QSize size = {8, 6})
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return out;
}

void putOnClipboard(const QString &format, const QByteArray &bytes)
{
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto *mime = new QMimeData;
    mime->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Keeps the staging order, so a comparison checks the order as well as the names.
QStringList names(const QList<StoatAttachment> &staged)
{
    QStringList out;
    for (const auto &a : staged)
        out << a.filename();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. Fixtures are local to a slot, but the clipboard
// belongs to the whole process, so a paste test has to fill it before it pastes.
class TestComposerAttachments : public QObject {
    Q_OBJECT
private slots:
    void threePicturesFromThePickerOneFailing()
    {
        ComposerFixture f;
        f.open(f.general);
        f.env.dialogs->openAnswers = {{f.file("a.png", pictureBytes("PNG")), f.file("b.png", pictureBytes("PNG")),
                                       f.file("c.jpg", pictureBytes("JPG"))}};
        // The scripted 500 meets the first upload, a.png. The other two must still go up, which
        // shows that one failure does not end the batch.
        f.server.script("POST", kUploads, cannedAnswer(500, "{}", 1));
        // Followed and not awaited: picking cannot finish until the sheet's button is clicked
        // below.
        auto picking = follow(f.view->pickAttachment());
        QPushButton *images = nullptr;
        // The button only exists once the sheet is built, so the lambda looks it up again on each
        // poll and leaves the pointer in images for the click.
        QVERIFY(waitUntil([&] { return (images = f.window->findChild<QPushButton *>("attachImages")) != nullptr; }));
        QTest::mouseClick(images, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return picking->done; }));
        QCOMPARE(names(f.view->staged()), (QStringList{"b.png", "c.jpg"}));
        QCOMPARE(f.view->staged().first().contentType().value_or(QString()), QStringLiteral("image/*"));
        QVERIFY(f.snacks().contains(QStringLiteral("a.png 上传失败")));
        QVERIFY(!f.view->uploading());
        // One entry means the dialog opened once, and true means it allowed several files.
        QCOMPARE(f.env.dialogs->multipleSeen, QList<bool>{true});
        // The strip shows both, drawn from their files; the microphone gives way to send.
        QCOMPARE(f.bar()->tiles().size(), 2);
        QVERIFY(f.bar()->strip()->isVisible());
        QVERIFY(!f.bar()->showsMicrophone());
    }

    void dropsOverTheView()
    {
        ComposerFixture f;
        f.open(f.general);
        const QPointF inside = f.windowPointOfView();
        emit f.drops->dragEntered(inside);
        QVERIFY(f.view->dragOver());
        QVERIFY(f.view->dropOverlay()->isVisible());
        emit f.drops->dragExited();
        QVERIFY(!f.view->dragOver());
        QVERIFY(!f.view->dropOverlay()->isVisible());

        const QString jpeg = f.file("A B.JPG", pictureBytes("JPG"));
        const QString pdf = f.file("doc.pdf");
        emit f.drops->dragEntered(inside);
        // Three forms in one drop: a file URL with its space encoded as %20, a bare path and a web
        // address. The first must be decoded back to "A B.JPG", and the last is skipped, which
        // leaves two uploads.
        emit f.drops->filesDropped({QUrl::fromLocalFile(jpeg).toString(QUrl::FullyEncoded), pdf,
                                    QStringLiteral("https://example.com/x.png")},
                                   inside);
        // No dragExited follows a drop, so the drop itself has to clear the drag state.
        QVERIFY(!f.view->dragOver());
        QVERIFY(waitUntil([&] { return f.view->staged().size() == 2 && !f.view->uploading(); }));
        QCOMPARE(f.server.count("POST", kUploads), 2);
        const StoatAttachment first = f.view->staged()[0];
        QCOMPARE(first.filename(), QStringLiteral("A B.JPG"));
        QCOMPARE(first.localPath().value_or(QString()), jpeg);
        QCOMPARE(first.contentType().value_or(QString()), QStringLiteral("image/*"));
        QCOMPARE(f.view->staged()[1].contentType().value_or(QString()), QStringLiteral("application/octet-stream"));
        QCOMPARE(f.bar()->tiles()[1]->property("contentType").toString(), QStringLiteral("application/octet-stream"));

        // A drop beside the view, or while an upload runs, is ignored.
        emit f.drops->filesDropped({pdf}, QPointF(-50, -50));
        // An ignored drop signals nothing to wait for. The pause gives a wrongly started upload
        // time to reach the server before the count is read.
        QTest::qWait(50);
        QCOMPARE(f.server.count("POST", kUploads), 2);
        // Raises the upload counter by hand, so the view looks busy without a real request. The
        // endUpload below balances it.
        f.view->beginUpload();
        await(f.view->onFilesDropped({pdf}));
        QCOMPARE(f.server.count("POST", kUploads), 2);
        f.view->endUpload();
    }

    void contentTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("capital JPEG") << "IMG.JPEG" << "image/*";
        QTest::newRow("webp") << "x.webp" << "image/*";
        QTest::newRow("mkv") << "clip.MKV" << "video/*";
        QTest::newRow("pdf") << "a.pdf" << "application/octet-stream";
        QTest::newRow("no dot") << "README" << "application/octet-stream";
        // The suffix is empty here; the "png" before the dot must not be taken for one.
        QTest::newRow("dot at the end") << "png." << "application/octet-stream";
    }
    void contentTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(ChatView::contentTypeForName(name), type);
    }

    void pastesOfPicturesAndText()
    {
        ComposerFixture f;
        f.open(f.general);
        f.field()->setFocus();

        putOnClipboard(QStringLiteral("image/png"), pictureBytes("PNG"));
        QTest::keyClick(f.field(), Qt::Key_V, Qt::ControlModifier);
        // Waiting for pasting() to end matters as much as the count: a paste started while another
        // runs is dropped, and the next step would then never stage its file.
        QVERIFY(waitUntil([&] { return f.view->staged().size() == 1 && !f.view->pasting(); }));
        // A TIFF picture arrives as PNG; Meta+V works as well.
        putOnClipboard(QStringLiteral("image/tiff"), pictureBytes("TIFF"));
        QTest::keyClick(f.field(), Qt::Key_V, Qt::MetaModifier);
        QVERIFY(waitUntil([&] { return f.view->staged().size() == 2 && !f.view->pasting(); }));
        // Copied now because the last check needs the path after the view is gone.
        const QString folder = f.view->tempFolder();
        // Every permission bit for group and others. The folder and each file in it must have none
        // of them set.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QVERIFY(!(QFileInfo(folder).permissions() & others));
        for (const StoatAttachment &a : f.view->staged()) {
            QCOMPARE(a.contentType().value_or(QString()), QStringLiteral("image/png"));
            QVERIFY(a.filename().startsWith(u"paste_") && a.filename().endsWith(u".png"));
            const QString path = a.localPath().value_or(QString());
            QCOMPARE(QFileInfo(path).absolutePath(), folder);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // These are the first four bytes of the PNG signature. They prove that the TIFF was
            // really re-encoded and not just given a .png name.
            QVERIFY(file.read(4) == QByteArray("\x89PNG"));
            QVERIFY(!(file.permissions() & others));
            QVERIFY(file.permissions() & QFileDevice::ReadOwner);
        }
        // Each paste needs a file of its own, or the second would overwrite the first while it is
        // still staged.
        QVERIFY(f.view->staged()[0].localPath() != f.view->staged()[1].localPath());

        // Text replaces the selection and the caret ends after it.
        QGuiApplication::clipboard()->setText(QStringLiteral("贴上"));
        f.bar()->setText(QStringLiteral("abcd"));
        QTextCursor c = f.field()->textCursor();
        // Selects positions 1 to 3, the "bc" of "abcd". Two pasted characters replace it, giving
        // "a贴上d" with the caret at 1 + 2 = 3.
        c.setPosition(1);
        c.setPosition(3, QTextCursor::KeepAnchor);
        f.field()->setTextCursor(c);
        QTest::keyClick(f.field(), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(waitUntil([&] { return f.bar()->text() == QStringLiteral("a贴上d"); }));
        QCOMPARE(f.field()->caret(), 3);
        // Still the two picture uploads: pasted text goes into the field and never to the file
        // server.
        QCOMPARE(f.server.count("POST", kUploads), 2);
        // The paste counts as typed: the draft follows.
        f.advance(600);
        QVERIFY(waitUntil([&] { return f.c().get(draftsProvider).state().value(f.general) == QStringLiteral("a贴上d"); }));

        // The folder goes with the view.
        delete f.view;
        // The fixture holds this pointer too, so it must not be left pointing at the deleted view.
        f.view = nullptr;
        QVERIFY(!QFileInfo::exists(folder));
    }

    void aPasteDuringAPasteDoesNothing()
    {
        ComposerFixture f;
        f.open(f.general);
        // The slow answer keeps the first paste running while the second key press arrives.
        f.server.script("POST", kUploads, slowAnswer(300));
        putOnClipboard(QStringLiteral("image/png"), pictureBytes("PNG"));
        f.field()->setFocus();
        QTest::keyClick(f.field(), Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(f.field(), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(waitUntil([&] { return !f.view->pasting(); }));
        QCOMPARE(f.view->staged().size(), 1);
        QCOMPARE(f.server.count("POST", kUploads), 1);
    }

    void aPasteUploadEndingInsideAPickerBatchKeepsTheBatchRunning()
    {
        ComposerFixture f;
        f.open(f.general);
        f.server.script("POST", kUploads, slowAnswer(300));
        const QString a = f.file("a.png", pictureBytes("PNG"));
        const QString b = f.file("b.png", pictureBytes("PNG"));
        // The batch has to start first: files dropped during a running upload are ignored, while a
        // paste is still accepted then.
        auto batch = follow(f.view->onFilesDropped({a, b}));
        putOnClipboard(QStringLiteral("image/png"), pictureBytes("PNG"));
        auto paste = follow(f.view->handleDesktopPaste());
        // The batch and the paste hold one count each, so the waiting second file does not make it
        // 3. The value is read before the event loop turns, so both calls must raise the counter
        // before they first suspend.
        QCOMPARE(f.view->uploadCount(), 2);
        QVERIFY(waitUntil([&] { return paste->done; }));
        // The paste's own upload is over; the batch's second file still goes up.
        QVERIFY(f.view->uploading());
        QVERIFY(waitUntil([&] { return batch->done; }));
        QVERIFY(!f.view->uploading());
        QCOMPARE(f.view->staged().size(), 3);
    }

    void anUploadEndingAfterASwitchStagesNothing()
    {
        ComposerFixture f;
        f.open(f.general);
        f.server.script("POST", kUploads, slowAnswer(300));
        auto upload = follow(f.view->uploadPicked(f.file("a.png", pictureBytes("PNG")), QStringLiteral("image/*")));
        QVERIFY(f.view->uploading());
        // The switch clears the uploading state at once, although the request is still on its way.
        f.view->setChannel(f.channel(f.news));
        QVERIFY(!f.view->uploading());
        // The old upload has to finish before the checks below mean anything: until then the
        // staged list would be empty in any case.
        QVERIFY(waitUntil([&] { return upload->done; }));
        QVERIFY(f.view->staged().isEmpty());
        // The late ending must not disturb the counter that the switch has already reset.
        QVERIFY(!f.view->uploading());
        QVERIFY(!f.bar()->strip()->isVisible());
    }

    void stagedPicturesAreDecodedOnceEach()
    {
        ComposerFixture f;
        f.open(f.general);
        ImageCache &cache = f.c().get(imageCacheProvider);
        QStringList files;
        for (int i = 0; i < 10; ++i)
            files << f.file(QStringLiteral("p%1.png").arg(i), pictureBytes("PNG", QSize(300 + i, 200)));
        await(f.view->onFilesDropped(files));
        QCOMPARE(f.view->staged().size(), 10);
        // The size test comes first, since begin() + 10 is only valid with ten tiles. More are
        // allowed because the note adds an eleventh, which is not checked as it has no picture.
        const auto allShown = [&] {
            const QList<QWidget *> tiles = f.bar()->tiles();
            return tiles.size() >= 10 && std::all_of(tiles.begin(), tiles.begin() + 10, [](QWidget *t) {
                       return t->property("pictureShown").toBool();
                   });
        };
        QVERIFY(waitUntil(allShown));
        QCOMPARE(cache.decodesStarted(), 10);

        // Every change of the composer rebuilds the strip: the tiles show their
        // pictures at once, from memory, and nothing is read or decoded again.
        const QString asked = f.state().addMessage(f.general, f.bob, QStringLiteral("问"));
        const StoatMessage question = StoatMessage::fromJson(f.state().messages.value(asked));
        // The order matters: cancel ends the reply, and remove takes index 10, which exists only
        // after the upload has put note.txt behind pictures 0 to 9.
        const QList<std::pair<const char *, std::function<void()>>> changes{
            {"reply", [&] { f.view->startReply(question); }},
            {"cancel", [&] { f.view->cancelCompose(); }},
            {"typing", [&] { f.type(QStringLiteral("看")); }},
            {"upload", [&] { await(f.view->onFilesDropped({f.file("note.txt")})); }},
            {"remove", [&] { f.view->removeStaged(10); }},
        };
        for (const auto &[name, change] : changes) {
            change();
            // Checked right after the change without waiting, so a tile that had to load its
            // picture again would fail here.
            QVERIFY2(allShown(), name);
        }
        QCOMPARE(cache.decodesStarted(), 10);
        QCOMPARE(f.server.count("GET", "/autumn/:tag/:id"), 0);

        // Sent: the row shows its first four pictures at the row's size, once
        // each from the local files and at most once each from the echo's.
        f.view->send();
        QVERIFY(waitUntil([&] { return f.sent(f.general).size() == 1 && !f.model().at(0).pending(); }));
        // The bound below is an upper limit, so late decodes need time to start before the count
        // is read.
        QTest::qWait(200);
        QVERIFY(cache.decodesStarted() <= 10 + 4 + 4);
    }

    void aRemovedTileIsNotSent()
    {
        ComposerFixture f;
        f.open(f.general);
        await(f.view->onFilesDropped({f.file("a.png", pictureBytes("PNG")), f.file("b.txt"), f.file("c.png", pictureBytes("PNG"))}));
        QCOMPARE(f.view->staged().size(), 3);
        // The ids are saved before the removal, which moves c.png from index 2 to index 1.
        const QString kept0 = f.view->staged()[0].id(), kept2 = f.view->staged()[2].id();
        // Tiles and staged files share their order, so tile 1 belongs to b.txt.
        auto *remove = f.bar()->tiles()[1]->findChild<QToolButton *>("stagedTileRemove");
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(names(f.view->staged()), (QStringList{"a.png", "c.png"}));
        // Edit mode neither sends nor drops them.
        const QString own = f.state().addMessage(f.general, f.alice, QStringLiteral("旧"));
        f.view->startEdit(StoatMessage::fromJson(f.state().messages.value(own)));
        f.bar()->setText(QStringLiteral("旧"));
        // This send ends the edit and leaves both files staged. The next one is an ordinary send
        // that takes them along.
        f.view->send();
        QCOMPARE(f.view->staged().size(), 2);
        f.view->send();
        // The optimistic row draws the files from their local paths.
        QCOMPARE(f.model().at(0).attachments().size(), 2);
        QVERIFY(f.model().at(0).attachments()[0].localPath());
        // The staged list empties as soon as the message is sent, before the server has it.
        QVERIFY(f.view->staged().isEmpty());
        QVERIFY(waitUntil([&] { return f.sent(f.general).size() == 1; }));
        // The request carries the ids of the two kept files in staging order, without the removed
        // one.
        QCOMPARE(f.sent(f.general).first().value("attachments").toArray(), (QJsonArray{kept0, kept2}));
    }
};

// The class is declared in a .cpp file, so its moc output must be included after it for the
// meta-object code to be built.
ZUNO_TEST_MAIN(TestComposerAttachments)
#include "tst_composer_attachments.moc"

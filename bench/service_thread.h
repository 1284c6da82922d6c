// The fake chat service on a thread of its own, with alice signed in to it and
// a window to show pages in. The service's own work (TLS, serving and storing
// pictures) then stays off the thread whose stalls the benchmarks measure.
// The service's objects are touched only through run(), on its thread.
#pragma once

#include "core/images/image_cache.h"
#include "core/images/image_disk_store.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "fake_server.h"
#include "fake_state.h"
#include "signin_control.h"
#include "state/auth_controller.h"
#include "state/session_providers.h"
#include "test_env.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QObject>
#include <QPainter>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

namespace bench {

class ServiceThread {
public:
    ServiceThread()
    {
        thread_.start();
        context_.moveToThread(&thread_);
        run([this] {
            server_ = new fake::FakeServer;
            if (!server_->listen())
                qFatal("the fake service cannot listen");
            // It shares the process whose memory is measured: its request log
            // keeps no copies of the uploads.
            server_->setLoggedBodyLimit(0);
            fake::signinControl(*server_).deliverEvents();
        });
    }
    ~ServiceThread()
    {
        run([this] {
            delete server_;
            context_.moveToThread(QCoreApplication::instance()->thread());
        });
        thread_.quit();
        thread_.wait();
    }

    // Runs `fn` on the service's thread and waits for it.
    void run(const std::function<void()> &fn) { QMetaObject::invokeMethod(&context_, fn, Qt::BlockingQueuedConnection); }
    // Read-only facts (host, pin, proxy) may be read from here; everything else through run().
    fake::FakeServer &server() { return *server_; }
    fake::FakeState &state() { return server_->ext<fake::FakeState>(); }

private:
    QThread thread_;
    QObject context_;
    fake::FakeServer *server_ = nullptr;
};

// alice in her space with bob and the channel "闲聊", signed in on a real clock.
struct SignedIn {
    static inline const QString kEmail = QStringLiteral("alice@zuno.test");
    static inline const QString kPassword = QStringLiteral("pw-Secret-91");

    ServiceThread service;
    zuno::test::TestEnv env;
    std::unique_ptr<zuno::OverlayHost> window;
    QString alice, bob, space, general;

    SignedIn()
    {
        service.run([this] {
            fake::FakeState &s = service.state();
            alice = s.addUser(QStringLiteral("alice"), kPassword, kEmail);
            bob = s.addUser(QStringLiteral("bob"), QStringLiteral("bob-pw"), QStringLiteral("bob@zuno.test"));
            space = s.addServer(alice, QStringLiteral("花园"));
            general = s.addChannel(space, QStringLiteral("闲聊"), false, QStringLiteral("随便聊聊"));
            s.addMember(space, bob);
        });
        env.useServer(service.server());
        zuno::ProviderContainer &c = env.container();
        if (!zuno::test::await(c.get(zuno::authProvider).login(service.server().namedHost(), kEmail, kPassword)))
            qFatal("sign-in failed");
        if (!zuno::test::waitUntil(
                [&] { return c.get(zuno::connectionStateProvider).peek() == zuno::WsStatus::connected; }, 10000))
            qFatal("the socket did not connect");
    }
    ~SignedIn() { window.reset(); }

    // A client that has been running a while: its window is on screen with a
    // page of text drawn (so the fonts are loaded) and its picture index open
    // (the first avatar it showed opened it). A measured step then does not
    // count the start-up's one-time work.
    void warmUp()
    {
        auto *page = new QLabel(QStringLiteral("<b>花园</b> 闲聊 · 随便聊聊 <i>Garden</i>"));
        show(page);
        page->repaint();
        zuno::ImageCache &images = c().get(zuno::imageCacheProvider);
        if (images.disk())
            (void)images.disk()->isOpen();
    }

    zuno::ProviderContainer &c() { return env.container(); }

    void show(QWidget *page, QSize size = {1000, 700})
    {
        if (!window) {
            window = std::make_unique<zuno::OverlayHost>(c());
            window->resize(size);
            window->show();
            (void)QTest::qWaitForWindowExposed(window.get());
        }
        window->navigator().setRoot(page);
    }

    // A file on the service and a message of bob's in "闲聊" that shows it.
    QString addPictureMessage(const QString &text, const QByteArray &bytes, const QString &name, qint64 atMs)
    {
        QString id;
        service.run([&] {
            fake::FakeState &s = service.state();
            const QString file = s.addFile(QStringLiteral("attachments"), name,
                                           name.endsWith(u".png") ? QStringLiteral("image/png")
                                                                  : QStringLiteral("image/jpeg"),
                                           bytes);
            id = s.addMessage(general, bob, text,
                              QJsonObject{{"attachments", QJsonArray{s.files.value(file).toJson()}}}, atMs);
        });
        return id;
    }
};

// A camera-like 4000 x 3000 picture: gradients and detail, so that it encodes
// to a realistic size. `seed` varies it.
inline QImage photo(int seed, QSize size = {4000, 3000})
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = ((x * 7 + y * 13 + seed * 31) ^ (x * y >> 6)) & 63;
            line[x] = qRgb((x * 255 / size.width() + n) & 255, (y * 255 / size.height() + seed * 40) & 255,
                           ((x + y) / 40 + n) & 255);
        }
    }
    return image;
}

inline QByteArray encoded(const QImage &image, const char *format, int quality = 85)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format, quality);
    return out;
}

} // namespace bench

// The one entry of sharing: the share sheet, then the chosen action carried
// out (copy, system share, save or preview the card, or hand it to an outside
// app), reported in a snack bar. One share at a time; never throws.
#pragma once

#include "core/sharing/social_share_types.h"
#include "core/sharing/zuno_share_data.h"
#include "core/base/provider_container.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTemporaryDir>
#include <QWidget>

#include <QCoroTask>

#include <memory>

namespace zuno {

class SocialShareService;

class ZunoShare : public QObject {
    Q_OBJECT
public:
    explicit ZunoShare(ProviderContainer &container);
    ~ZunoShare() override;

    // Shares `data` from the window holding `context`; returns once the share
    // has ended, been abandoned or been handed over. A call while another share
    // runs returns at once. Nothing is shown after `context` has gone.
    static QCoro::Task<> show(QWidget *context, ZunoShareData data);

    // A snack bar of 4 s over the window holding `context`.
    static void _notice(QWidget *context, const QString &text);
    // Offers the save dialog and writes the PNG there; nothing when cancelled.
    QCoro::Task<> _save(QByteArray png, QPointer<QWidget> context);
    // The service, made on first use.
    SocialShareService &_service();

    bool isSharing() const { return bool(_activeToken); }
    // The folder of the last picture handed to the system share sheet (tests).
    QString pictureFolder() const { return pictureDir_ ? pictureDir_->path() : QString(); }

private:
    QCoro::Task<> run(QPointer<QWidget> context, ZunoShareData data);
    QCoro::Task<> carryOut(QPointer<QWidget> context, const ZunoShareData &data, std::shared_ptr<int> token);
    QCoro::Task<> sharePicture(QByteArray png, QRect anchor);
    void release(const std::shared_ptr<int> &token);

    ProviderContainer &container_;
    std::shared_ptr<int> _activeToken;
    // One picture folder at a time, kept until the next picture share or the end.
    std::unique_ptr<QTemporaryDir> pictureDir_;
};

inline const Provider<ZunoShare> zunoShareProvider{
    "zunoShare", [](ProviderContainer &c) { return std::make_unique<ZunoShare>(c); }};

// The rectangle the system share sheet points at: the widget's box on screen, or
// a 1 x 1 rectangle in the middle of the screen when it has none.
QRect shareAnchor(const QWidget *context);

} // namespace zuno

// Face-to-face friend adding. This client only shows the one-time code; the
// other person scans it with the phone app. Both sides report a position, the
// maker's service checks the distance, both confirm, and the friendship is then
// accepted on the chat server.
//
// The code is counted down every second and polled for a session every 2 s, on
// the client's clock. Every step after an awaited call first checks that the
// page still lives; one code request, one poll and one confirmation run at a
// time, and the position is reported at most once per session.
#pragma once

#include "app_export.h"
#include "core/models/stoat_user.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace zuno {

class ClockTimer;
class ProgressSpinner;
class ProviderContainer;
class UserAvatar;

class ZUNO_APP_EXPORT F2fAddPage : public QWidget {
    Q_OBJECT
public:
    explicit F2fAddPage(ProviderContainer &container, QWidget *parent = nullptr);
    ~F2fAddPage() override;

    // What the page holds (tests read these).
    int currentTab() const;
    void setCurrentTab(int index);
    const std::optional<QString> &qrContent() const { return qrContent_; }
    const std::optional<QString> &tokenId() const { return tokenId_; }
    int secondsLeft() const { return secondsLeft_; }
    int codeAge() const { return age_; }
    const std::optional<QString> &qrError() const { return qrError_; }
    const std::optional<QJsonObject> &session() const { return session_; }
    const std::optional<StoatUser> &peer() const { return peer_; }
    bool confirming() const { return confirming_; }
    const std::optional<QString> &failText() const { return failText_; }
    // "fail", "session" or "tabs".
    QString shownView() const;

    // The text of a fail code; `afterConfirm` picks the fallback for a code
    // not in the table ("流程已结束" after a confirmation, else "校验未通过，请重试").
    static QString failCodeText(std::optional<qint64> code, bool afterConfirm);
    // The service's "detail" of an error answer, else the fallback.
    static QString errorDetail(std::exception_ptr error, const QString &fallback);

private:
    struct Fix {
        double accuracy = 0;
        qint64 atMs = 0;
        double latitude = 0;
        double longitude = 0;
    };

    void onTabChanged(int index);
    QCoro::Task<> createQr();
    void onTick();
    QCoro::Task<> onPoll();
    void adoptSession(const QJsonObject &session);
    void applySession(const QJsonObject &answer);
    QCoro::Task<> loadPeer(QJsonObject map);
    QCoro::Task<std::optional<Fix>> getLocation();
    QCoro::Task<> reportMyPosition(QString sessionId);
    QCoro::Task<> confirm(bool accept);
    QCoro::Task<> establishFriendship();
    void resetSession();
    void setFail(const QString &text);
    QString heldStatus() const;
    void mergeIntoSession(const QJsonObject &answer);

    void buildUi();
    QWidget *buildQrTab();
    QWidget *buildScanUnsupported();
    QWidget *buildSessionView();
    QWidget *buildFailView();
    void rebuild();
    void closePage();

    ProviderContainer &container_;
    std::unique_ptr<ClockTimer> tickTimer_;
    std::unique_ptr<ClockTimer> pollTimer_;

    std::optional<QString> qrContent_;
    std::optional<QString> tokenId_;
    int secondsLeft_ = 30;
    int refreshInterval_ = 20;
    int age_ = 0;
    bool creatingQr_ = false;
    std::optional<QString> qrError_;

    std::optional<QJsonObject> session_;
    std::optional<StoatUser> peer_;
    bool confirming_ = false;
    bool polling_ = false;
    std::optional<QString> failText_;
    // The session whose friendship was established (once per session).
    QString establishedFor_;

    QTabBar *tabs_ = nullptr;
    QStackedWidget *body_ = nullptr;
    QStackedWidget *tabPages_ = nullptr;
    QWidget *tabsView_ = nullptr;
    QWidget *sessionView_ = nullptr;
    QWidget *failView_ = nullptr;
    // Code tab.
    QWidget *qrCard_ = nullptr;
    QLabel *qrImage_ = nullptr;
    QWidget *qrWaiting_ = nullptr;
    QLabel *qrWaitingText_ = nullptr;
    QProgressBar *qrBar_ = nullptr;
    QLabel *qrCountdown_ = nullptr;
    QString paintedQr_;
    // Session view.
    QWidget *peerBox_ = nullptr;
    UserAvatar *peerAvatar_ = nullptr;
    QLabel *peerName_ = nullptr;
    QStackedWidget *statusStack_ = nullptr;
    QLabel *waitText_ = nullptr;
    QLabel *confirmFlags_ = nullptr;
    QPushButton *rejectButton_ = nullptr;
    QPushButton *acceptButton_ = nullptr;
    // Fail view.
    QLabel *failLabel_ = nullptr;
};

} // namespace zuno

// Snack bars: short notices at the bottom of the window, one at a time, each for
// its duration on the injectable clock; later ones wait their turn. Every snack
// bar asked for is logged, so tests can read what the user was told.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>

class QLabel;

namespace zuno {

class ClockTimer;
class OverlayHost;

namespace snack {
inline constexpr std::chrono::milliseconds normal{4000}; // outcomes
inline constexpr std::chrono::milliseconds shortish{2000}; // "邀请链接已复制到剪贴板", "已互加好友"
inline constexpr std::chrono::milliseconds brief{1000};  // "已复制", "图片已复制到剪贴板"
} // namespace snack

struct SnackRecord {
    QString text;
    std::chrono::milliseconds duration;
    qint64 requestedAtMs; // on the clock's monotonic time
    qint64 shownAtMs = -1; // -1 while waiting
};

class SnackBarHost : public QObject {
    Q_OBJECT
public:
    explicit SnackBarHost(OverlayHost &host);
    ~SnackBarHost() override;

    void show(const QString &text, std::chrono::milliseconds duration = snack::normal);
    // Ends the visible snack bar now; the next waiting one follows.
    void hideCurrent();
    // Drops the visible and every waiting snack bar.
    void clearAll();

    // The text shown now, empty when none.
    QString currentText() const;
    QWidget *currentWidget() const;
    int pending() const { return int(queue_.size()); }
    // Every snack bar asked for, in order.
    const std::vector<SnackRecord> &log() const { return log_; }

private:
    struct Item {
        QString text;
        std::chrono::milliseconds duration;
        std::size_t logIndex;
    };
    void showNext();
    void place();

    OverlayHost &host_;
    std::unique_ptr<ClockTimer> timer_;
    std::deque<Item> queue_;
    QPointer<QWidget> current_;
    QString currentText_;
    std::vector<SnackRecord> log_;
};

// The snack bar host of the window holding `context`; does nothing without one.
void showSnackBar(const QWidget *context, const QString &text,
                  std::chrono::milliseconds duration = snack::normal);

} // namespace zuno

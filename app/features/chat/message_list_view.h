// The painted message list, drawn bottom-up: row 0 (the newest) at the bottom.
// Rows are measured lazily, only around what is shown; each row's content is
// laid out once per (id, revision, width) and kept. Scrolling is anchored to a
// row and its offset: at the newest end the list follows new messages, anywhere
// else the row at the viewport's bottom stays where it is when older pages are
// added, a message arrives, a picture loads or a row changes. The scroll bar is
// an estimate from the rows measured so far. Rows are laid out from a screen
// above the viewport to a screen below it, and only those start their pictures
// and previews; rows further away are never measured for the estimate.
#pragma once

#include "app_export.h"
#include "features/chat/message_content.h"
#include "features/chat/message_items.h"
#include "features/chat/message_row.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QVariantAnimation;

namespace zuno {

class SpinnerTicker;

class ClockTimer;
class Clock;
class MessageHoverToolbar;
class MessageListModel;
class Theme;

// What the items read besides the messages; the chat view keeps it current.
struct ListContext {
    std::optional<QDateTime> unreadSince;
    std::optional<QString> highlightedId;
    QSet<QString> revealedBlocked;
    QSet<QString> blockedUsers;
    std::optional<QString> selfId;
    // Names, colours and pictures of a row's people.
    std::function<RowPeople(const StoatMessage &m, const StoatMessage *replyTo)> people;
    // The address of a user's picture (empty: none).
    std::function<QString(const std::optional<QString> &avatarId)> avatarUrl;
};

class ZUNO_APP_EXPORT MessageListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kPadding = 8;
    static constexpr int kSpinnerItemHeight = 44; // 20 px spinner and 12 px above and below
    static constexpr int kLongPressMs = 500;

    struct Callbacks {
        std::function<void(const StoatMessage &, std::optional<QPoint>)> onActions;
        std::function<void(const StoatMessage &)> onRetry;
        std::function<void(const StoatMessage &, const QString &emoji)> onReact;
        std::function<void(const QString &id)> onJumpTo;
        std::function<void(const StoatMessage &)> onReply;
        std::function<void(const QString &id)> onReveal;
        std::function<void(const QString &userId)> onProfile;
        std::function<void(const ContentHit &)> onContent; // a tap on a part of the body
    };

    MessageListView(Theme &theme, Clock &clock, MessageListModel &model, QWidget *parent = nullptr);
    ~MessageListView() override;

    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
    ListContext &context() { return context_; }
    // Repaint after a change of the context (highlight, reveal, names).
    void contextChanged();
    // New contents for every row (names, host, theme or text scale changed).
    void setContentContext(MessageContentContext ctx);
    const MessageContentContext &contentContext() const { return contentContext_; }

    void setLoadingMore(bool on);
    bool loadingMore() const { return loadingMore_; }

    // The distance of the viewport's bottom from the newest end (0 there), and
    // the largest it can be. Exact near either end, estimated elsewhere.
    double scrollOffset();
    double maxScrollOffset();
    // Whether the viewport's top is within `px` of the oldest end.
    bool nearOldestEnd(int px);
    bool atNewestEnd() const { return followNewest_; }

    // Scrolls by `dy` pixels (positive: towards older messages).
    void scrollByPixels(double dy);
    // Puts the row's centre at `alignment` of the viewport height (0 top, 1 bottom),
    // animated over `ms` with an ease-out cubic, or at once when ms is 0.
    void scrollToRow(int row, double alignment, int ms);
    // To the newest end, animated over `ms` with an ease-out.
    void scrollToNewest(int ms);
    bool animating() const;

    // The row's rectangle in viewport coordinates, when laid out.
    std::optional<QRect> rowRect(int row);
    std::optional<RowGeometry> rowGeometry(int row);
    // The rows painted by the last paint, newest first.
    const QList<int> &paintedRows() const { return paintedRows_; }
    // Turns the rings of sending rows and of the older page.
    SpinnerTicker *spinner() const { return spinner_; }
    int rowAt(const QPoint &viewportPos);
    std::optional<QString> hoveredId() const { return hoveredId_; }
    MessageHoverToolbar *hoverToolbar() const { return toolbar_; }
    // The row the list is anchored to and its bottom's y in the viewport.
    std::optional<QString> anchorId() const { return anchorId_; }
    double anchorBottom() const { return anchorBottom_; }
    int cachedContents() const { return int(entries_.size()); }
    // Whether a picture or a preview that some row asked for is still coming:
    // until then its row's height may change.
    bool loadsPending() const;

    // The content object of a row (made on first use).
    MessageContent *contentOf(int row);

signals:
    void scrolled();
    // The row, placed where rowRect() says now, began loading its pictures and preview.
    void loadsStarted(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Entry {
        quint32 revision = 0;
        std::unique_ptr<MessageContent> content;
        quint64 contentGeneration = 0;
        // The last geometry and what it was made for.
        int width = -1;
        quint32 itemKey = 0;
        quint64 geometryGeneration = 0;
        RowGeometry geometry;
    };
    struct Fade;
    struct Placed {
        int row;
        double top;
        int height;
    };

    Entry &entryFor(int row);
    MessageItem itemAt(int row) const;
    const RowGeometry &geometryOf(int row);
    int heightOf(int row);
    double estimatedHeightOf(int row) const;
    void placeRows();
    // True when a row's layout changed at once.
    bool startLoadsNear();
    void stopScrollAnimation();
    int rowCount() const;
    int contentWidth() const;
    // Lays out what the viewport shows around the anchor and clamps at both ends.
    void relayout();
    void reanchor();
    void syncScrollBar();
    void updateHover(const QPoint &pos);
    void placeToolbar();
    void trimCache();
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    void onDataChanged(int first, int last);
    void onModelReset();
    void startFade(QHash<QString, Fade> &fades, const QString &id, bool in, int ms);
    static double fadeOf(const QHash<QString, Fade> &fades, const QString &id);
    void tickFades();
    void avatarFor(const QString &url, QImage &out);

    Theme &theme_;
    Clock &clock_;
    MessageListModel &model_;
    Callbacks callbacks_;
    ListContext context_;
    MessageContentContext contentContext_;
    quint64 contentGeneration_ = 1;
    std::unordered_map<QString, Entry> entries_;
    bool loadingMore_ = false;

    // Anchor: a row by id and the y of its bottom edge in the viewport.
    std::optional<QString> anchorId_;
    int anchorRowHint_ = 0;
    double anchorBottom_ = 0;
    bool followNewest_ = true;
    QList<Placed> placed_;
    std::optional<double> oldestTop_;  // when the oldest item is laid out
    std::optional<double> newestBottom_;
    QList<int> paintedRows_;
    double avgHeight_ = 64;
    qint64 measured_ = 0;
    bool syncingBar_ = false;

    // Animated scrolling.
    QVariantAnimation *scrollAnim_ = nullptr;
    std::optional<QString> scrollTargetId_; // none: the newest end
    double scrollAlignment_ = 0.5;
    double scrollFrom_ = 0;
    bool holdLoads_ = false; // a jump glides: rows passed on the way load nothing

    // Pointer.
    std::optional<QString> hoveredId_;
    MessageHoverToolbar *toolbar_ = nullptr;
    std::unique_ptr<ClockTimer> longPress_;
    std::optional<QString> pressId_;
    QPoint pressPos_;
    bool longPressFired_ = false;
    struct Fade {
        double value = 0;
        double from = 0;
        double to = 0;
        qint64 startMs = 0;
        int durationMs = 120;
    };
    QHash<QString, Fade> fades_;          // hover: background and time group
    QHash<QString, Fade> highlightFades_; // the jump target's tint
    std::optional<QString> shownHighlight_;
    QVariantAnimation *fadeTicker_ = nullptr;
    QElapsedTimer fadeClock_;
    SpinnerTicker *spinner_ = nullptr;
    QHash<QString, QImage> avatars_;
    QSet<QString> avatarLoads_;
};

} // namespace zuno

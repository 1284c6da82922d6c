// Searching every conversation of the snapshot at once: the hits of all text
// channels, direct conversations and groups, newest first. Typing waits 400 ms,
// Enter searches at once; at most six channel searches run at a time and a
// newer query starts no more of an older one's. A tap on a hit opens its
// conversation on top of the page.
#pragma once

#include "app_export.h"
#include "core/models/stoat_message.h"

#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;

namespace zuno {

class SearchDebounce;
class IosSearchBar;
class ProviderContainer;
class SubscriptionBag;
class TextController;
class Theme;

// The painted hit list of the page.
class ZUNO_APP_EXPORT GlobalSearchResultsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 68;
    static constexpr int kGap = 6;      // before the space and before the channel
    static constexpr int kIconPx = 12;  // the channel's icon
    static constexpr int kIconGap = 2;  // between the icon and the channel's name
    static constexpr int kDateGap = 8;  // before the date
    GlobalSearchResultsView(ProviderContainer &container, QWidget *parent = nullptr);
    void setResults(QList<StoatMessage> results);
    const QList<StoatMessage> &results() const { return results_; }
    QRect rowRect(int index) const;
    int rowAt(QPoint pos) const;

    // What a row shows: the author's name, the space's and the channel's names
    // (empty when none), the date (empty without a time) and the body text
    // (mentions by name).
    struct RowText {
        QString author, space, channel, date, body;
        bool voiceChannel = false;
    };
    RowText rowText(int index) const;
    // Where a row draws each part, in the view's coordinates; a part the row
    // does not show is a null rectangle.
    struct RowLayout {
        QRect avatar, author, space, channelIcon, channel, date, body;
    };
    RowLayout rowLayout(int index) const;
    QSize sizeHint() const override;

signals:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ProviderContainer &container_;
    Theme &theme_;
    QList<StoatMessage> results_;
};

class ZUNO_APP_EXPORT GlobalSearchPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 400;
    static constexpr int kLimit = 20;
    static constexpr int kParallel = 6;
    static inline const QString kHint = QStringLiteral("输入关键词搜索所有频道和私信");
    static inline const QString kNothingFound = QStringLiteral("没有找到相关消息");
    static inline const QString kFailed = QStringLiteral("搜索失败，请检查网络后重试");

    explicit GlobalSearchPage(ProviderContainer &container, QWidget *parent = nullptr);
    ~GlobalSearchPage() override;

    const QList<StoatMessage> &results() const { return results_; }
    bool loading() const { return loading_; }
    bool searched() const { return searched_; }
    const std::optional<QString> &error() const { return error_; }
    IosSearchBar *searchBar() const { return bar_; }
    GlobalSearchResultsView *resultsView() const { return list_; }
    // The centred text shown now (empty while the spinner or the list shows).
    QString shownText() const;

    void _onChanged(const QString &text);
    void submit(const QString &text);
    // A tap on the hit at `index`.
    void openResult(int index);

private:
    struct Run;
    void _search(QString query);
    QCoro::Task<> _worker(std::shared_ptr<Run> run);
    void _finish(const std::shared_ptr<Run> &run);
    bool _current(const Run &run) const;
    void _show();

    ProviderContainer &container_;
    Theme &theme_;
    TextController *controller_ = nullptr;
    IosSearchBar *bar_ = nullptr;
    QList<StoatMessage> results_;
    bool loading_ = false;
    bool searched_ = false;
    std::optional<QString> error_;
    std::unique_ptr<SearchDebounce> debounce_;
    quint64 generation_ = 0;
    QStackedLayout *body_ = nullptr;
    QWidget *spinnerPage_ = nullptr;
    QLabel *textLabel_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    GlobalSearchResultsView *list_ = nullptr;
    std::unique_ptr<SubscriptionBag> subs_;
};

} // namespace zuno

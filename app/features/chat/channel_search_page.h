// Searching one channel's history: a search field in the title row, results as
// tiles; a tap pops the page with the message's id. Typing waits 400 ms before
// it searches; only the answer for the text still in the field shows.
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_message.h"

#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <memory>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace zuno {

class SearchDebounce;
class IosSearchBar;
class MessageTile;
class ProviderContainer;
class TextController;
class Theme;

class ZUNO_APP_EXPORT ChannelSearchPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 400;
    static inline const QString kHintText = QStringLiteral("输入关键词搜索本频道历史消息");
    static inline const QString kNothingFound = QStringLiteral("没有找到相关消息");

    ChannelSearchPage(ProviderContainer &container, StoatChannel channel, QWidget *parent = nullptr);
    ~ChannelSearchPage() override;

    const QList<StoatMessage> &results() const { return results_; }
    bool loading() const { return loading_; }
    bool searched() const { return searched_; }
    IosSearchBar *searchBar() const { return bar_; }
    // The centred text shown now (empty while the spinner or the list shows).
    QString shownText() const;
    QList<MessageTile *> tiles() const;

    void _onChanged(const QString &text);
    void submit(const QString &text);

private:
    QCoro::Task<> _search(QString query);
    void _show();

    ProviderContainer &container_;
    Theme &theme_;
    StoatChannel channel_;
    TextController *controller_ = nullptr;
    IosSearchBar *bar_ = nullptr;
    QList<StoatMessage> results_;
    bool loading_ = false;
    bool searched_ = false;
    std::unique_ptr<SearchDebounce> debounce_;
    QStackedLayout *body_ = nullptr;
    QWidget *spinnerPage_ = nullptr;
    QLabel *textLabel_ = nullptr;
    QWidget *listPage_ = nullptr;
    QVBoxLayout *listColumn_ = nullptr;
};

} // namespace zuno

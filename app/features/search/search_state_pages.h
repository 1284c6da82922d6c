// The two state pages every message search shows in its body besides the
// results: a spinner while searching, and one centred line of text (a hint, an
// empty result or an error).
#pragma once

#include <QString>

#include <functional>

class QLabel;
class QStackedLayout;
class QWidget;

namespace zuno {

class IosSearchBar;
class ProviderContainer;
class TextController;
class Theme;

struct SearchStatePages {
    QWidget *spinnerPage = nullptr;
    QWidget *textPage = nullptr;
    QLabel *textLabel = nullptr; // "searchStateText"
};

SearchStatePages makeSearchStatePages(const Theme &theme);

// The frame of a message search page: a back button that pops `page`, the
// search field, and a body stacking the spinner, the text line and `results`
// (in that order).
struct SearchPageFrame {
    TextController *controller = nullptr;
    IosSearchBar *bar = nullptr;
    QStackedLayout *body = nullptr;
    SearchStatePages pages;
};

struct SearchPageOptions {
    QString hint;
    QString barName;
    std::function<void(const QString &)> onChanged;
    std::function<void(const QString &)> onSubmitted;
};

SearchPageFrame makeSearchPageFrame(QWidget *page, ProviderContainer &container, Theme &theme,
                                    SearchPageOptions options, QWidget *results);

} // namespace zuno

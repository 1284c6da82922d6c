// The two state pages every message search shows in its body besides the
// results: a spinner while searching, and one centred line of text (a hint, an
// empty result or an error).
#pragma once

class QLabel;
class QWidget;

namespace zuno {

class Theme;

struct SearchStatePages {
    QWidget *spinnerPage = nullptr;
    QWidget *textPage = nullptr;
    QLabel *textLabel = nullptr; // "searchStateText"
};

SearchStatePages makeSearchStatePages(const Theme &theme);

} // namespace zuno

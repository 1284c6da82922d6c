// The mini-app centre: a grid of the registered mini-apps; choosing one shows
// it in a web view served by the local asset server, with the identity,
// business and tool-call handlers. Opened by constructing it; no arguments.
#pragma once

#include "app_export.h"
#include "features/miniapp/miniapp_asset_server.h"
#include "features/miniapp/miniapp_entry.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QToolButton;
class QStackedLayout;
class QVBoxLayout;

namespace zuno {

class AppBar;
class BusinessBridge;
class IdentityBridge;
class McpBridge;
class MiniappGrid;
class ProviderContainer;
class Theme;
class WebView;

struct MiniappPageState {
    std::optional<MiniappEntry> chosen; // none shows the grid
    WebView *webView = nullptr;         // none until the web view exists
    std::optional<QString> uid;
    std::optional<QString> token;
    QStringList consoleLines;           // the page's console, the latest kConsoleLimit lines
};

class ZUNO_APP_EXPORT MiniappPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kConsoleLimit = 500;

    explicit MiniappPage(ProviderContainer &container, QWidget *parent = nullptr);
    ~MiniappPage() override;

    const MiniappPageState &state() const { return state_; }
    // Opens a mini-app (a card's tap); back() returns to the grid.
    void choose(const MiniappEntry &entry);
    void back();

    bool identityLoaded() const { return identityLoaded_; }
    IdentityBridge &identityBridge() { return *identityBridge_; }
    McpBridge &mcpBridge() { return *mcpBridge_; }
    BusinessBridge &businessBridge() { return *businessBridge_; }
    MiniappGrid *grid() const { return grid_; }
    // The line shown instead of the web view, or empty.
    QString failureText() const;

signals:
    void webViewCreated();
    void consoleChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> _loadIdentity();
    void _buildGrid();
    void _buildWebView();
    void _dropWebView();
    void _appendConsole(const QString &message);
    void _showFailure(const QString &text);
    void applyTheme();
    static QCoro::Task<std::optional<QString>> evaluateIn(QPointer<MiniappPage> page, QString script);

    ProviderContainer &container_;
    Theme &theme_;
    MiniappAssetServer &server_;
    std::unique_ptr<MiniappAssetServer::Hold> serverHold_;
    std::unique_ptr<IdentityBridge> identityBridge_;
    std::unique_ptr<McpBridge> mcpBridge_;
    std::unique_ptr<BusinessBridge> businessBridge_;
    MiniappPageState state_;
    std::unique_ptr<WebView> webView_;
    bool identityLoaded_ = false;

    QStackedLayout *stack_ = nullptr;
    QWidget *gridView_ = nullptr;
    AppBar *gridBar_ = nullptr;
    MiniappGrid *grid_ = nullptr;
    QWidget *appView_ = nullptr;
    QToolButton *back_ = nullptr;
    QLabel *appTitle_ = nullptr;
    QVBoxLayout *content_ = nullptr;
    QLabel *failure_ = nullptr;
    QListWidget *console_ = nullptr;
};

} // namespace zuno

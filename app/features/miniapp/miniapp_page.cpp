/*
 * Shows either the grid of mini-apps or one running mini-app, as two layers of a stack. Choosing
 * an entry drops the old web view, records the entry and builds a new view with its handlers;
 * going back drops the view and clears the entry. The asset server is held for the page's whole
 * life, while a web view lives only as long as its mini-app is open. Bridges are made once and
 * registered on each new view. Coroutines that may outlast the page watch it through a QPointer.
 */
#include "features/miniapp/miniapp_page.h"

#include "core/async/task_util.h"
#include "core/platform/plugin_registry.h"
#include "core/platform/webview_plugin.h"
#include "core/storage/safe_storage.h"
#include "core/widgets/app_bar.h"
#include "core/widgets/back_keys.h"
#include "core/widgets/navigator.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/miniapp/business_bridge.h"
#include "features/miniapp/identity_bridge.h"
#include "features/miniapp/mcp_bridge.h"
#include "features/miniapp/miniapp_grid.h"
#include "features/miniapp/miniapp_settings.h"
#include "core/base/provider_container.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace zuno {

namespace {

// Wraps an answer that is already known, so both branches of the MCP handler return the same task
// type.
QCoro::Task<QJsonValue> readyValue(QJsonValue answer)
{
    co_return answer;
}

// The web view's handlers yield a QJsonValue, while the bridge yields an object; this awaits the
// one and converts it.
QCoro::Task<QJsonValue> asValue(QCoro::Task<QJsonObject> answer)
{
    co_return co_await std::move(answer);
}

} // namespace

MiniappPage::MiniappPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent),
      container_(container),
      theme_(container.get(themeProvider)),
      server_(container.get(miniappAssetServerProvider))
{
    setObjectName(QStringLiteral("MiniappPage"));
    // Every open page holds the one server; the last page to go stops it.
    serverHold_ = server_.hold();

    // The providers read `state_` when called, so the identity loaded later in the background is
    // picked up. There is no wallet address here, so that one is always none.
    identityBridge_ = std::make_unique<IdentityBridge>([this] { return state_.uid; }, [this] { return state_.token; },
                                                       [] { return std::optional<QString>(); });
    // The evaluator holds a QPointer and not `this`, because a dispatch still running has its own
    // copy of it and may outlast the page.
    mcpBridge_ = std::make_unique<McpBridge>(
        [page = QPointer<MiniappPage>(this)](QString script) { return evaluateIn(page, std::move(script)); });
    businessBridge_ = std::make_unique<BusinessBridge>(container.get(miniappSettingsProvider).businessApiBase,
                                                       container.settings(), container.clock());

    // Needed before _buildGrid, which adds its view to the stack.
    stack_ = new QStackedLayout(this);
    _buildGrid();

    appView_ = new QWidget;
    appView_->setObjectName(QStringLiteral("miniappView"));
    auto *appCol = new QVBoxLayout(appView_);
    appCol->setContentsMargins(0, 0, 0, 0);
    appCol->setSpacing(0);
    // The mini-app's arrow returns to the grid; the page stays.
    auto *appBar = new AppBar(theme_, this, {}, QStringLiteral("miniappTitle"));
    back_ = appBar->backButton();
    back_->setObjectName(QStringLiteral("miniappBack"));
    // Drops the connections the bar made for its own arrow; otherwise a click would run those as
    // well as back().
    disconnect(back_, &QToolButton::clicked, nullptr, nullptr);
    connect(back_, &QToolButton::clicked, this, [this] { back(); });
    appTitle_ = appBar->titleLabel();
    appCol->addWidget(appBar);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    appCol->addLayout(content_, 1);
    failure_ = plainLabel();
    failure_->setObjectName(QStringLiteral("miniappFailure"));
    failure_->setAlignment(Qt::AlignCenter);
    failure_->setWordWrap(true);
    failure_->hide();
    // Shares its layout with the web view, which is inserted above it; a failed build leaves just
    // this label.
    content_->addWidget(failure_, 1);
    console_ = new QListWidget;
    console_->setObjectName(QStringLiteral("miniappConsole"));
    console_->setFixedHeight(80);
    console_->setUniformItemSizes(true);
    console_->setSelectionMode(QAbstractItemView::NoSelection);
    console_->setFocusPolicy(Qt::NoFocus);
    console_->setFrameShape(QFrame::NoFrame);
    console_->hide();
    appCol->addWidget(console_);
    stack_->addWidget(appView_);
    stack_->setCurrentWidget(gridView_);

    theme_.bind(this, [this] { applyTheme(); });
    // Runs on in the background. A mini-app that asks for the identity before it ends gets the
    // values from before the load.
    detach(_loadIdentity(), QStringLiteral("[miniapp] identity:"));
}

MiniappPage::~MiniappPage()
{
    // The web view first: its handlers call into the bridges below.
    _dropWebView();
}

void MiniappPage::_buildGrid()
{
    gridView_ = new QWidget;
    gridView_->setObjectName(QStringLiteral("miniappGridView"));
    auto *col = new QVBoxLayout(gridView_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Pushed as a page of its own: its arrow leaves it.
    gridBar_ = new AppBar(theme_, this, QStringLiteral("小程序中心"), QStringLiteral("miniappCentreTitle"));
    col->addWidget(gridBar_);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("miniappScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    passBackKeys(scroll);
    grid_ = new MiniappGrid(miniappRegistry(), theme_);
    connect(grid_, &MiniappGrid::chosen, this, [this](const MiniappEntry &entry) { choose(entry); });
    scroll->setWidget(grid_);
    col->addWidget(scroll, 1);
    stack_->addWidget(gridView_);
}

// The entry must be stored before _buildWebView, which reads the start path from it.
void MiniappPage::choose(const MiniappEntry &entry)
{
    _dropWebView();
    state_.chosen = entry;
    appTitle_->setText(entry.name);
    stack_->setCurrentWidget(appView_);
    _buildWebView();
}

// May run twice in a row, as two quick back keys can queue it twice; the second run finds no view
// and changes nothing.
void MiniappPage::back()
{
    _dropWebView();
    state_.chosen.reset();
    stack_->setCurrentWidget(gridView_);
}

// Needs a chosen entry. It ends either with a loaded view or with a failure text in its place; a
// failure is not retried until an entry is chosen again.
void MiniappPage::_buildWebView()
{
    // A page opened while another program held the port tries again here.
    server_.ensureStarted();
    // The start is finished when ensureStarted() returns, so the state can be read at once to
    // choose the message.
    if (!server_.isListening()) {
        _showFailure(server_.state() == MiniappAssetServer::State::PortInUse
                         ? QStringLiteral("小程序本地服务启动失败：端口 %1 已被占用").arg(server_.port())
                         : QStringLiteral("小程序本地服务启动失败"));
        return;
    }
    std::unique_ptr<WebView> view;
    try {
        // A missing plugin or a failed creation may throw; that and a null result both end at the
        // one check below.
        view = container_.plugins().require<WebViewPlugin>().createWebView(this);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[miniapp] no web view:" << e.what();
    }
    if (!view) {
        _showFailure(QStringLiteral("网页组件加载失败"));
        return;
    }
    failure_->hide();
    webView_ = std::move(view);
    state_.webView = webView_.get();
    WebView &web = *webView_;
    // Origin and handlers are set before load(), so the page's first scripts already find them.
    web.setAllowedOrigin(server_.origin());
    identityBridge_->registerOn(web);
    businessBridge_->registerOn(web);
    web.addJavaScriptHandler(QString::fromLatin1(McpBridge::kHandler), [this](QJsonArray arguments) {
        // Only the first argument is used. Without an object there is no id to repeat, so the
        // error carries a null one.
        if (arguments.isEmpty() || !arguments.first().isObject())
            return readyValue(McpBridge::_error(QJsonValue(), McpBridge::kInvalidRequest, QStringLiteral("Invalid Request")));
        return asValue(mcpBridge_->handleRequest(arguments.first().toObject()));
    });
    connect(&web, &WebView::consoleMessage, this, [this](const QString &message) { _appendConsole(message); });
    web.widget()->setObjectName(QStringLiteral("miniappWebView"));
    // Index 0 puts the view above the hidden failure label; the insertion also makes it a child of
    // appView_.
    content_->insertWidget(0, web.widget(), 1);
    web.widget()->show();
    web.load(server_.urlFor(state_.chosen->path));
    emit webViewCreated();
}

// Does nothing when there is no view, so choose(), back() and the destructor can call it without
// asking. The plain pointer in `state_` is cleared first, so that it does not dangle, and the
// widget goes while its WebView still exists.
void MiniappPage::_dropWebView()
{
    if (!webView_)
        return;
    state_.webView = nullptr;
    // The widget sits in our layout now, so it is ours to delete.
    delete webView_->widget();
    webView_.reset();
}

// The text stays up until a later _buildWebView succeeds and hides it.
void MiniappPage::_showFailure(const QString &text)
{
    failure_->setText(text);
    failure_->show();
}

void MiniappPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Nothing to go back to when this is (or sits in) the window's first page.
    const Navigator *nav = Navigator::of(this);
    const QWidget *root = nav ? nav->root() : nullptr;
    // Worked out again at each show, since it depends on where the page sits by then. With no
    // navigator the arrow is hidden too.
    gridBar_->setBackVisible(root && root != this && !root->isAncestorOf(this));
}

void MiniappPage::keyPressEvent(QKeyEvent *event)
{
    // In a mini-app the back keys return to the grid, as its arrow does; on
    // the grid they are left to the navigator, which leaves the centre.
    if (state_.chosen && isBackKey(event)) {
        // Later: the key may come from inside the web view that back() deletes.
        QMetaObject::invokeMethod(this, [this] { back(); }, Qt::QueuedConnection);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString MiniappPage::failureText() const
{
    // Asks whether the label would show if appView_ did, so the answer is right even while the
    // page itself is hidden.
    return failure_->isVisibleTo(appView_) ? failure_->text() : QString();
}

// Keeps two lists in step: consoleLines and the rows of console_ hold the same lines in the same
// order, so both are added to at the end and trimmed at the front together.
void MiniappPage::_appendConsole(const QString &message)
{
    const QString line = QStringLiteral("[console] ") + message;
    qDebug().noquote() << line;
    state_.consoleLines << line;
    auto *item = new QListWidgetItem(line);
    item->setFlags(Qt::ItemIsEnabled);
    console_->addItem(item);
    // A chatty page must not grow the page without bound.
    while (state_.consoleLines.size() > kConsoleLimit) {
        state_.consoleLines.removeFirst();
        // takeItem passes ownership to the caller, so the row has to be deleted here.
        delete console_->takeItem(0);
    }
    console_->show();
    console_->scrollToBottom();
    emit consoleChanged();
}

// Gives the McpBridge its text. The page is used only up to the await and not after it, because it
// may be closed while the script runs; a failed evaluation is thrown on to the caller.
QCoro::Task<std::optional<QString>> MiniappPage::evaluateIn(QPointer<MiniappPage> page, QString script)
{
    if (!page || !page->webView_)
        co_return std::nullopt;
    const QJsonValue value = co_await page->webView_->evaluateJavaScript(std::move(script));
    // A string is passed on as it is: the MCP scripts already return JSON text, and quoting it
    // again would turn their answer into one string.
    if (value.isString())
        co_return value.toString();
    if (value.isUndefined() || value.isNull())
        co_return std::nullopt;
    // Other values are written as JSON through a one-element array with its brackets cut off: true
    // becomes [true] and then true.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    co_return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Reads both values into locals and stores them together at the end. After each await the page may
// be gone, so `self` is tested before a member is touched again.
QCoro::Task<> MiniappPage::_loadIdentity()
{
    QPointer<MiniappPage> self(this);
    SafeStorage &storage = container_.get(safeStorageProvider);
    std::optional<QString> uid, token;
    try {
        uid = co_await storage.read(QStringLiteral("uid"));
        if (!self)
            co_return;
        token = co_await storage.read(QStringLiteral("session_token"));
    } catch (const std::exception &e) {
        // What was read before the failure is kept: if the second read throws, the uid is still
        // stored and the token is none. The identity then counts as loaded as well.
        qWarning().noquote() << "[miniapp] identity unreadable:" << e.what();
    }
    if (!self)
        co_return;
    state_.uid = uid;
    state_.token = token;
    identityLoaded_ = true;
}

void MiniappPage::applyTheme()
{
    const auto &c = theme_.colors();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c.background);
    setPalette(pal);
    // The scroll area is not a member, so it is found by its object name. The one rule colours
    // both it and the grid inside, which also goes by its object name.
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("miniappScroll")))
        scroll->setStyleSheet(QStringLiteral("QScrollArea, #miniappGrid { background: %1; }").arg(cssColor(c.background)));
    failure_->setFont(theme_.font(14));
    setTextColor(failure_, c.error);
    console_->setFont(theme_.font(11));
    console_->setStyleSheet(QStringLiteral("QListWidget { background: #000000; color: #e0e0e0; }"));
}

} // namespace zuno

#include "moc_miniapp_page.cpp"

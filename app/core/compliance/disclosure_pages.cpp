/*
 * Builds scrolling card pages out of constant text tables. Each concrete page hands one table to
 * the shared base constructor, which creates the title bar, the introduction, the row cards and
 * the note cards in a single pass. The tables are function-local statics, filled on first use and
 * then shared by later pages. After construction the widgets change only through the theme
 * callback, and a click on a policy link leads to openPolicy, which starts the browser call
 * without waiting for it.
 */
#include "core/compliance/disclosure_pages.h"

#include "core/async/task_util.h"
#include "core/compliance/page_style.h"
#include "core/widgets/app_bar.h"
#include "core/widgets/navigator.h"
#include "core/widgets/open_link.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/base/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zuno {

QUrl ProviderPolicyUrls::agora()
{
    return QUrl(QStringLiteral("https://www.agora.io/cn/privacy-policy"));
}

QUrl ProviderPolicyUrls::jpush()
{
    return QUrl(QStringLiteral("https://www.jiguang.cn/license/privacy"));
}

QUrl ProviderPolicyUrls::alibabaCloud()
{
    return QUrl(QStringLiteral(
        "https://terms.aliyun.com/legal-agreement/terms/suit_bu1_ali_cloud/suit_bu1_ali_cloud201902141711_54837.html"));
}

// Values are matched to labels by position alone: in the first row "用户名、头像、状态签名" appears beside
// "内容" because both come first. The table has four labels, so a new row needs four values in the
// same order. None of these rows has a policy address, so this page shows no links, but it is the
// one table that ends with notes.
const DisclosureTable &personalInfoTable()
{
    // The braces fill DisclosureTable in declaration order: title, intro, labels, rows, notes.
    // Reordering the struct's members means reordering all three tables as well.
    static const DisclosureTable table{
        QStringLiteral("个人信息清单"),
        QStringLiteral("依据《常见类型移动互联网应用程序必要个人信息范围规定》披露如下："),
        {QStringLiteral("内容"), QStringLiteral("使用目的"), QStringLiteral("收集方式"), QStringLiteral("保存期限")},
        {
            {QStringLiteral("账号信息"),
             {QStringLiteral("用户名、头像、状态签名"), QStringLiteral("注册登录、账号管理、社区身份展示"),
              QStringLiteral("您主动提供"), QStringLiteral("账号存续期间")},
             std::nullopt},
            {QStringLiteral("联系方式"),
             {QStringLiteral("邮箱地址 / 手机号"), QStringLiteral("登录验证、账号安全与找回"), QStringLiteral("您主动提供"),
              QStringLiteral("账号存续期间")},
             std::nullopt},
            {QStringLiteral("聊天内容"),
             {QStringLiteral("消息文本、表情、引用"), QStringLiteral("提供即时通讯核心功能"),
              QStringLiteral("您使用功能时产生"), QStringLiteral("服务器按平台策略存储，可手动删除")},
             std::nullopt},
            {QStringLiteral("上传内容"),
             {QStringLiteral("图片、文件、语音消息"), QStringLiteral("消息附件、语音通话"), QStringLiteral("您主动上传"),
              QStringLiteral("删除消息或注销账号后清除")},
             std::nullopt},
            {QStringLiteral("设备信息"),
             {QStringLiteral("设备型号、操作系统版本"), QStringLiteral("保障推送、崩溃分析与兼容性"),
              QStringLiteral("App 自动采集"), QStringLiteral("设备使用期间")},
             std::nullopt},
            {QStringLiteral("日志信息"),
             {QStringLiteral("IP 地址、访问时间、操作记录"), QStringLiteral("网络安全审计与故障排查"),
              QStringLiteral("App/服务器自动采集"), QStringLiteral("按平台安全策略期限保存")},
             std::nullopt},
        },
        {
            {QStringLiteral("信息共享、转让与公开披露"),
             QStringLiteral("本平台不会将您的个人信息共享、转让或公开披露给任何第三方，但以下情形除外：获得您的明确同意；"
                            "履行法律法规规定的义务；与国家安全、公共安全、重大公共利益相关的情形。\n\n"
                            "第三方 SDK 直接收集的信息由其提供方按各自隐私政策处理，详见「第三方 SDK 清单」。")},
            {QStringLiteral("您的权利与投诉举报"),
             QStringLiteral("您有权查询、更正、删除您的个人信息，有权注销账号（设置 → 法律 → 注销账号）。\n\n"
                            "如发现违法违规信息或个人信息权益受到侵害，请通过 App 内官方社区联系平台处理，"
                            "我们将在 15 个工作日内响应。")},
        },
    };
    // Returning a reference is sound because the static lives until the program ends.
    return table;
}

// Uses the same positional layout with four labels: provider, purpose, data collected, permission.
// The third field of a row decides whether its card gets a link. The GlitchTip row passes
// std::nullopt and so has none, while the others carry an address. The empty braces at the end
// mean that no note cards follow.
const DisclosureTable &thirdPartySdkTable()
{
    static const DisclosureTable table{
        QStringLiteral("第三方 SDK 清单"),
        QStringLiteral("为向您提供完整的产品功能，本应用接入了以下第三方 SDK。各 SDK 仅在对应功能触发时才开始收集数据，"
                       "且在您同意隐私政策前不会初始化。\n\n"
                       "数据共享说明：SDK 收集的信息由其提供方直接处理并受各自隐私政策约束；本平台不向任何第三方出售您的个人信息。"),
        {QStringLiteral("提供方"), QStringLiteral("使用目的"), QStringLiteral("收集信息"), QStringLiteral("涉及权限")},
        {
            {QStringLiteral("声网 RTC (Agora)"),
             {QStringLiteral("上海兆言网络科技有限公司"), QStringLiteral("提供语音房间、语音陪玩实时通话服务"),
              QStringLiteral("音频流、设备型号、操作系统版本、IP 地址、网络状态"), QStringLiteral("麦克风")},
             ProviderPolicyUrls::agora()},
            {QStringLiteral("极光推送 (JPush)"),
             {QStringLiteral("深圳市和讯华谷信息技术有限公司"), QStringLiteral("接收离线消息通知（仅 Android）"),
              QStringLiteral("设备标识符（IMEI/OAID/Android ID）、MAC 地址、已安装应用列表、网络信息"),
              QStringLiteral("通知")},
             ProviderPolicyUrls::jpush()},
            {QStringLiteral("GlitchTip（Sentry 协议）"),
             {QStringLiteral("本平台自建部署，数据不共享给任何第三方"), QStringLiteral("收集崩溃日志与性能数据以改进产品稳定性"),
              QStringLiteral("设备型号、操作系统版本、App 版本、崩溃堆栈信息（不含聊天内容）"), QStringLiteral("无")},
             std::nullopt},
            {QStringLiteral("阿里云号码认证"),
             {QStringLiteral("阿里云计算有限公司"), QStringLiteral("运营商网关认证，实现手机号免验证码快捷登录"),
              QStringLiteral("手机号码、设备信息、IP 地址、运营商类型"), QStringLiteral("无")},
             ProviderPolicyUrls::alibabaCloud()},
            {QStringLiteral("阿里云融合认证（滑块验证）"),
             {QStringLiteral("阿里云计算有限公司"), QStringLiteral("安全验证，防止恶意注册与短信接口刷流攻击"),
              QStringLiteral("设备指纹信息、触控行为特征、IP 地址"), QStringLiteral("无")},
             ProviderPolicyUrls::alibabaCloud()},
        },
        {},
    };
    return table;
}

// This table has three labels, so its rows hold three values: purpose, where it is used, and the
// effect of a refusal. The page constructor takes the number of lines from the table, so it needs
// no special case for the shorter rows.
const DisclosureTable &permissionTable()
{
    static const DisclosureTable table{
        QStringLiteral("权限调用清单"),
        QStringLiteral("本应用仅在对应功能触发时申请以下系统权限；您可在系统设置中随时更改授权状态，"
                       "拒绝某项权限不影响基础浏览与文字聊天功能。"),
        {QStringLiteral("用途"), QStringLiteral("使用场景"), QStringLiteral("拒绝影响")},
        {
            {QStringLiteral("麦克风"),
             {QStringLiteral("加入语音房间进行实时通话、发送语音消息"),
              QStringLiteral("聊天频道 → 按住说话；语音频道 → 点击加入"),
              QStringLiteral("语音/语音消息不可用，文字聊天不受影响")},
             std::nullopt},
            {QStringLiteral("通讯录"),
             {QStringLiteral("匹配已注册 ZUNO 的通讯录好友、向未注册联系人发送邀请短信"),
              QStringLiteral("联系人 Tab → 邀请朋友"), QStringLiteral("无法自动匹配通讯录好友，可手动通过用户名添加")},
             std::nullopt},
            {QStringLiteral("定位"),
             {QStringLiteral("面对面加好友时校验双方地理距离（≤100 米）"), QStringLiteral("加好友 → 面对面扫一扫"),
              QStringLiteral("无法使用「面对面加好友」功能，其他加好友方式不受影响")},
             std::nullopt},
            {QStringLiteral("相机"),
             {QStringLiteral("扫码登录、扫码加好友、面对面加好友中的二维码扫描"),
              QStringLiteral("登录页 → 扫码登录；加好友 → 面对面扫一扫"),
              QStringLiteral("二维码扫码不可用，可手动输入用户名或短信验证码登录")},
             std::nullopt},
            {QStringLiteral("通知"),
             {QStringLiteral("接收新消息提醒与系统通知"), QStringLiteral("App 后台运行时收到新消息"),
              QStringLiteral("收不到推送提醒，需手动打开 App 查看消息")},
             std::nullopt},
            {QStringLiteral("存储/相册"),
             {QStringLiteral("发送图片与文件附件、保存图片到本地"), QStringLiteral("聊天 → 选择图片；预览 → 长按保存"),
              QStringLiteral("无法发送本地图片，仅能发送文字与语音消息")},
             std::nullopt},
            {QStringLiteral("安装未知应用"),
             {QStringLiteral("应用内更新时唤起系统安装器（仅 Android）"),
              QStringLiteral("强制升级或检测新版本时下载并安装 APK"),
              QStringLiteral("无法应用内自动安装，需前往官网手动下载安装包")},
             std::nullopt},
        },
        {},
    };
    return table;
}

namespace {

// One width for the label column makes the values start at the same x position in every card. At
// the unscaled 13 px font, the longest labels have four full-width characters, about 52 px, which
// fits in 68.
constexpr int kLabelWidth = 68;

} // namespace

// Reads the table only while constructing. Texts go into the labels and addresses are copied, so
// no reference to the table is kept in the page.
DisclosureListPage::DisclosureListPage(ProviderContainer &container, const DisclosureTable &table, QWidget *parent)
    : QWidget(parent), container_(container)
{
    // A derived page replaces this name in its own constructor body, which runs after this one.
    setObjectName(QStringLiteral("DisclosureListPage"));
    Theme &theme = container_.get(themeProvider);

    // Without margins or spacing, the bar and the list reach the window edges; the inset of the
    // cards comes from the inner layout.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new AppBar(theme, this, table.title, QStringLiteral("disclosureTitle"));
    bar->setObjectName(QStringLiteral("disclosureTitleBar"));
    outer->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("disclosureList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width, which the word-wrapped labels need to break
    // their lines. The horizontal scroll bar can be off because of this: long text grows downwards
    // instead of sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(16, 8, 16, 24);
    list->setSpacing(12);

    list->addWidget(styledLabel(theme, table.intro, {13.5, QFont::Normal, TextRole::Variant}, content,
                                QStringLiteral("disclosureIntro")));

    // Numbers the cards from zero in table order, so the first row's card is "disclosureCard0" and
    // each card can be found by name.
    int index = 0;
    for (const DisclosureRow &row : table.rows) {
        // The colour is given as a pointer to a ColorScheme member, naming which colour to use
        // rather than a fixed value.
        auto *card = new RoundedBox(theme, 14, &ColorScheme::surface, content);
        card->setObjectName(QStringLiteral("disclosureCard%1").arg(index++));
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(16, 14, 16, 14);
        lines->setSpacing(6);
        lines->addWidget(styledLabel(theme, row.heading, {15, QFont::Bold}, card, QStringLiteral("disclosureHeading")));
        // Stops at the shorter of the two lists, so a row of the wrong length cannot index past
        // the end. Four labels with three values would give three lines and leave the last label
        // out; the permission table runs from 0 to 2.
        for (int i = 0; i < table.labels.size() && i < row.values.size(); ++i) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            auto *label = styledLabel(theme, table.labels[i], {13, QFont::Normal, TextRole::Variant}, card,
                                      QStringLiteral("disclosureLabel"));
            label->setFixedWidth(kLabelWidth);
            // Top alignment, here and in the layout below, keeps the label level with the first
            // line of a value that wraps over several lines.
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto *value = styledLabel(theme, row.values[i], {13}, card, QStringLiteral("disclosureValue"));
            line->addWidget(label, 0, Qt::AlignTop);
            // Only the value has a stretch factor, so it takes the width left over by the fixed
            // label.
            line->addWidget(value, 1);
            lines->addLayout(line);
        }
        // Rows without an address get no button at all, rather than a disabled one.
        if (row.policyUrl) {
            auto *link = styledTextButton(theme, QStringLiteral("查看第三方隐私政策"),
                                          {13, QFont::Normal, TextRole::Primary, true}, card,
                                          QStringLiteral("disclosurePolicyLink"));
            // Exposes the target on the button itself, so it can be read without a click. The
            // click handler uses its own copy, so changing this property does not change what
            // opens.
            link->setProperty("policyUrl", *row.policyUrl);
            lines->addWidget(link, 0, Qt::AlignLeft);
            // The lambda outlives this loop, so it captures a copy instead of the loop's row
            // reference. Naming the page as the context object ends the connection when the page
            // is destroyed.
            const QUrl url = *row.policyUrl;
            connect(link, &QPushButton::clicked, this, [this, url] { openPolicy(url); });
        }
        list->addWidget(card);
    }
    // Notes have no label column, just a heading and one text. The label shows plain text, so the
    // "\n\n" inside a note appears as an empty line between paragraphs. An empty list adds
    // nothing.
    for (const DisclosureNote &note : table.notes) {
        auto *card = new RoundedBox(theme, 14, &ColorScheme::surface, content);
        card->setObjectName(QStringLiteral("disclosureNote"));
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(16, 14, 16, 14);
        lines->setSpacing(6);
        lines->addWidget(styledLabel(theme, note.heading, {15, QFont::Bold}, card, QStringLiteral("disclosureHeading")));
        lines->addWidget(styledLabel(theme, note.text, {13}, card, QStringLiteral("disclosureValue")));
        list->addWidget(card);
    }
    // Takes up the spare height when the cards are shorter than the viewport; otherwise the layout
    // would spread them out.
    list->addStretch(1);

    // Starts from the current palette and changes only the Window role, leaving the other colours
    // alone. A child widget does not paint its Window colour by default, so the automatic fill
    // must be switched on for the background to show.
    theme.bind(this, [this, &theme] {
        QPalette p = palette();
        p.setColor(QPalette::Window, theme.colors().background);
        setPalette(p);
        setAutoFillBackground(true);
    });
}

// A click handler cannot await, so the coroutine is handed to detach and this method returns
// without a result.
void DisclosureListPage::openPolicy(const QUrl &url)
{
    detach(openLinkOutside(this, container_.plugins(), url), QStringLiteral("[compliance] policy link:"));
}

// Passes its table to the base, which builds everything; calling personalInfoTable() here fills
// the static if this is its first use.
PersonalInfoListPage::PersonalInfoListPage(ProviderContainer &container, QWidget *parent)
    : DisclosureListPage(container, personalInfoTable(), parent)
{
    // Replaces the name set by the base constructor, so the page is found under its own class
    // name.
    setObjectName(QStringLiteral("PersonalInfoListPage"));
}

ThirdPartySdkListPage::ThirdPartySdkListPage(ProviderContainer &container, QWidget *parent)
    : DisclosureListPage(container, thirdPartySdkTable(), parent)
{
    setObjectName(QStringLiteral("ThirdPartySdkListPage"));
}

PermissionListPage::PermissionListPage(ProviderContainer &container, QWidget *parent)
    : DisclosureListPage(container, permissionTable(), parent)
{
    setObjectName(QStringLiteral("PermissionListPage"));
}

} // namespace zuno

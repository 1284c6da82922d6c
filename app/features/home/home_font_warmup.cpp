#include "features/home/home_font_warmup.h"

#include "core/widgets/font_warmup.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"

#include <QApplication>

namespace zuno {

QList<QFont> homeFonts(const Theme &theme)
{
    // The sizes and weights the home's widgets and painted lists ask the theme for.
    static const std::pair<double, int> kUsed[] = {
        {10, QFont::Bold},     {11, QFont::Normal},   {11, QFont::Bold},     {12, QFont::Normal},
        {12, QFont::DemiBold}, {13, QFont::Normal},   {13, QFont::DemiBold}, {13, QFont::Bold},
        {14, QFont::Normal},   {15, QFont::Normal},   {15, QFont::Medium},   {15, QFont::DemiBold},
        {15, QFont::Bold},     {16, QFont::Normal},   {16, QFont::Medium},   {16, QFont::DemiBold},
        {16, QFont::Bold},     {17, QFont::Normal},   {17, QFont::DemiBold}, {17, QFont::Bold},
        {18, QFont::Normal},   {18, QFont::DemiBold}, {18, QFont::Bold},     {20, QFont::Bold},
        {22, QFont::Bold},
    };
    QList<QFont> fonts{QApplication::font()};
    for (const auto &[px, weight] : kUsed)
        fonts << theme.font(px, weight);
    return fonts;
}

void warmHomeFonts(const QList<QFont> &fonts)
{
    // The captions and marks the home shows before any outside text arrives.
    static const QString kCaptions =
        QStringLiteral("社区好友私信我的设置邀请去看看个频道人在线位成员其他文字语音创建分组排序朋友群聊未命名"
                       "账号通知外观应用法律状态认证自定义复制编辑资料头像用户名免打扰时段声音主题模式字体大小"
                       "分享当前实例版本意见反馈协议隐私政策注销清单第三方权限调用退出登录钱包余额充值加载中…"
                       "·、：（）– ");
    warmFonts(fonts, kCaptions);
    // The icons of the tabs, the rail, the channel list and the settings, at
    // the sizes they are drawn.
    static const QList<Icon> kIcons{
        Icon::Search,      Icon::Gear,        Icon::PersonAdd,  Icon::Plus,         Icon::ChevronDown,
        Icon::ChevronRight, Icon::Hash,       Icon::Speaker,    Icon::SpeakerOff,   Icon::Mic,
        Icon::StarFilled,  Icon::Sort,        Icon::People,     Icon::Phone,        Icon::CheckCircleFilled,
        Icon::CancelOutline, Icon::Circle,    Icon::Badge,      Icon::Mood,         Icon::Fingerprint,
        Icon::Pencil,      Icon::DoNotDisturb, Icon::Palette,   Icon::TextSize,     Icon::Share,
        Icon::Server,      Icon::Info,        Icon::Feedback,   Icon::Description,  Icon::Shield,
        Icon::PersonMinus, Icon::Checklist,   Icon::Extension,  Icon::Key,          Icon::Leave,
        Icon::Wallet,      Icon::NewFolder,   Icon::ChatBubble, Icon::Apps,
    };
    warmIcons(kIcons, {14, 16, 18, 20, 22, 24});
}

} // namespace zuno

/*
 * Holds the built-in space templates, creates a space from one of them and shows the preview page
 * that starts the creation. The page opens the name sheet, whose action calls
 * createSpaceFromTemplate with the chosen name. That first tries one server call that sets up
 * everything, and falls back to single calls when the server does not offer it. The fallback runs
 * its calls in sequence through _runStep, which spaces them out and waits out rate limits. Both
 * successful paths end with a reload of the session snapshot, so the new space is known before the
 * sheet closes.
 */
#include "features/admin/space_templates.h"

#include "core/widgets/app_bar.h"
#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/widgets/navigator.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "state/auth_controller.h"
#include "core/base/provider_container.h"
#include "state/session_providers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace zuno {

namespace {

// Stands in for a colour text that _parseColor cannot read.
const QString kGrey = QStringLiteral("#68707C");

// Records shared by several templates.
TplRole adminRole()
{
    return {QStringLiteral("管理员"), QStringLiteral("#E0443E"), QStringLiteral("拥有管理频道与成员的一切权限"),
            Icon::Shield};
}
TplChannel announcements() { return {QStringLiteral("公告"), false}; }

// Builds the templates in the order spaceTemplates() returns them. Channel and role order matters
// too: the fallback creates them in list order, and the preview lists them that way within each
// kind. The name suffixes begin with a blank because _defaultName puts them directly after the
// username.
QList<SpaceTemplate> buildTemplates()
{
    // The helpers decode their arguments with fromUtf8, so the literals passed to them have to be
    // UTF-8.
    auto text = [](const char *n) { return TplChannel{QString::fromUtf8(n), false}; };
    auto voice = [](const char *n) { return TplChannel{QString::fromUtf8(n), true}; };
    auto role = [](const char *n, const char *colour, const char *d, Icon icon) {
        return TplRole{QString::fromUtf8(n), QString::fromUtf8(colour), QString::fromUtf8(d), icon};
    };
    QList<SpaceTemplate> out;
    // Three text channels, three voice channels and three roles. One text and one voice channel
    // share a name, so a name alone does not identify a channel.
    out.append(SpaceTemplate{
        QStringLiteral("🎮"), QStringLiteral("和朋友一起玩"), QStringLiteral("随时组队开黑，畅快语音聊天"),
        QStringLiteral("为朋友开黑量身打造：开个语音就能聊，重要的事写进备忘录。"), QStringLiteral(" 和朋友的空间"),
        {text("综合"), text("游戏"), text("备忘录"), voice("游戏"), voice("音乐"), voice("闲聊")},
        {adminRole(), role("文字频道管理员", "#4A90E2", "可以管理文字频道中的消息", Icon::Hash),
         role("语音频道管理员", "#35C4A0", "可以管理语音频道中的成员", Icon::Equalizer)}});
    const TplRole member = role("成员", "#68707C", "公会正式成员", Icon::Person);
    // Four text channels, three voice channels and four roles; the top role is its own and not the
    // shared adminRole().
    out.append(SpaceTemplate{
        QStringLiteral("🐙"), QStringLiteral("我有一个公会"), QStringLiteral("集结公会成员，协作开荒打本"),
        QStringLiteral("从招新到开荒，公会运转需要的一切频道都已就位。"), QStringLiteral(" 的公会空间"),
        {announcements(), text("招募"), text("组队大厅"), text("战利品展示"), voice("开荒本"), voice("日常副本"),
         voice("休闲酒吧")},
        {role("会长", "#ECA600", "公会最高管理者，拥有全部管理权限", Icon::Medal),
         role("干部", "#F2994A", "协助会长管理公会日常事务", Icon::PersonGear),
         role("精英成员", "#9B51E0", "表现活跃的核心成员", Icon::StarFilled), member}});
    out.append(SpaceTemplate{
        QStringLiteral("👥"), QStringLiteral("发展一个社区"), QStringLiteral("聚集同好伙伴，共建活跃社区"),
        QStringLiteral("内容分享、答疑、闲聊分区明确，帮助社区自发生长。"), QStringLiteral(" 的社区空间"),
        {announcements(), text("综合讨论"), text("作品分享"), text("提问求助"), voice("大厅"), voice("自习室")},
        {adminRole(), role("运营团队", "#ECA600", "负责社区日常运营与活动策划", Icon::Campaign),
         role("认证成员", "#57C46B", "通过认证的资深社区成员", Icon::Verified),
         role("新成员", "#68707C", "刚加入社区，欢迎常来", Icon::Person)}});
    out.append(SpaceTemplate{
        QStringLiteral("🐱"), QStringLiteral("粉丝聚集地"), QStringLiteral("汇聚热爱，一起交流互动"),
        QStringLiteral("应援、二创、夜聊各得其所，让同好找到组织。"), QStringLiteral(" 的粉丝空间"),
        {announcements(), text("应援打卡"), text("日常闲聊"), text("二创作品"), voice("夜聊电台"), voice("茶话会")},
        {adminRole(), role("创作者", "#9B51E0", "产出二创内容的认证创作者", Icon::Brush),
         role("粉丝", "#ECA600", "聚集在此的同好", Icon::Heart)}});
    return out;
}

} // namespace

int SpaceTemplate::textChannelCount() const
{
    return int(std::count_if(channels.begin(), channels.end(), [](const TplChannel &c) { return !c.voice; }));
}

int SpaceTemplate::voiceChannelCount() const
{
    return int(std::count_if(channels.begin(), channels.end(), [](const TplChannel &c) { return c.voice; }));
}

const QList<SpaceTemplate> &spaceTemplates()
{
    // Built on the first call and kept until the program ends, so references to the list or its
    // entries stay valid. The language makes this initialisation happen once even with several
    // threads.
    static const QList<SpaceTemplate> templates = buildTemplates();
    return templates;
}

QColor _parseColor(const QString &text)
{
    QString hex = text;
    const qsizetype hash = hex.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        hex.remove(hash, 1);
    bool ok = false;
    // Any other length leaves `ok` false: "#FFF" has three digits once the "#" is removed and ends
    // up grey.
    const uint value = hex.size() == 6 ? hex.toUInt(&ok, 16) : 0;
    // toUInt accepts a sign or "0x"; six characters that are all hex digits only.
    const bool digitsOnly = std::all_of(hex.begin(), hex.end(), [](QChar ch) { return isxdigit(ch.unicode()) && ch.unicode() < 128; });
    if (!ok || !digitsOnly)
        return QColor(kGrey);
    // The alpha byte is filled in here: "#E0443E" parses to 0xE0443E and becomes 0xFFE0443E.
    return QColor::fromRgb(QRgb(0xFF000000u | value));
}

QString templateSheetNote(const SpaceTemplate &tpl)
{
    // Counts both kinds of channel together: the first template gives 6 channels and 3 roles.
    return QStringLiteral("将按模板创建 %1 个频道、%2 个角色，可随时调整").arg(tpl.channels.size()).arg(tpl.roles.size());
}

namespace {

// The fallback after the space exists: everything runs, then the snapshot is
// reloaded, and only then does an error go on.
QCoro::Task<> buildStepByStep(ProviderContainer &c, std::shared_ptr<StoatClient> client, SpaceTemplate tpl,
                              QString name, StepReport report)
{
    // Every step's action and task are named before they are awaited: g++ 12
    // mishandles temporaries that live across a co_await.
    Clock &clock = c.clock();
    std::function<QCoro::Task<CreatedServer>()> createSpace = [client, name]() -> QCoro::Task<CreatedServer> {
        co_return co_await client->createServer(name);
    };
    // The action is moved into _runStep, whose frame then owns the lambda and its captures for
    // every attempt. Each attempt calls the same action again, so the captures must not be used up
    // by a call.
    QCoro::Task<CreatedServer> first = _runStep<CreatedServer>(clock, report, QStringLiteral("正在创建空间…"),
                                                                std::move(createSpace));
    // Awaited outside the try block below: if this step fails there is no new space to reload, and
    // the error goes straight to the caller.
    const CreatedServer created = co_await std::move(first);
    const QString serverId = created.serverId;
    std::exception_ptr failure;
    try {
        // The ids are collected by kind while the channels are created, because the categories
        // further down refer to channels by id.
        QStringList textIds, voiceIds;
        for (const TplChannel &ch : tpl.channels) {
            const QString label = QStringLiteral("正在创建%1频道「%2」…")
                                      .arg(ch.voice ? QStringLiteral("语音") : QStringLiteral("文字"), ch.name);
            std::function<QCoro::Task<QString>()> act = [client, serverId, ch]() -> QCoro::Task<QString> {
                co_return co_await client->createChannel(serverId, ch.name, ch.voice);
            };
            QCoro::Task<QString> step = _runStep<QString>(clock, report, label, std::move(act));
            const QString id = co_await std::move(step);
            (ch.voice ? voiceIds : textIds).append(id);
        }
        // The default channel goes only after the template's channels exist, so the space is not
        // left without a channel in between. Without a first channel id the step is skipped.
        if (created.firstChannelId) {
            const QString defaultChannel = *created.firstChannelId;
            std::function<QCoro::Task<HttpResponse>()> act = [client, defaultChannel]() -> QCoro::Task<HttpResponse> {
                co_return co_await client->deleteChannel(defaultChannel);
            };
            QCoro::Task<HttpResponse> step =
                _runStep<HttpResponse>(clock, report, QStringLiteral("正在清理默认频道…"), std::move(act));
            co_await std::move(step);
        }
        // Both category ids are made here from the current time in milliseconds, written in base
        // 36: 1700000000000 gives "loyw3v28". The "t" and "v" endings keep the two apart, as they
        // share the stamp.
        const QString stamp = QString::number(clock.now().toMSecsSinceEpoch(), 36);
        QList<StoatCategory> categories;
        if (!textIds.isEmpty())
            categories.append(StoatCategory(stamp + QLatin1Char('t'), QStringLiteral("文字频道"), textIds));
        if (!voiceIds.isEmpty())
            categories.append(StoatCategory(stamp + QLatin1Char('v'), QStringLiteral("语音频道"), voiceIds));
        // A kind without channels gets no category, and with no categories at all the call is left
        // out.
        if (!categories.isEmpty()) {
            std::function<QCoro::Task<HttpResponse>()> act = [client, serverId, categories]() -> QCoro::Task<HttpResponse> {
                co_return co_await client->editServerCategories(serverId, categories);
            };
            QCoro::Task<HttpResponse> step =
                _runStep<HttpResponse>(clock, report, QStringLiteral("正在设置频道分组…"), std::move(act));
            co_await std::move(step);
        }
        // Each role takes two steps, because createRole accepts only a name and the colour needs
        // the id it returns. The first template thus needs 1 space, 6 channels, 1 default channel,
        // 1 category call and 6 role calls: 15 steps with 1.6 s of pause after each, or 24 s of
        // pauses.
        for (const TplRole &role : tpl.roles) {
            const QString roleName = role.name;
            const QString colour = role.colour;
            std::function<QCoro::Task<StoatRole>()> make = [client, serverId, roleName]() -> QCoro::Task<StoatRole> {
                co_return co_await client->createRole(serverId, roleName);
            };
            QCoro::Task<StoatRole> makeStep = _runStep<StoatRole>(
                clock, report, QStringLiteral("正在创建角色「%1」…").arg(roleName), std::move(make));
            const StoatRole made = co_await std::move(makeStep);
            const QString roleId = made.id();
            std::function<QCoro::Task<StoatRole>()> paint = [client, serverId, roleId, colour]() -> QCoro::Task<StoatRole> {
                co_return co_await client->editRole(serverId, roleId, std::nullopt, colour);
            };
            QCoro::Task<StoatRole> paintStep = _runStep<StoatRole>(
                clock, report, QStringLiteral("正在设置角色「%1」颜色…").arg(roleName), std::move(paint));
            co_await std::move(paintStep);
        }
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch handler. The reload below
        // has to run after a failure too, so that a partly built space shows up in the session.
        failure = std::current_exception();
    }
    QCoro::Task<> refresh = c.get(authProvider).refreshReady();
    co_await std::move(refresh);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

// Falls back to single steps only for ApiNotOpenException. Any other error goes on to the name
// sheet, which reports the failure, so an attempt that broke off midway is not repeated on top of
// itself.
QCoro::Task<> createSpaceFromTemplate(ProviderContainer &c, SpaceTemplate tpl, QString name, StepReport report)
{
    // This share keeps the client alive across all the awaits below, and the fallback uses the
    // same client.
    std::shared_ptr<StoatClient> client = c.get(stoatClientProvider).peek();
    report(QStringLiteral("正在创建空间…"));
    // The request carries the name and kind of each channel and the name and colour of each role;
    // descriptions and icons are not sent.
    QList<TemplateChannel> channels;
    for (const TplChannel &ch : tpl.channels)
        channels.append(TemplateChannel{ch.name, ch.voice});
    QList<TemplateRole> roles;
    for (const TplRole &r : tpl.roles)
        roles.append(TemplateRole{r.name, r.colour});
    bool notOpen = false;
    try {
        QCoro::Task<QString> setup = client->setupServerFromTemplate(name, channels, roles);
        co_await std::move(setup);
    } catch (const ApiNotOpenException &) {
        // Only a flag is set here, since the fallback has to be awaited and a catch handler cannot
        // do that.
        notOpen = true;
    }
    if (notOpen) {
        QCoro::Task<> steps = buildStepByStep(c, client, std::move(tpl), std::move(name), std::move(report));
        co_await std::move(steps);
    } else {
        // Needed on this branch alone, as buildStepByStep reloads the snapshot itself.
        QCoro::Task<> refresh = c.get(authProvider).refreshReady();
        co_await std::move(refresh);
    }
}

// ---- the page ----------------------------------------------------------------

namespace {

// A filled circle with an icon in its middle, used beside each role in the preview.
class IconBadge : public QWidget {
public:
    IconBadge(Icon icon, QColor fg, QColor bg, int side, QWidget *parent = nullptr)
        : QWidget(parent), icon_(icon), fg_(fg), bg_(bg)
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(bg_);
        p.drawEllipse(rect());
        // The icon keeps 22 percent free on each side: a badge of 36 pixels has an inset of 7.92
        // and leaves about 20 for the icon.
        const double inset = width() * 0.22;
        paintIcon(p, icon_, QRectF(rect()).adjusted(inset, inset, -inset, -inset), fg_);
    }

private:
    Icon icon_;
    QColor fg_, bg_;
};

QLabel *iconLabel(Icon icon, const QColor &color, int size, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(iconPixmap(icon, color, size));
    l->setFixedSize(size, size);
    return l;
}

QFrame *divider(const Theme &theme, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(cssColor(theme.colors().outlineVariant)));
    return line;
}

} // namespace

// Builds the whole preview once from its own copy of the template. The create button sits in the
// outer layout, below the scroll area, and so stays in view however long the channel and role
// lists are.
TemplatePreviewPage::TemplatePreviewPage(ProviderContainer &container, SpaceTemplate tpl, QWidget *parent)
    : QWidget(parent), container_(container), tpl_(std::move(tpl))
{
    setObjectName(QStringLiteral("TemplatePreviewPage"));
    Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AppBar(theme, this, tpl_.title, QStringLiteral("templateTitle")));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 12, 20, 20);
    col->setSpacing(10);

    auto *emoji = plainLabel(tpl_.emoji, body);
    emoji->setObjectName(QStringLiteral("templateEmoji"));
    emoji->setFont(theme.font(40));
    emoji->setAlignment(Qt::AlignCenter);
    emoji->setFixedSize(88, 88);
    emoji->setStyleSheet(QStringLiteral("background:%1;border-radius:20px;").arg(cssColor(cs.primary)));
    col->addWidget(emoji, 0, Qt::AlignHCenter);

    auto *desc = plainLabel(tpl_.description, body);
    desc->setObjectName(QStringLiteral("templateDescription"));
    desc->setWordWrap(true);
    desc->setAlignment(Qt::AlignCenter);
    desc->setFont(theme.font(14));
    col->addWidget(desc);

    // For the guild template this reads 4 text channels, 3 voice channels and 4 roles.
    auto *counts = plainLabel(QStringLiteral("• %1 个文字频道 · %2 个语音频道 · %3 个角色")
                                  .arg(tpl_.textChannelCount())
                                  .arg(tpl_.voiceChannelCount())
                                  .arg(tpl_.roles.size()),
                              body);
    counts->setObjectName(QStringLiteral("templateCounts"));
    counts->setAlignment(Qt::AlignCenter);
    counts->setFont(theme.font(12));
    setTextColor(counts, cs.onSurfaceVariant);
    col->addWidget(counts);
    col->addWidget(divider(theme, body));

    auto *channelsTitle = plainLabel(QStringLiteral("频道预览"), body);
    channelsTitle->setFont(theme.font(15, QFont::Bold));
    col->addWidget(channelsTitle);
    QList<TplChannel> texts, voices;
    // Splits the channels by kind and keeps their order within each kind, so a template may mix
    // both kinds freely.
    for (const TplChannel &ch : tpl_.channels)
        (ch.voice ? voices : texts).append(ch);
    col->addWidget(_channelGroup(QStringLiteral("文字频道"), texts, Icon::Hash));
    col->addWidget(_channelGroup(QStringLiteral("语音频道"), voices, Icon::Equalizer));
    col->addWidget(divider(theme, body));

    auto *rolesTitle = plainLabel(QStringLiteral("空间角色"), body);
    rolesTitle->setFont(theme.font(15, QFont::Bold));
    col->addWidget(rolesTitle);
    for (const TplRole &role : tpl_.roles) {
        auto *row = new QWidget(body);
        row->setObjectName(QStringLiteral("templateRole"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(12);
        // The badge takes the theme's primary colour; the role's own colour appears in the small
        // dot beside its name.
        h->addWidget(new IconBadge(role.icon, cs.primary, withAlpha(cs.primary, 0.15), 36, row));
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        auto *nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        auto *dot = new QLabel(row);
        dot->setFixedSize(10, 10);
        // A radius of half the 10 pixel side turns the square label into a round dot.
        dot->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(cssColor(_parseColor(role.colour))));
        nameRow->addWidget(dot);
        auto *name = plainLabel(role.name, row);
        name->setFont(theme.font(14, QFont::Bold));
        nameRow->addWidget(name);
        nameRow->addStretch(1);
        text->addLayout(nameRow);
        auto *rd = plainLabel(role.description, row);
        rd->setFont(theme.font(12));
        setTextColor(rd, cs.onSurfaceVariant);
        text->addWidget(rd);
        h->addLayout(text, 1);
        col->addWidget(row);
    }
    col->addStretch(1);
    // The body gets its layout and content before it is handed over, as QScrollArea expects; from
    // here on the scroll area owns it.
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto *create = new QPushButton(QStringLiteral("立即创建"), this);
    create->setObjectName(QStringLiteral("templateCreateButton"));
    create->setMinimumHeight(46);
    create->setFont(theme.font(15, QFont::DemiBold));
    create->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;}")
                              .arg(cssColor(cs.primary), cssColor(cs.onPrimary)));
    connect(create, &QPushButton::clicked, this, &TemplatePreviewPage::_createFromTemplate);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 8, 20, 16);
    bottom->addWidget(create);
    outer->addLayout(bottom);
}

// Returns a heading with one row per channel below it. An empty list still gives the heading, so
// both kinds are shown for every template.
QWidget *TemplatePreviewPage::_channelGroup(const QString &title, const QList<TplChannel> &channels, Icon icon)
{
    Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    // The page is the parent only for the moment: adding the group to the body's layout moves it
    // under the scrolled body.
    auto *group = new QWidget(this);
    group->setObjectName(QStringLiteral("channelGroup"));
    auto *col = new QVBoxLayout(group);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->addWidget(iconLabel(Icon::ChevronDown, cs.onSurfaceVariant, 14, group));
    auto *t = plainLabel(title, group);
    t->setFont(theme.font(12, QFont::DemiBold));
    setTextColor(t, cs.onSurfaceVariant);
    head->addWidget(t);
    head->addStretch(1);
    col->addLayout(head);
    for (const TplChannel &ch : channels) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(12, 2, 0, 2);
        row->addWidget(iconLabel(icon, cs.onSurfaceVariant, 16, group));
        auto *name = plainLabel(ch.name, group);
        name->setObjectName(QStringLiteral("templateChannel"));
        name->setFont(theme.font(14));
        row->addWidget(name);
        row->addStretch(1);
        col->addLayout(row);
    }
    return group;
}

void TemplatePreviewPage::_createFromTemplate()
{
    ProviderContainer &c = container_;
    // Copied out of the page, because the creation can go on after the page has been destroyed.
    SpaceTemplate tpl = tpl_;
    QPointer<TemplatePreviewPage> self(this);
    NameSheetOptions options;
    options.title = QStringLiteral("创建空间");
    options.note = templateSheetNote(tpl);
    options.initialName = _defaultName(c, tpl.nameSuffix);
    // Runs after a success even if the sheet or this page was closed meanwhile, hence the guarded
    // pointer. It goes back to the root, past the preview and whatever lies below it.
    options.onDone = [self] {
        if (self)
            if (Navigator *nav = Navigator::of(self))
                nav->popToRoot();
    };
    // The container is captured by reference and has to outlive the creation. NameSheet::run holds
    // a copy of this function in its frame, so the captures stay valid while the task is
    // suspended.
    CreateAction action = [&c, tpl](QString name, StepReport report) -> QCoro::Task<> {
        // The template is passed as a copy and stays whole in the capture, since the sheet can run
        // the action again after a failed attempt.
        QCoro::Task<> create = createSpaceFromTemplate(c, tpl, std::move(name), std::move(report));
        co_await std::move(create);
    };
    // Detached because a click handler cannot await; this task ends when the sheet closes, while a
    // running creation has its own task.
    detach(_showNameSheet(this, c, std::move(action), std::move(options)), QStringLiteral("[template sheet]"));
}

} // namespace zuno

#include "moc_space_templates.cpp"

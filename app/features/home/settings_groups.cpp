// The notification, appearance, application and legal groups of the profile
// tab, the version footer, and their sheets and dialogs.
#include "features/home/settings_groups.h"

#include "config/build_texts.h"
#include "config/instance_config.h"
#include "core/api/api_not_open_exception.h"
#include "core/api/http_error.h"
#include "core/async/task_util.h"
#include "core/compliance/disclosure_pages.h"
#include "core/platform/desktop_plugins.h"
#include "core/platform/url_launcher_plugin.h"
#include "core/sharing/zuno_share.h"
#include "core/sharing/zuno_share_data.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/ui_kit.h"
#include "features/home/cached_label.h"
#include "features/home/choice_sheet.h"
#include "features/home/profile_tab.h"
#include "features/home/settings_dialog.h"
#include "state/auth_controller.h"
#include "state/font_scale_controller.h"
#include "state/notification_settings.h"
#include "state/session_providers.h"
#include "state/theme_mode_controller.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace zuno {

// Start and end are minutes since midnight: 22:00 is 22 * 60 = 1320 and 08:00 is 480. An end below
// the start means that the period runs past midnight. _showDndSheet() turns a chosen row back into
// a preset by its position, so it follows whatever order stands here.
const QList<DndPreset> &dndPresets()
{
    static const QList<DndPreset> list = {
        {QStringLiteral("22:00 – 08:00"), 1320, 480},
        {QStringLiteral("23:00 – 07:00"), 1380, 420},
        {QStringLiteral("00:00 – 08:00"), 0, 480},
    };
    return list;
}

// The last text is the value shown on the settings tile; the two before it are the row's label and
// description in the sheet. _showThemeModeSheet() builds its rows in this order and uses the
// chosen index to look up the mode.
const QList<ThemeChoice> &themeChoices()
{
    static const QList<ThemeChoice> list = {
        {ThemeMode::Dark, Icon::DarkMode, QStringLiteral("暗夜"), QStringLiteral("黑黄配色，沉浸式深色"),
         QStringLiteral("暗夜（黑黄）")},
        {ThemeMode::Light, Icon::LightMode, QStringLiteral("白天"), QStringLiteral("白黄配色，明亮清爽"),
         QStringLiteral("白天（白黄）")},
        {ThemeMode::System, Icon::PhoneAndroid, QStringLiteral("跟随系统"), QStringLiteral("按手机系统设置自动切换"),
         QStringLiteral("跟随系统")},
    };
    return list;
}

// The scales are compared with == elsewhere. That works because the sheet stores these very
// numbers; a value that is only close to one of them matches no row.
const QList<FontScaleChoice> &fontScaleChoices()
{
    static const QList<FontScaleChoice> list = {
        {0.85, QStringLiteral("较小"), QStringLiteral("适合信息密度高的场景")},
        {1.0, QStringLiteral("标准"), QStringLiteral("默认字体大小")},
        {1.15, QStringLiteral("较大"), QStringLiteral("阅读更轻松")},
        {1.3, QStringLiteral("特大"), QStringLiteral("适合视力较弱用户")},
    };
    return list;
}

// Asks the plugin once and keeps the result in the container. A missing plugin or a failed query
// is kept too, as an empty text, so it is not asked again; callers must handle the empty case.
QString appVersionText(ProviderContainer &container)
{
    AppVersion &version = container.get(appVersionProvider);
    if (!version.value) {
        QString text;
        try {
            if (auto info = container.plugins().find<PackageInfoPlugin>())
                text = info->packageInfo().version;
        } catch (const std::exception &e) {
            qDebug() << "[settings] package info failed:" << e.what();
        }
        version.value = text;
    }
    return *version.value;
}

// Returns the chosen time, or none when the dialog is cancelled, dismissed or has no window to
// open in. The buttons are a QDialogButtonBox in the content, not the dialog's own row, so their
// signals are passed to answer() by hand.
QCoro::Task<std::optional<QTime>> showTimePicker(QWidget *context, QString helpText, QTime initial)
{
    SettingsDialog *dialog = openSettingsDialog(context, {helpText});
    if (!dialog)
        co_return std::nullopt;
    dialog->setObjectName(QStringLiteral("timePicker"));
    auto *edit = new QTimeEdit(initial);
    edit->setObjectName(QStringLiteral("timeEdit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    dialog->content()->addWidget(edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    buttons->setObjectName(QStringLiteral("timePickerButtons"));
    // "OK" is the default: drawn as such, and Enter in the field presses it.
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    // Qt's own translations are not installed: the stock labels would be English.
    ok->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // editingFinished also fires when the field loses the focus, for example on the way to the
    // cancel button. Only with the focus still in the field was it Enter, and only then is OK
    // pressed.
    QObject::connect(edit, &QAbstractSpinBox::editingFinished, ok, [edit, ok] {
        if (edit->hasFocus())
            ok->click();
    });
    dialog->content()->addWidget(buttons);
    // The time lives in shared storage because the dialog and its field may be gone when the
    // coroutine resumes. It is written before answer(), which ends the wait.
    auto time = std::make_shared<QTime>(initial);
    QPointer<SettingsDialog> guard(dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [guard, edit, time] {
        *time = edit->time();
        if (guard)
            guard->answer(1);
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [guard] {
        if (guard)
            guard->answer(std::nullopt);
    });
    // Opened here and not left to ask(), so that the field is visible when it receives the focus;
    // ask() then finds the dialog visible and does not open it again.
    dialog->open();
    edit->setFocus();
    const std::optional<int> answer = co_await dialog->ask();
    if (!answer)
        co_return std::nullopt;
    co_return *time;
}

// Turns a stored exception into text for the user by throwing it again and letting the first
// matching handler decide. `error` must not be null. A refused request gives "HTTP " and its
// status, one without a response the network text; anything unrecognised is logged where it has a
// message and falls through to the general text.
QString deleteAccountFailureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiNotOpenException &e) {
        return e.message();
    } catch (const HttpError &e) {
        qDebug() << "[settings] account deletion failed:" << e.message();
        if (!e.hasResponse())
            return QStringLiteral("网络连接失败");
        return QStringLiteral("HTTP ") + QString::number(e.status());
    } catch (const std::exception &e) {
        qDebug() << "[settings] account deletion failed:" << e.what();
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}

// ---- the groups ----------------------------------------------------------------------------

namespace {

// Wraps a coroutine of the tab as a tile action. The tab is held weakly, so an action that
// outlives it does nothing, and the started task is detached because a tap has nobody to await it.
template<class Fn>
std::function<void()> tap(ProfileTab *tab, Fn fn)
{
    QPointer<ProfileTab> self(tab);
    return [self, fn] {
        if (self)
            detach(fn(self.data()), QStringLiteral("[settings]"));
    };
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

// Both ends must be set, otherwise the period counts as off. 1320 and 480 become "22:00 – 08:00":
// 1320 / 60 is 22 with remainder 0, and 480 / 60 is 8, padded to "08".
QString ProfileTab::_dndLabel(const NotificationSettings &settings)
{
    if (!settings.dndStart || !settings.dndEnd)
        return QStringLiteral("关闭");
    auto hm = [](int minutes) { return twoDigits(minutes / 60) + QLatin1Char(':') + twoDigits(minutes % 60); };
    return hm(*settings.dndStart) + QStringLiteral(" – ") + hm(*settings.dndEnd);
}

// A scale outside the list is shown as a rounded percentage, so 1.2 reads "120%".
QString ProfileTab::_fontScaleLabel(double scale)
{
    for (const FontScaleChoice &c : fontScaleChoices())
        if (c.scale == scale)
            return c.label;
    return QString::number(std::lround(scale * 100)) + QLatin1Char('%');
}

// The values are a snapshot of the settings at this moment; the tiles do not follow later changes,
// the group has to be built again for that.
QWidget *ProfileTab::_buildNotificationGroup()
{
    const NotificationSettings &s = container_.get(notificationSettingsProvider).state();
    QList<QWidget *> tiles;
    tiles << new SettingsTile(theme_, Icon::DoNotDisturb, QStringLiteral("免打扰时段"), _dndLabel(s),
                              tap(this, [](ProfileTab *t) { return t->_showDndSheet(); }));
    tiles << new SettingsTile(theme_, Icon::Speaker, QStringLiteral("通知声音"),
                              s.soundEnabled ? QStringLiteral("开启") : QStringLiteral("关闭"),
                              tap(this, [](ProfileTab *t) { return t->_showNotificationSoundSheet(); }));
    return new SettingsGroup(theme_, QStringLiteral("通知"), tiles);
}

QWidget *ProfileTab::_buildAppearanceGroup()
{
    const ThemeMode mode = container_.get(themeModeProvider).state();
    // Stays empty if the current mode has no entry in the list.
    QString modeValue;
    for (const ThemeChoice &c : themeChoices())
        if (c.mode == mode)
            modeValue = c.tileValue;
    QList<QWidget *> tiles;
    tiles << new SettingsTile(theme_, Icon::Palette, QStringLiteral("主题模式"), modeValue,
                              tap(this, [](ProfileTab *t) { return t->_showThemeModeSheet(); }));
    tiles << new SettingsTile(theme_, Icon::TextSize, QStringLiteral("字体大小"),
                              _fontScaleLabel(container_.get(fontScaleProvider).state()),
                              tap(this, [](ProfileTab *t) { return t->_showFontScaleSheet(); }));
    return new SettingsGroup(theme_, QStringLiteral("外观"), tiles);
}

QWidget *ProfileTab::_buildAppGroup(const InstanceConfig &config)
{
    QList<QWidget *> tiles;
    QPointer<ProfileTab> self(this);
    // The config is captured by value: the reference is only good for this call, while the tile
    // can be tapped much later.
    tiles << new SettingsTile(theme_, Icon::Share, QStringLiteral("分享 ZUNO云栖"), std::nullopt, [self, config] {
        if (self)
            detach(ZunoShare::show(self, ZunoShareData::application(config)), QStringLiteral("[share]"));
    });
    // An empty action makes this a plain row that only shows the host; the version row below does
    // the same.
    tiles << new SettingsTile(theme_, Icon::Server, QStringLiteral("当前实例"), config.host(), {});
    const QString version = appVersionText(container_);
    tiles << new SettingsTile(theme_, Icon::Info, QStringLiteral("版本"),
                              version.isEmpty() ? std::nullopt : std::optional<QString>(version), {});
    const QString mail = buildTexts().feedbackEmail;
    // The subject goes in through setQuery(), which leaves the encoding of its non-ASCII
    // characters to QUrl.
    QUrl feedback(QStringLiteral("mailto:") + mail);
    feedback.setQuery(QStringLiteral("subject=ZUNO云栖意见反馈"));
    tiles << new SettingsTile(theme_, Icon::Feedback, QStringLiteral("意见反馈"), mail,
                              tap(this, [feedback](ProfileTab *t) { return t->_openLink(feedback); }));
    return new SettingsGroup(theme_, QStringLiteral("应用"), tiles);
}

QWidget *ProfileTab::_buildLegalGroup(const InstanceConfig &config)
{
    // The agreement and the privacy policy are opened from the connected instance's own host, so
    // they change with the config the group is built from.
    const QString base = QStringLiteral("https://") + config.host();
    QPointer<ProfileTab> self(this);
    // Counterpart of tap() for pages inside the app. It takes a factory, so the page is created
    // only when its tile is tapped and a navigator was found to receive it.
    auto push = [self](std::function<QWidget *(ProviderContainer &)> make) {
        return [self, make] {
            if (!self)
                return;
            if (auto *nav = Navigator::of(self))
                detach(nav->push(make(self->container_)), QStringLiteral("[settings]"));
        };
    };
    QList<QWidget *> tiles;
    const QUrl terms(base + QStringLiteral("/terms/"));
    const QUrl privacy(base + QStringLiteral("/privacy/"));
    tiles << new SettingsTile(theme_, Icon::Description, QStringLiteral("用户协议"), std::nullopt,
                              tap(this, [terms](ProfileTab *t) { return t->_openLink(terms); }));
    tiles << new SettingsTile(theme_, Icon::Shield, QStringLiteral("隐私政策"), std::nullopt,
                              tap(this, [privacy](ProfileTab *t) { return t->_openLink(privacy); }));
    tiles << new SettingsTile(theme_, Icon::PersonMinus, QStringLiteral("注销账号"), std::nullopt,
                              tap(this, [](ProfileTab *t) { return t->_showDeleteAccountDialog(); }));
    tiles << new SettingsTile(theme_, Icon::Checklist, QStringLiteral("个人信息清单"), std::nullopt,
                              push([](ProviderContainer &c) -> QWidget * { return new PersonalInfoListPage(c); }));
    tiles << new SettingsTile(theme_, Icon::Extension, QStringLiteral("第三方 SDK 清单"), std::nullopt,
                              push([](ProviderContainer &c) -> QWidget * { return new ThirdPartySdkListPage(c); }));
    tiles << new SettingsTile(theme_, Icon::Key, QStringLiteral("权限调用清单"), std::nullopt,
                              push([](ProviderContainer &c) -> QWidget * { return new PermissionListPage(c); }));
    return new SettingsGroup(theme_, QStringLiteral("法律"), tiles);
}

QWidget *ProfileTab::_buildVersionFooter()
{
    const ColorScheme &c = theme_.colors();
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("versionFooter"));
    auto *col = new QVBoxLayout(footer);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(4);
    // Without a known version the footer shows the bare name, with no dangling "v".
    const QString version = appVersionText(container_);
    auto *name = cachedLabel(version.isEmpty() ? QStringLiteral("ZUNO云栖") : QStringLiteral("ZUNO云栖 v") + version);
    name->setObjectName(QStringLiteral("footerVersion"));
    name->setAlignment(Qt::AlignCenter);
    name->setFont(theme_.font(12));
    setTextColor(name, c.onSurfaceVariant);
    col->addWidget(name);
    const BuildTexts texts = buildTexts();
    // Either text may be empty in a build; its line is then left out and takes no space.
    for (const QString &line : {texts.copyrightLine, texts.filingNotice}) {
        if (line.isEmpty())
            continue;
        auto *l = cachedLabel(line);
        l->setObjectName(QStringLiteral("footerLine"));
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        l->setFont(theme_.font(10.5));
        setTextColor(l, withAlpha(c.onSurfaceVariant, 0.7));
        col->addWidget(l);
    }
    return footer;
}

// ---- the actions ---------------------------------------------------------------------------

QCoro::Task<> ProfileTab::_showDndSheet()
{
    QPointer<ProfileTab> self(this);
    NotificationSettingsController &settings = container_.get(notificationSettingsProvider);
    // A copy, so the rows are all worked out from one state even if the settings change meanwhile.
    const NotificationSettings s = settings.state();
    const bool off = !s.dndStart || !s.dndEnd;
    QList<ChoiceRow> rows;
    rows << ChoiceRow{QStringLiteral("dnd_off"), QStringLiteral("关闭"), {}, {}, std::nullopt, off, false};
    for (int i = 0; i < dndPresets().size(); ++i) {
        const DndPreset &p = dndPresets().at(i);
        // The test of `off` comes first because the two values may be dereferenced only when both
        // are set.
        const bool on = !off && *s.dndStart == p.start && *s.dndEnd == p.end;
        rows << ChoiceRow{QStringLiteral("dnd_preset_%1").arg(i), p.label, {}, {}, std::nullopt, on, false};
    }
    rows << ChoiceRow{QStringLiteral("dnd_custom"), QStringLiteral("自定义…"), {}, {}, std::nullopt, false, false};
    const std::optional<int> chosen = co_await showChoiceSheet(
        this, theme_, QStringLiteral("免打扰时段"), QStringLiteral("时段内不弹出应用内通知横幅（支持跨夜）"), rows,
        kDndSheetHeight);
    // The tab may have been removed while the sheet was open, so it is checked after each wait
    // that is followed by more work. A dismissed sheet changes nothing.
    if (!chosen || !self)
        co_return;
    if (*chosen == 0) {
        co_await settings.setDnd(std::nullopt, std::nullopt);
        co_return;
    }
    // Row 0 is "off", the presets follow from row 1 and the custom row is last. With three
    // presets, choosing 2 takes the preset at index 1, 23:00 to 07:00, while 4 falls through to
    // the time pickers.
    if (*chosen <= dndPresets().size()) {
        const DndPreset &p = dndPresets().at(*chosen - 1);
        co_await settings.setDnd(p.start, p.end);
        co_return;
    }
    const std::optional<QTime> start = co_await showTimePicker(this, QStringLiteral("开始时间"), QTime(22, 0));
    if (!start || !self)
        co_return;
    // Nothing has been stored yet: cancelling this second picker also discards the start, so the
    // old period stays whole.
    const std::optional<QTime> end = co_await showTimePicker(this, QStringLiteral("结束时间"), QTime(8, 0));
    if (!end || !self)
        co_return;
    // Converted to minutes since midnight as in the presets: 22:30 becomes 22 * 60 + 30 = 1350.
    co_await settings.setDnd(start->hour() * 60 + start->minute(), end->hour() * 60 + end->minute());
}

QCoro::Task<> ProfileTab::_showNotificationSoundSheet()
{
    QPointer<ProfileTab> self(this);
    NotificationSettingsController &settings = container_.get(notificationSettingsProvider);
    const bool on = settings.state().soundEnabled;
    QList<ChoiceRow> rows;
    rows << ChoiceRow{QStringLiteral("sound_on"), QStringLiteral("开启"), {}, Icon::Speaker, std::nullopt, on, false};
    rows << ChoiceRow{QStringLiteral("sound_off"), QStringLiteral("关闭"), {}, Icon::SpeakerOff, std::nullopt, !on, false};
    const std::optional<int> chosen = co_await showChoiceSheet(this, theme_, QStringLiteral("通知声音"), {}, rows);
    if (!chosen || !self)
        co_return;
    // Row 0 is "on", so the order of the two rows above and this comparison belong together.
    co_await settings.setSoundEnabled(*chosen == 0);
}

QCoro::Task<> ProfileTab::_showThemeModeSheet()
{
    QPointer<ProfileTab> self(this);
    ThemeModeController &modes = container_.get(themeModeProvider);
    const ThemeMode current = modes.state();
    QList<ChoiceRow> rows;
    for (const ThemeChoice &c : themeChoices()) {
        const bool on = c.mode == current;
        rows << ChoiceRow{QStringLiteral("theme_") + ThemeModeController::text(c.mode), c.label, c.description, c.icon,
                          std::nullopt, on, on};
    }
    const std::optional<int> chosen = co_await showChoiceSheet(this, theme_, QStringLiteral("主题模式"), {}, rows);
    // The index is checked against the list before it is used, as at() requires a valid one.
    if (!chosen || !self || *chosen < 0 || *chosen >= themeChoices().size())
        co_return;
    co_await modes.setMode(themeChoices().at(*chosen).mode);
}

QCoro::Task<> ProfileTab::_showFontScaleSheet()
{
    QPointer<ProfileTab> self(this);
    FontScaleController &scales = container_.get(fontScaleProvider);
    const double current = scales.state();
    QList<ChoiceRow> rows;
    for (const FontScaleChoice &c : fontScaleChoices()) {
        const bool on = c.scale == current;
        // The scale's text form is part of the row's name, which keeps the names distinct.
        rows << ChoiceRow{QStringLiteral("font_") + FontScaleController::text(c.scale), c.label, c.description,
                          Icon::TextSize, std::nullopt, on, on};
    }
    const std::optional<int> chosen = co_await showChoiceSheet(this, theme_, QStringLiteral("字体大小"), {}, rows);
    if (!chosen || !self || *chosen < 0 || *chosen >= fontScaleChoices().size())
        co_return;
    co_await scales.setScale(fontScaleChoices().at(*chosen).scale);
}

QCoro::Task<> ProfileTab::_openLink(QUrl url)
{
    QPointer<ProfileTab> self(this);
    bool opened = false;
    try {
        // Failure is reported by an exception; reaching the next line counts as opened. The tab
        // may be gone by then, so the message is shown only if it still exists.
        co_await launchExternalUrl(container_.plugins(), url);
        opened = true;
    } catch (const std::exception &e) {
        qDebug() << "[settings] cannot open" << url << e.what();
    }
    if (!opened && self)
        _snack(QStringLiteral("无法打开链接"));
}

QCoro::Task<> ProfileTab::_showDeleteAccountDialog()
{
    QPointer<ProfileTab> self(this);
    // The `false` turns off closing by a tap beside the box. Escape keeps its default and still
    // closes the dialog, answering none.
    SettingsDialog *confirm = openSettingsDialog(this, {QStringLiteral("注销账号"), false});
    if (!confirm)
        co_return;
    confirm->setObjectName(QStringLiteral("deleteAccountDialog"));
    confirm->addText(QStringLiteral("注销后将永久删除您的账号、聊天记录、创建的群组、实名认证信息等全部个人数据，此操作不可撤销。"
                                    "\n\n确定继续吗？"));
    confirm->addButton(QStringLiteral("取消"), 0, QStringLiteral("deleteAccountCancel"));
    confirm->addButton(QStringLiteral("确认注销"), 1, QStringLiteral("deleteAccountConfirm"), true, true);
    const std::optional<int> answer = co_await confirm->ask();
    // Only the confirm button answers 1. Cancel answers 0 and Escape none, and both end here
    // before anything is sent.
    if (answer != 1 || !self)
        co_return;

    // The spinner belongs to the window, not to the tab: a change of layout
    // while the deletion runs removes the tab, and the spinner must still close.
    QPointer<SettingsDialog> spinner = openSettingsDialog(this, {QString(), false, false, 120, 120});
    if (spinner) {
        spinner->setObjectName(QStringLiteral("deleteAccountSpinner"));
        spinner->content()->addWidget(new ProgressSpinner(32), 0, Qt::AlignCenter);
        spinner->open();
        // The box is sized again now that the spinner is part of its content.
        spinner->relayout();
    }
    std::exception_ptr error;
    try {
        // A missing client takes the same path as a failed request. Its text only reaches the log;
        // the user sees the general failure text.
        if (!container_.get(stoatClientProvider).get())
            throw std::runtime_error("no service client");
        co_await container_.get(authProvider).deleteAccount();
    } catch (...) {
        // The error is only stored here, because the spinner has to close after success and
        // failure alike, and before the message appears.
        error = std::current_exception();
    }
    if (spinner)
        spinner->answer(std::nullopt);
    // An unrecognised error reads "注销失败：未知错误，请稍后重试". The null test also meets the precondition of
    // deleteAccountFailureText(); after a success nothing is shown from here.
    if (error && self)
        _snack(QStringLiteral("注销失败：") + deleteAccountFailureText(error) + QStringLiteral("，请稍后重试"));
}

} // namespace zuno

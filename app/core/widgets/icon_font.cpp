/*
 * Maps each icon to a code point of the Material Icons font and paints it, or a short text when
 * the font can't be found. Painting starts in paintIcon, which looks up the table row and asks
 * iconFontLoaded; the first such call made with a GUI application searches for the font, and the
 * outcome is kept in loadState for the rest of the run. iconPixmap wraps paintIcon for an
 * off-screen picture, and makeIcon builds a QIcon from two of those. The table must follow the
 * order of the Icon enum, because lookups index it directly.
 */
#include "core/widgets/icon_font.h"

#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>
#include <QStandardPaths>

#include <array>
#include <cmath>

namespace zuno {

namespace {

// The family name the font reports, used both to confirm that a loaded file is the right one and
// to request the font in iconFont.
constexpr auto kFamily = "Material Icons";

// Code points from the font package's list of names (scss/_variables.scss).
constexpr std::array kGlyphs{
    IconGlyph{Icon::Person, "person", 0xe7fd, "人"},
    IconGlyph{Icon::People, "people", 0xe7fb, "众"},
    IconGlyph{Icon::PeopleOutline, "people_outline", 0xe7fc, "众"},
    IconGlyph{Icon::Group, "group", 0xe7ef, "众"},
    IconGlyph{Icon::PersonAdd, "person_add", 0xe7fe, "+"},
    IconGlyph{Icon::PersonMinus, "person_remove", 0xef66, "-"},
    IconGlyph{Icon::PersonGear, "manage_accounts", 0xf02e, "人"},
    IconGlyph{Icon::Badge, "badge", 0xea67, "ID"},
    IconGlyph{Icon::Fingerprint, "fingerprint", 0xe90d, "ID"},
    IconGlyph{Icon::ArrowBack, "arrow_back", 0xe5c4, "<"},
    IconGlyph{Icon::ArrowDown, "keyboard_arrow_down", 0xe313, "v"},
    IconGlyph{Icon::ArrowDownward, "arrow_downward", 0xe5db, "v"},
    IconGlyph{Icon::ChevronRight, "chevron_right", 0xe5cc, ">"},
    IconGlyph{Icon::ChevronDown, "expand_more", 0xe5cf, "v"},
    IconGlyph{Icon::ChevronUp, "expand_less", 0xe5ce, "^"},
    IconGlyph{Icon::Close, "close", 0xe5cd, "x"},
    IconGlyph{Icon::MoreVert, "more_vert", 0xe5d4, ":"},
    IconGlyph{Icon::MoreHoriz, "more_horiz", 0xe5d3, "..."},
    IconGlyph{Icon::Search, "search", 0xe8b6, "?"},
    IconGlyph{Icon::Refresh, "refresh", 0xe5d5, "@"},
    IconGlyph{Icon::Gear, "settings", 0xe8b8, "*"},
    IconGlyph{Icon::Apps, "apps", 0xe5c3, "#"},
    IconGlyph{Icon::ChatBubble, "chat_bubble", 0xe0ca, "..."},
    IconGlyph{Icon::ChatBubbleOutline, "chat_bubble_outline", 0xe0cb, "..."},
    IconGlyph{Icon::Forum, "forum", 0xe0bf, "..."},
    IconGlyph{Icon::Message, "message", 0xe0c9, "..."},
    IconGlyph{Icon::Hash, "tag", 0xe9ef, "#"},
    IconGlyph{Icon::Smile, "sentiment_satisfied_alt", 0xe0ed, ":)"},
    IconGlyph{Icon::Send, "send", 0xe163, ">"},
    IconGlyph{Icon::Reply, "reply", 0xe15e, "<"},
    IconGlyph{Icon::ThumbUp, "thumb_up_off_alt", 0xe9f3, "+1"},
    IconGlyph{Icon::Forward, "forward", 0xe154, ">"},
    IconGlyph{Icon::Pencil, "edit", 0xe3c9, "/"},
    IconGlyph{Icon::Notes, "notes", 0xe26c, "="},
    IconGlyph{Icon::Copy, "content_copy", 0xe14d, "="},
    IconGlyph{Icon::Link, "link", 0xe157, "@"},
    IconGlyph{Icon::LinkOff, "link_off", 0xe16f, "/@"},
    IconGlyph{Icon::Share, "share", 0xe80d, "^"},
    IconGlyph{Icon::Download, "download", 0xf090, "v"},
    IconGlyph{Icon::Upload, "upload", 0xf09b, "^"},
    IconGlyph{Icon::Bin, "delete", 0xe872, "x"},
    IconGlyph{Icon::Pin, "push_pin", 0xf10d, "!"},
    IconGlyph{Icon::File, "insert_drive_file", 0xe24d, "F"},
    IconGlyph{Icon::Picture, "image", 0xe3f4, "P"},
    IconGlyph{Icon::BrokenPicture, "broken_image", 0xe3ad, "P"},
    IconGlyph{Icon::Video, "videocam", 0xe04b, "V"},
    IconGlyph{Icon::Flag, "flag", 0xe153, "!"},
    IconGlyph{Icon::Block, "block", 0xe14b, "0"},
    IconGlyph{Icon::Plus, "add", 0xe145, "+"},
    IconGlyph{Icon::Check, "check", 0xe5ca, "v"},
    IconGlyph{Icon::DoubleCheck, "done_all", 0xe877, "vv"},
    IconGlyph{Icon::CheckCircleFilled, "check_circle", 0xe86c, "v"},
    IconGlyph{Icon::CancelCircle, "cancel", 0xe5c9, "x"},
    IconGlyph{Icon::CancelOutline, "highlight_off", 0xe888, "x"},
    IconGlyph{Icon::Error, "error", 0xe000, "!"},
    IconGlyph{Icon::Info, "info", 0xe88e, "i"},
    IconGlyph{Icon::Timer, "timer", 0xe425, "T"},
    IconGlyph{Icon::History, "history", 0xe889, "H"},
    IconGlyph{Icon::Filter, "filter_list", 0xe152, "="},
    IconGlyph{Icon::Sort, "sort", 0xe164, "="},
    IconGlyph{Icon::Bell, "notifications", 0xe7f4, "B"},
    IconGlyph{Icon::BellOff, "notifications_off", 0xe7f6, "b"},
    IconGlyph{Icon::Star, "star_border", 0xe83a, "*"},
    IconGlyph{Icon::StarFilled, "star", 0xe838, "*"},
    IconGlyph{Icon::Mic, "mic", 0xe029, "M"},
    IconGlyph{Icon::MicOff, "mic_off", 0xe02b, "m"},
    IconGlyph{Icon::Speaker, "volume_up", 0xe050, "S"},
    IconGlyph{Icon::SpeakerOff, "volume_off", 0xe04f, "s"},
    IconGlyph{Icon::Hand, "back_hand", 0xe764, "H"},
    IconGlyph{Icon::HandFilled, "pan_tool", 0xe925, "H"},
    IconGlyph{Icon::CallEnd, "call_end", 0xe0b1, "x"},
    IconGlyph{Icon::Play, "play_arrow", 0xe037, ">"},
    IconGlyph{Icon::Pause, "pause", 0xe034, "||"},
    IconGlyph{Icon::Stop, "stop", 0xe047, "#"},
    IconGlyph{Icon::Headset, "headset", 0xe310, "S"},
    IconGlyph{Icon::Equalizer, "equalizer", 0xe01d, "|||"},
    IconGlyph{Icon::Shield, "shield", 0xe9e0, "S"},
    IconGlyph{Icon::ShieldCross, "remove_moderator", 0xe9d4, "S"},
    IconGlyph{Icon::Webhook, "webhook", 0xeb92, "W"},
    IconGlyph{Icon::Medal, "military_tech", 0xea3f, "M"},
    IconGlyph{Icon::Campaign, "campaign", 0xef49, "!"},
    IconGlyph{Icon::Verified, "verified", 0xef76, "v"},
    IconGlyph{Icon::Public, "public", 0xe80b, "P"},
    IconGlyph{Icon::NewFolder, "create_new_folder", 0xe2cc, "+"},
    IconGlyph{Icon::Wallpaper, "wallpaper", 0xe1bc, "P"},
    IconGlyph{Icon::Brush, "brush", 0xe3ae, "/"},
    IconGlyph{Icon::Heart, "favorite", 0xe87d, "<3"},
    IconGlyph{Icon::Server, "dns", 0xe875, "="},
    IconGlyph{Icon::Lock, "lock", 0xe897, "L"},
    IconGlyph{Icon::OpenLock, "lock_open", 0xe898, "L"},
    IconGlyph{Icon::AdminPanel, "admin_panel_settings", 0xef3d, "A"},
    IconGlyph{Icon::VerifiedUser, "verified_user", 0xe8e8, "v"},
    IconGlyph{Icon::CreditCard, "credit_card", 0xe870, "ID"},
    IconGlyph{Icon::Phone, "phone", 0xe0cd, "T"},
    IconGlyph{Icon::Mail, "mail", 0xe158, "@"},
    IconGlyph{Icon::Palette, "palette", 0xe40a, "P"},
    IconGlyph{Icon::DarkMode, "dark_mode", 0xe51c, "D"},
    IconGlyph{Icon::LightMode, "light_mode", 0xe518, "L"},
    IconGlyph{Icon::TextSize, "format_size", 0xe245, "A"},
    IconGlyph{Icon::Description, "description", 0xe873, "D"},
    IconGlyph{Icon::Extension, "extension", 0xe87b, "E"},
    IconGlyph{Icon::Language, "language", 0xe894, "W"},
    IconGlyph{Icon::Power, "power_settings_new", 0xe8ac, "O"},
    IconGlyph{Icon::Leave, "logout", 0xe9ba, ">"},
    IconGlyph{Icon::QrCode, "qr_code", 0xef6b, "#"},
    IconGlyph{Icon::QrScanner, "qr_code_scanner", 0xf206, "#"},
    IconGlyph{Icon::LocationPin, "location_on", 0xe0c8, "o"},
    IconGlyph{Icon::Update, "update", 0xe923, "@"},
    IconGlyph{Icon::DoNotDisturb, "do_not_disturb_on", 0xe644, "-"},
    IconGlyph{Icon::PhoneAndroid, "phone_android", 0xe324, "[]"},
    IconGlyph{Icon::Feedback, "feedback", 0xe87f, "!"},
    IconGlyph{Icon::Checklist, "checklist", 0xe6b1, "v"},
    IconGlyph{Icon::Key, "key", 0xe73c, "K"},
    IconGlyph{Icon::Circle, "circle", 0xef4a, "o"},
    IconGlyph{Icon::Mood, "mood", 0xe7f2, ":)"},
    IconGlyph{Icon::WifiOff, "wifi_off", 0xe648, "x"},
    IconGlyph{Icon::Wallet, "account_balance_wallet", 0xe850, "W"},
    IconGlyph{Icon::CardPlus, "add_card", 0xeb86, "+"},
    IconGlyph{Icon::GiftCard, "card_giftcard", 0xe8f6, "G"},
    IconGlyph{Icon::ExternalMic, "mic_external_on", 0xef5a, "M"},
    IconGlyph{Icon::Bank, "account_balance", 0xe84f, "B"},
    IconGlyph{Icon::Undo, "undo", 0xe166, "<"},
    IconGlyph{Icon::Receipt, "receipt_long", 0xef6e, "R"},
    IconGlyph{Icon::Gem, "diamond", 0xead5, "<>"},
    IconGlyph{Icon::MusicNote, "music_note", 0xe405, "M"},
    IconGlyph{Icon::VideoOnDemand, "ondemand_video", 0xe63a, "V"},
    IconGlyph{Icon::Workspaces, "workspaces_outline", 0xea0f, "W"},
};

// Checks at compile time that row i belongs to the icon with value i. Swapping two rows, or
// leaving one out in the middle, stops the build instead of making iconGlyph return a neighbour's
// glyph.
constexpr bool inEnumOrder()
{
    for (std::size_t i = 0; i < kGlyphs.size(); ++i)
        if (kGlyphs[i].icon != Icon(i))
            return false;
    return true;
}
static_assert(inEnumOrder(), "one entry per icon, in the enum's order");
// The order check can't notice rows missing at the end, so the last one is pinned by name. An icon
// added to the enum after Workspaces needs both its row in the table and its name here.
static_assert(kGlyphs.back().icon == Icon::Workspaces, "the table ends with the enum's last icon");

// NotTried means that no search has run yet, which is different from Missing, where a search ran
// and found nothing.
enum class LoadState { NotTried, Loaded, Missing };
// Shared by the whole process. It leaves NotTried once, in loadIconFont, and the result is not
// reconsidered: a font installed while the program runs is picked up at the next start.
LoadState loadState = LoadState::NotTried;

// Where Debian's fonts-material-design-icons-iconfont puts the font.
QStringList fontFiles()
{
    QStringList out;
    const QString rel = QStringLiteral("material-design-icons-iconfont/MaterialIcons-Regular.ttf");
    // Candidates in the order they are tried: the system folder first, then each font folder Qt
    // reports, with the package's subfolder before a bare file. They may not exist or may repeat;
    // loadIconFont checks for existence and stops at the first that works.
    out << QStringLiteral("/usr/share/fonts/truetype/") + rel;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::FontsLocation))
        out << dir + QStringLiteral("/truetype/") + rel << dir + QStringLiteral("/MaterialIcons-Regular.ttf");
    return out;
}

} // namespace

std::span<const IconGlyph> iconGlyphs()
{
    // The table has static storage, so the span and the references from iconGlyph stay valid for
    // the whole run.
    return kGlyphs;
}

const IconGlyph &iconGlyph(Icon icon)
{
    // A plain index without a bounds check: the icon must be one of the enum's values that has a
    // row. The order check above is what makes the value usable as the index.
    return kGlyphs[std::size_t(icon)];
}

bool loadIconFont()
{
    // Once a search has run, its answer is returned at once, so painting many icons doesn't touch
    // the disk again and the warning below appears only once.
    if (loadState != LoadState::NotTried)
        return loadState == LoadState::Loaded;
    // The cast also fails for a null instance and for a plain QCoreApplication. The state stays
    // NotTried here, so an early call doesn't condemn later ones to the text fallback.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false; // no fonts before the application exists; try again later
    // Set before the search, so falling through to the end leaves the right state; only the two
    // successes below change it.
    loadState = LoadState::Missing;
    for (const QString &file : fontFiles()) {
        if (!QFile::exists(file))
            continue;
        const int id = QFontDatabase::addApplicationFont(file);
        // Qt returns -1 for a file it can't load. A file that loads but holds another family is
        // passed over too, and the next candidate is tried.
        if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(kFamily))) {
            loadState = LoadState::Loaded;
            return true;
        }
    }
    // Installed some other way (another folder the system knows).
    if (QFontDatabase::families().contains(QLatin1String(kFamily))) {
        loadState = LoadState::Loaded;
        return true;
    }
    qWarning().noquote() << "[icons] the Material Icons font is missing (Debian: fonts-material-design-icons-iconfont);"
                            " icons are drawn as plain text";
    return false;
}

bool iconFontLoaded()
{
    // Asking may do the work: the first call can run the whole search and register the font.
    return loadIconFont();
}

QFont iconFont(int pixelSize)
{
    // Only describes the font and doesn't load it. Without a loadIconFont call before, Qt may
    // settle on some other face for this family, which is why paintIcon asks iconFontLoaded first.
    QFont f(QString::fromLatin1(kFamily));
    // Qt rejects pixel sizes of zero or less, so a box that rounds to 0 gets a font of 1 pixel.
    f.setPixelSize(std::max(1, pixelSize));
    // Without merging, Qt doesn't borrow a glyph from another face for a private code point that
    // the icon font lacks.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferAntialias));
    // Hinting would pull outlines to the pixel grid and could distort small icons or shift them
    // off centre.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void paintIcon(QPainter &p, Icon icon, const QRectF &box, const QColor &color)
{
    const IconGlyph &g = iconGlyph(icon);
    const qreal side = std::min(box.width(), box.height());
    // The largest centred square, so a wide box doesn't stretch or displace the icon: a 40 x 24
    // box gives a side of 24 starting at x = 8.
    const QRectF square(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color);
    if (iconFontLoaded()) {
        // The glyphs fill the font's em square: one em is the icon's size.
        QFont f = iconFont(int(std::lround(side)));
        p.setFont(f);
        const char32_t cp = g.codePoint;
        // The code point is a single char32_t with no terminator, so the length 1 has to be
        // passed.
        p.drawText(square, Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    } else {
        QFont f = p.font();
        // Smaller than the square because some fallbacks have two or three characters, such as
        // "ID" or "|||": a side of 24 gives 14 pixels. The family comes from the painter's current
        // font.
        f.setPixelSize(std::max(1, int(side * 0.6)));
        f.setBold(true);
        p.setFont(f);
        // Decoded as UTF-8 because some fallbacks are Chinese characters.
        p.drawText(square, Qt::AlignCenter, QString::fromUtf8(g.fallback));
    }
    // Gives the caller back its own font, pen and render hints.
    p.restore();
}

QPixmap iconPixmap(Icon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    // Rounded up so that a fractional ratio doesn't lose part of a pixel: size 15 at ratio 1.5 is
    // 22.5 and becomes 23.
    const int px = int(std::ceil(size * devicePixelRatio));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        paintIcon(p, icon, QRectF(0, 0, px, px), color);
    }
    // Set only after painting. With the ratio already in place the painter would scale its
    // coordinates, and the box of px by px, given in device pixels, would reach beyond the pixmap.
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

QIcon makeIcon(Icon icon, const QColor &color, int size)
{
    QIcon out;
    // Two pictures of the same logical size: for size 24 they hold 24 and 48 pixels, and QIcon
    // chooses between them by the screen's pixel ratio. The colour is baked in, so a change of
    // colour needs a new icon.
    out.addPixmap(iconPixmap(icon, color, size, 1.0));
    out.addPixmap(iconPixmap(icon, color, size, 2.0));
    return out;
}

} // namespace zuno

// The client's interface icons: glyphs of the Material Icons font, drawn in a
// colour of the theme at a size in logical pixels. Without the font each icon
// falls back to a short plain text, so nothing goes blank.
#pragma once

#include "app_export.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <span>

class QPainter;

namespace zuno {

// Named for what they show; iconGlyphs() gives each one's name in the font.
enum class Icon {
    // people and accounts
    Person,
    People,
    PeopleOutline,
    Group,
    PersonAdd,
    PersonMinus,
    PersonGear,
    Badge, // an identity card
    Fingerprint,
    // navigation
    ArrowBack,
    ArrowDown,
    ArrowDownward,
    ChevronRight,
    ChevronDown,
    ChevronUp,
    Close,
    MoreVert,
    MoreHoriz,
    Search,
    Refresh,
    Gear,
    Apps,
    // conversation
    ChatBubble,
    ChatBubbleOutline,
    Forum,
    Message,
    Hash,
    Smile,
    Send,
    Reply,
    ThumbUp, // outlined
    Forward,
    Pencil,
    Notes,
    Copy,
    Link,
    LinkOff,
    Share,
    Download,
    Upload,
    Bin,
    Pin,
    File,
    Picture,
    BrokenPicture,
    Video,
    Flag,
    Block,
    Plus,
    Check,
    DoubleCheck,
    CheckCircleFilled,
    CancelCircle,
    CancelOutline, // a circled cross, not filled
    Error,
    Info,
    Timer,
    History,
    Filter,
    Sort,
    // notifications and favourites
    Bell,
    BellOff,
    Star,
    StarFilled,
    // voice
    Mic,
    MicOff,
    Speaker,
    SpeakerOff,
    Hand,
    HandFilled,
    CallEnd,
    Play,
    Pause,
    Stop,
    Headset,
    Equalizer,
    // space administration
    Shield,
    ShieldCross,
    Webhook,
    Medal,
    Campaign,
    Verified,
    Public,
    NewFolder,
    Wallpaper,
    Brush,
    Heart,
    Server,
    Lock,
    OpenLock,
    AdminPanel,
    VerifiedUser,
    CreditCard,
    Phone,
    Mail,
    // settings
    Palette,
    DarkMode,
    LightMode,
    TextSize,
    Description,
    Extension,
    Language,
    Power,
    Leave,
    QrCode,
    QrScanner,
    LocationPin,
    Update,
    DoNotDisturb,
    PhoneAndroid,
    Feedback,
    Checklist,
    Key,
    Circle,
    Mood,
    WifiOff,
    // wallet and sharing
    Wallet,
    CardPlus,
    GiftCard,
    ExternalMic,
    Bank,
    Undo,
    Receipt,
    Gem,
    MusicNote,
    VideoOnDemand,
    Workspaces,
};

struct IconGlyph {
    Icon icon;
    const char *name;     // the icon's name in the font
    char32_t codePoint;   // where the font keeps it
    const char *fallback; // drawn in the text font when the font is missing
};

// Every icon the client draws, in the enum's order.
ZUNO_APP_EXPORT std::span<const IconGlyph> iconGlyphs();
ZUNO_APP_EXPORT const IconGlyph &iconGlyph(Icon icon);

// Loads the font once, from the system's font folder; logs a warning when it is
// not there (the icons then draw their fallback texts). Safe to call again.
ZUNO_APP_EXPORT bool loadIconFont();
ZUNO_APP_EXPORT bool iconFontLoaded();
// The font at `pixelSize`, never merged with another family.
ZUNO_APP_EXPORT QFont iconFont(int pixelSize);

// Draws the icon centred in `box` (the box's smaller side is its size).
ZUNO_APP_EXPORT void paintIcon(QPainter &p, Icon icon, const QRectF &box, const QColor &color);
// The icon at `size` logical pixels, sharp at `devicePixelRatio`.
ZUNO_APP_EXPORT QPixmap iconPixmap(Icon icon, const QColor &color, int size, qreal devicePixelRatio = 2.0);
// The same for buttons and actions, sharp on ordinary and high-density screens.
ZUNO_APP_EXPORT QIcon makeIcon(Icon icon, const QColor &color, int size = 22);

} // namespace zuno

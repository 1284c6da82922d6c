/*
 * Turns the audit log's JSON into entries and the entries into the text and icon of a row.
 * readAuditPage checks each object, drops entries already shown and adds the names it finds to the
 * maps it was given. auditTitle then joins the actor, the sentence for the kind and the target,
 * while auditSubtitle joins the time read from the id and the reason. Labels, icons and sentences
 * come from fixed tables keyed by the action's type, and a type missing from them falls back to
 * its raw text or a general icon.
 */
#include "features/admin/audit_entry.h"

#include <QJsonArray>
#include <QTimeZone>

namespace zuno {

namespace {

// Both are UTF-8 literals, converted to QString only when a sentence is built.
struct KindSentence {
    const char *fixed;  // the whole sentence, or its start when it quotes something
    const char *closing; // after the quoted name; null when nothing is quoted
};

// The name may arrive as text, number or boolean and is written out in each case, so an unexpected
// type does not lose it.
QString quoteName(const QJsonObject &action)
{
    const QJsonValue v = action.value(QStringLiteral("name"));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {}; // no name: the quotes stay empty
}

// A number goes through qint64 to avoid an exponent: 1234567 stays "1234567", and a fraction is
// cut off. A missing count reads "0".
QString countText(const QJsonObject &action)
{
    const QJsonValue v = action.value(QStringLiteral("count"));
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    if (v.isString())
        return v.toString();
    return QStringLiteral("0");
}

} // namespace

// Built on the first call and kept, so the reference stays valid. The order is the one in which
// the type sheet lists its boxes. A new kind also needs a sentence in _describe, or its row shows
// the raw type.
const QList<AuditKind> &auditKinds()
{
    static const QList<AuditKind> kinds{
        {QStringLiteral("MessageDelete"), QStringLiteral("删除消息"), Icon::ChatBubble},
        {QStringLiteral("MessageBulkDelete"), QStringLiteral("批量删除消息"), Icon::ChatBubble},
        {QStringLiteral("MessagePin"), QStringLiteral("置顶消息"), Icon::ChatBubble},
        {QStringLiteral("MessageUnpin"), QStringLiteral("取消置顶"), Icon::ChatBubble},
        {QStringLiteral("MemberKick"), QStringLiteral("踢出成员"), Icon::PersonMinus},
        {QStringLiteral("MemberEdit"), QStringLiteral("修改成员"), Icon::PersonMinus},
        {QStringLiteral("BanCreate"), QStringLiteral("封禁成员"), Icon::ShieldCross},
        {QStringLiteral("BanDelete"), QStringLiteral("解除封禁"), Icon::ShieldCross},
        {QStringLiteral("RoleCreate"), QStringLiteral("创建角色"), Icon::Group},
        {QStringLiteral("RoleEdit"), QStringLiteral("修改角色"), Icon::Group},
        {QStringLiteral("RoleDelete"), QStringLiteral("删除角色"), Icon::Group},
        {QStringLiteral("RolesReorder"), QStringLiteral("角色排序"), Icon::Group},
        {QStringLiteral("ChannelCreate"), QStringLiteral("创建频道"), Icon::Hash},
        {QStringLiteral("ChannelEdit"), QStringLiteral("修改频道"), Icon::Hash},
        {QStringLiteral("ChannelDelete"), QStringLiteral("删除频道"), Icon::Hash},
        {QStringLiteral("ChannelRolePermissionsEdit"), QStringLiteral("频道权限变更"), Icon::Hash},
        {QStringLiteral("ServerEdit"), QStringLiteral("修改空间"), Icon::Gear},
        {QStringLiteral("InviteCreate"), QStringLiteral("创建邀请"), Icon::Link},
        {QStringLiteral("InviteDelete"), QStringLiteral("撤销邀请"), Icon::Link},
        {QStringLiteral("WebhookCreate"), QStringLiteral("创建 Webhook"), Icon::Webhook},
        {QStringLiteral("WebhookDelete"), QStringLiteral("删除 Webhook"), Icon::Webhook},
        {QStringLiteral("EmojiCreate"), QStringLiteral("上传表情"), Icon::Smile},
        {QStringLiteral("EmojiUpdate"), QStringLiteral("修改表情"), Icon::Smile},
        {QStringLiteral("EmojiDelete"), QStringLiteral("删除表情"), Icon::Smile},
    };
    return kinds;
}

QString _typeLabel(const QString &type)
{
    for (const AuditKind &k : auditKinds())
        if (k.type == type)
            return k.label;
    // A type not in the table is shown as it came.
    return type;
}

Icon _iconOf(const QString &type)
{
    for (const AuditKind &k : auditKinds())
        if (k.type == type)
            return k.icon;
    return Icon::History;
}

// Builds the middle part of the title. ChannelCreate with the name "general" gives 创建了频道「general」,
// while a kind with no closing quote uses its fixed text alone and ignores the name.
QString _describe(const AuditEntry &e)
{
    static const QHash<QString, KindSentence> sentences{
        {QStringLiteral("MessageDelete"), {"删除了一条消息", nullptr}},
        {QStringLiteral("MessagePin"), {"置顶了一条消息", nullptr}},
        {QStringLiteral("MessageUnpin"), {"取消置顶了一条消息", nullptr}},
        {QStringLiteral("MemberKick"), {"踢出了成员", nullptr}},
        {QStringLiteral("MemberEdit"), {"修改了成员资料", nullptr}},
        {QStringLiteral("BanCreate"), {"封禁了成员", nullptr}},
        {QStringLiteral("BanDelete"), {"解除了封禁", nullptr}},
        {QStringLiteral("RoleCreate"), {"创建了角色「", "」"}},
        {QStringLiteral("RoleEdit"), {"修改了角色", nullptr}},
        {QStringLiteral("RoleDelete"), {"删除了角色「", "」"}},
        {QStringLiteral("RolesReorder"), {"调整了角色排序", nullptr}},
        {QStringLiteral("ChannelCreate"), {"创建了频道「", "」"}},
        {QStringLiteral("ChannelEdit"), {"修改了频道设置", nullptr}},
        {QStringLiteral("ChannelDelete"), {"删除了频道「", "」"}},
        {QStringLiteral("ChannelRolePermissionsEdit"), {"修改了频道角色权限", nullptr}},
        {QStringLiteral("ServerEdit"), {"修改了空间设置", nullptr}},
        {QStringLiteral("InviteCreate"), {"创建了邀请", nullptr}},
        {QStringLiteral("InviteDelete"), {"撤销了邀请", nullptr}},
        {QStringLiteral("WebhookCreate"), {"创建了 Webhook「", "」"}},
        {QStringLiteral("WebhookDelete"), {"删除了 Webhook「", "」"}},
        {QStringLiteral("EmojiCreate"), {"上传了表情「", "」"}},
        {QStringLiteral("EmojiUpdate"), {"修改了表情", nullptr}},
        {QStringLiteral("EmojiDelete"), {"删除了表情「", "」"}},
    };
    // Handled before the table because the count stands in the middle of the sentence, which a
    // fixed start and end cannot express.
    if (e.type == QLatin1String("MessageBulkDelete"))
        return QStringLiteral("批量删除了 ") + countText(e.action) + QStringLiteral(" 条消息");
    const auto it = sentences.constFind(e.type);
    if (it == sentences.cend())
        return e.type;
    QString out = QString::fromUtf8(it->fixed);
    if (it->closing)
        out += quoteName(e.action) + QString::fromUtf8(it->closing);
    return out;
}

// The first source that has the id wins, even if the name it holds is empty.
QString _nameOf(const AuditNames &names, const QString &userId)
{
    if (const auto it = names.nicknames.constFind(userId); it != names.nicknames.cend())
        return *it;
    if (const auto it = names.users.constFind(userId); it != names.users.cend())
        return *it;
    // The function is unset in a default AuditNames, and calling an empty std::function throws.
    if (names.known)
        if (std::optional<QString> name = names.known(userId))
            return *name;
    return userId;
}

std::optional<QString> _targetOf(const AuditEntry &e)
{
    static const QSet<QString> memberKinds{QStringLiteral("MemberKick"), QStringLiteral("MemberEdit"),
                                           QStringLiteral("BanCreate"), QStringLiteral("BanDelete")};
    if (memberKinds.contains(e.type)) {
        const QJsonValue user = e.action.value(QStringLiteral("user"));
        if (user.isString())
            return user.toString();
    }
    // Also reached for the four member kinds when their action has no "user" text.
    return e.target;
}

// Reads the characters as base-32 digits, the most significant first, giving milliseconds since
// 1970. "0000000010" is 1 * 32 + 0 = 32 ms. Characters after the tenth are not looked at.
std::optional<QDateTime> _ulidTime(const QString &id)
{
    // A character's position is its digit value. I, L, O and U are not in the alphabet, so an id
    // with one of them among its first ten characters yields no time.
    static const QString alphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
    if (id.size() < 10)
        return std::nullopt;
    quint64 ms = 0;
    for (int i = 0; i < 10; ++i) {
        // Lower case letters count as their capitals.
        const qsizetype digit = alphabet.indexOf(id.at(i).toUpper());
        if (digit < 0)
            return std::nullopt;
        ms = ms * 32 + quint64(digit);
    }
    // Ten digits hold 50 bits; a value past what QDateTime keeps would be nonsense anyway.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
    if (!t.isValid())
        return std::nullopt;
    return t.toLocalTime();
}

QString _formatTime(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

// A kick by Ann of Bob reads "Ann 踢出了成员：Bob". The target goes through the same name lookup as the
// actor, so one that is not a known user appears as its id.
QString auditTitle(const AuditEntry &e, const AuditNames &names)
{
    QString out = _nameOf(names, e.user) + QLatin1Char(' ') + _describe(e);
    if (const auto target = _targetOf(e))
        out += QStringLiteral("：") + _nameOf(names, *target);
    return out;
}

// Either part may be missing, and the separator appears only between two. With neither, the result
// is empty and the row delegate centres the title alone.
QString auditSubtitle(const AuditEntry &e)
{
    QStringList parts;
    if (const auto t = _ulidTime(e.id))
        parts << _formatTime(*t);
    // Trimming only decides whether the reason is blank; the text is shown as written.
    if (e.reason && !e.reason->trimmed().isEmpty())
        parts << QStringLiteral("原因：") + *e.reason;
    return parts.join(QStringLiteral(" · "));
}

namespace {
// Keeps a missing or non-text value apart from an empty string, so each caller chooses its own
// fallback.
std::optional<QString> textOf(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}
} // namespace

// Missing or wrongly typed arrays read as empty, and a malformed element is skipped without losing
// the rest of the page.
AuditPage readAuditPage(const QJsonObject &answer, const QSet<QString> &shownIds, const AuditNames &names)
{
    AuditPage page;
    // Starting from the names already known lets them add up from page to page and carries the
    // `known` lookup along.
    page.names = names;
    for (const QJsonValue &v : answer.value(QStringLiteral("users")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject u = v.toObject();
        const auto id = textOf(u, QStringLiteral("_id"));
        if (!id)
            continue;
        const QString display = textOf(u, QStringLiteral("display_name")).value_or(QString()).trimmed();
        QString name = display;
        // A display name made only of spaces counts as none. The username comes next, then the id,
        // so the map never lacks a value for a listed user.
        if (name.isEmpty())
            name = textOf(u, QStringLiteral("username")).value_or(*id);
        page.names.users.insert(*id, name);
    }
    for (const QJsonValue &v : answer.value(QStringLiteral("members")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject m = v.toObject();
        const QJsonValue key = m.value(QStringLiteral("_id"));
        const auto nickname = textOf(m, QStringLiteral("nickname"));
        // A member's "_id" is an object with the user's id inside, and only members with a
        // nickname add anything.
        if (!key.isObject() || !nickname)
            continue;
        if (const auto user = textOf(key.toObject(), QStringLiteral("user")))
            page.names.nicknames.insert(*user, *nickname);
    }
    for (const QJsonValue &v : answer.value(QStringLiteral("audit_logs")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QJsonValue action = o.value(QStringLiteral("action"));
        if (!action.isObject())
            continue;
        AuditEntry e;
        e.id = textOf(o, QStringLiteral("_id")).value_or(QString());
        // Compared with the caller's ids only; repeats inside one answer are not looked for.
        if (shownIds.contains(e.id))
            continue;
        e.user = textOf(o, QStringLiteral("user")).value_or(QString());
        e.target = textOf(o, QStringLiteral("target"));
        e.reason = textOf(o, QStringLiteral("reason"));
        e.action = action.toObject();
        // Copied out of the action for the table lookups. An entry without a type is still kept,
        // with an empty one.
        e.type = textOf(e.action, QStringLiteral("type")).value_or(QString());
        page.fresh.append(std::move(e));
    }
    return page;
}

} // namespace zuno

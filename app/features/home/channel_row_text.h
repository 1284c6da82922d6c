// What the phone and desktop channel panels work out alike for a space: the
// header's count line and the one-time fetch of each text channel's last
// message (which the desktop's direct-message list shares). Each panel keeps its own look and its own preview line.
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"

#include <QList>
#include <QSet>
#include <QString>

namespace zuno {

class ProviderContainer;

// "N 人在线 · M 位成员": N the space's members (its owner included) whose user is
// marked online, a user not known counting as offline; M all of them.
ZUNO_APP_EXPORT QString memberCountLine(ProviderContainer &container, const QString &serverId);

// Asks for the last message of each of the space's text channels not yet in
// `ensured`, without waiting, and adds them there: once per channel per panel.
ZUNO_APP_EXPORT void primeLastMessages(ProviderContainer &container, const QString &serverId, QSet<QString> &ensured);
// The same for a list of conversations (the desktop's direct-message list).
ZUNO_APP_EXPORT void primeLastMessages(ProviderContainer &container, const QList<StoatChannel> &channels,
                                       QSet<QString> &ensured);

} // namespace zuno

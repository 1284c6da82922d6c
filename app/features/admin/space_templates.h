// The four ready-made kinds of space, the page that previews one, and the
// creation of a space from it: one setup call of the maker's API, or, where that
// call is not offered, the same space built step by step over the REST API.
#pragma once

#include "app_export.h"
#include "core/widgets/icon_font.h"
#include "features/admin/space_creation.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

namespace zuno {

class ProviderContainer;

struct TplChannel {
    QString name;
    bool voice = false;
};

struct TplRole {
    QString name;
    QString colour; // "#RRGGBB"
    QString description;
    Icon icon;
};

struct SpaceTemplate {
    QString emoji;
    QString title;
    QString subtitle;
    QString description;
    QString nameSuffix;
    QList<TplChannel> channels;
    QList<TplRole> roles;

    int textChannelCount() const;
    int voiceChannelCount() const;
};

ZUNO_APP_EXPORT const QList<SpaceTemplate> &spaceTemplates();

// The colour of a role's dot: "#" removed once, six hex digits, else grey #68707C.
ZUNO_APP_EXPORT QColor _parseColor(const QString &text);

// The note of the template's name sheet.
ZUNO_APP_EXPORT QString templateSheetNote(const SpaceTemplate &tpl);

// The create action of a template: the setup call, and on ApiNotOpenException
// the space built step by step; the snapshot is reloaded at the end.
ZUNO_APP_EXPORT QCoro::Task<> createSpaceFromTemplate(ProviderContainer &container, SpaceTemplate tpl, QString name,
                                                      StepReport report);

class ZUNO_APP_EXPORT TemplatePreviewPage : public QWidget {
    Q_OBJECT
public:
    TemplatePreviewPage(ProviderContainer &container, SpaceTemplate tpl, QWidget *parent = nullptr);

    const SpaceTemplate &spaceTemplate() const { return tpl_; }
    // Opens the name sheet for this template.
    void _createFromTemplate();

private:
    QWidget *_channelGroup(const QString &title, const QList<TplChannel> &channels, Icon icon);

    ProviderContainer &container_;
    SpaceTemplate tpl_;
};

} // namespace zuno

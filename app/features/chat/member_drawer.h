// The member list of a space in the chat page's end drawer. Stand-in until the
// member drawer lands: the space id and a title.
#pragma once

#include "app_export.h"

#include <QString>
#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT MemberDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    MemberDrawer(ProviderContainer &container, QString serverId, QWidget *parent = nullptr);
    const QString &serverId() const { return serverId_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProviderContainer &container_;
    QString serverId_;
};

} // namespace zuno

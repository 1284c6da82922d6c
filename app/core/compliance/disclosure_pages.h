// The three read-only disclosure pages that the profile settings open: the
// personal information collected, the third-party SDKs, and the system
// permissions the client asks for. Their rows are constant tables.
#pragma once

#include "app_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace zuno {

class ProviderContainer;

struct DisclosureRow {
    QString heading;
    QStringList values;           // one per label of the table
    std::optional<QUrl> policyUrl; // the provider's privacy policy (SDK page only)
};

struct DisclosureNote {
    QString heading;
    QString text; // paragraphs separated by an empty line
};

struct DisclosureTable {
    QString title;
    QString intro;
    QStringList labels;
    QList<DisclosureRow> rows;
    QList<DisclosureNote> notes; // cards after the rows
};

// The providers' privacy-policy pages (settings of the build).
struct ProviderPolicyUrls {
    static QUrl agora();
    static QUrl jpush();
    static QUrl alibabaCloud(); // shared by both Alibaba Cloud rows
};

const DisclosureTable &personalInfoTable();
const DisclosureTable &thirdPartySdkTable();
const DisclosureTable &permissionTable();

// A page with a title bar and one scrolling list: the introduction, then one
// card per row, then the notes.
class ZUNO_APP_EXPORT DisclosureListPage : public QWidget {
    Q_OBJECT
public:
    DisclosureListPage(ProviderContainer &container, const DisclosureTable &table, QWidget *parent = nullptr);

private:
    void openPolicy(const QUrl &url);
    ProviderContainer &container_;
};

class ZUNO_APP_EXPORT PersonalInfoListPage : public DisclosureListPage {
    Q_OBJECT
public:
    explicit PersonalInfoListPage(ProviderContainer &container, QWidget *parent = nullptr);
};

class ZUNO_APP_EXPORT ThirdPartySdkListPage : public DisclosureListPage {
    Q_OBJECT
public:
    explicit ThirdPartySdkListPage(ProviderContainer &container, QWidget *parent = nullptr);
};

class ZUNO_APP_EXPORT PermissionListPage : public DisclosureListPage {
    Q_OBJECT
public:
    explicit PermissionListPage(ProviderContainer &container, QWidget *parent = nullptr);
};

} // namespace zuno

// Invites people from the device's address book: matches their numbers with
// registered users, lets the user pick contacts and opens one SMS invitation
// per contact; a row at the top shares the app itself.
#pragma once

#include "app_export.h"
#include "core/models/stoat_user.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace zuno {

class ProviderContainer;

// One row of the list: a contact's name and one of its numbers.
struct ContactEntry {
    QString name;
    QString phone;
    bool operator==(const ContactEntry &) const = default;
};

// The SMS invitation link; number and text are both percent-encoded.
ZUNO_APP_EXPORT QUrl smsInviteUrl(const QString &phone, const QString &host);

class ZUNO_APP_EXPORT InviteContactsPage : public QWidget {
    Q_OBJECT
public:
    explicit InviteContactsPage(ProviderContainer &container, QWidget *parent = nullptr);

    // State, for tests.
    bool loading() const { return loading_; }
    const std::optional<QString> &errorText() const { return error_; }
    const QList<ContactEntry> &contacts() const { return contacts_; }
    const QHash<QString, StoatUser> &matches() const { return matches_; }
    const QStringList &selection() const { return selection_; }
    QString chipText() const;
    QLineEdit *searchField() const { return search_; }
    QPushButton *inviteButton() const { return invite_; }
    QPushButton *chip() const { return chip_; }
    // What the list area shows: "loading", "error", "empty" or "contacts".
    QString areaState() const;

    QList<ContactEntry> _filteredContacts() const;
    void toggle(const QString &phone);
    void selectAllTapped();

    void _loadContacts();
    void _inviteSelected();
    void _shareZuno();

private:
    static QCoro::Task<> loadTask(QPointer<InviteContactsPage> self);
    static QCoro::Task<> inviteTask(QPointer<InviteContactsPage> self, QList<ContactEntry> targets);
    void _buildContactList();
    void refresh();

    ProviderContainer &container_;
    QList<ContactEntry> contacts_;
    QHash<QString, StoatUser> matches_;
    QStringList selection_; // insertion order kept
    bool loading_ = true;
    std::optional<QString> error_;
    QString searchText_;
    bool inviting_ = false;

    QPushButton *chip_ = nullptr;
    QLineEdit *search_ = nullptr;
    QStackedWidget *area_ = nullptr;
    QLabel *errorLabel_ = nullptr;
    QLabel *emptyLabel_ = nullptr;
    QWidget *listBox_ = nullptr;
    QPushButton *invite_ = nullptr;
};

} // namespace zuno

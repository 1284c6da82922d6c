// Where the signed-in user creates a space (freely or from a template) or joins
// one: the full page of the phone layout and the dialog of the desktop.
#pragma once

#include "app_export.h"
#include "core/widgets/dialog_frame.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLineEdit;
class QPushButton;

namespace zuno {

class OverlayHost;
class ProviderContainer;
struct SpaceTemplate;

// One template row: its emoji, title over subtitle, and a chevron; the whole row taps.
class ZUNO_APP_EXPORT TemplateCard : public QWidget {
    Q_OBJECT
public:
    TemplateCard(ProviderContainer &container, const QString &emoji, const QString &title, const QString &subtitle,
                 std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ProviderContainer &container_;
    std::function<void()> onTap_;
};

// Shows a space the user belongs to (the desktop also turns to its spaces tab).
using SelectSpace = std::function<void(const QString &spaceId)>;

// The create-or-join dialog's answer is whether a join succeeded; a code of a
// space the user is already in counts as one and selects that space.
class ZUNO_APP_EXPORT JoinDialog : public DialogFrame {
    Q_OBJECT
public:
    static inline const QString kAlreadyMember = QStringLiteral("你已是该空间的成员");

    // Without `selectSpace` the space is selected in the home's selection cell.
    JoinDialog(OverlayHost &host, ProviderContainer &container, QWidget *snackAnchor, SelectSpace selectSpace = {});

    QLineEdit *field() const { return field_; }
    QPushButton *joinButton() const { return join_; }
    QPushButton *cancelButton() const { return cancel_; }
    bool busy() const { return busy_; }
    void submit();

private:
    static QCoro::Task<> run(QPointer<JoinDialog> self, ProviderContainer &container, QString code,
                             QPointer<QWidget> anchor, SelectSpace selectSpace);
    void setBusy(bool busy);

    ProviderContainer &container_;
    QPointer<QWidget> anchor_;
    SelectSpace selectSpace_;
    QLineEdit *field_ = nullptr;
    QPushButton *join_ = nullptr;
    QPushButton *cancel_ = nullptr;
    bool busy_ = false;
};

// The desktop's join dialog over the window holding `context`: true after a join.
ZUNO_APP_EXPORT QCoro::Task<bool> _showJoinDialog(QWidget *context, ProviderContainer &container,
                                                  SelectSpace selectSpace = {});

// The desktop form: the page's content in a dialog of at most 440 x 640 over the
// window, closed by a click outside it.
ZUNO_APP_EXPORT void showCreateSpaceDialog(QWidget *context, ProviderContainer &container,
                                           SelectSpace selectSpace = {});

class ZUNO_APP_EXPORT CreateSpaceDialog : public DialogFrame {
    Q_OBJECT
public:
    CreateSpaceDialog(OverlayHost &host, ProviderContainer &container, SelectSpace selectSpace = {});

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();
    ProviderContainer &container_;
    QWidget *scroll_ = nullptr;
    QWidget *content_ = nullptr;
    QLayout *header_ = nullptr;
};

class ZUNO_APP_EXPORT CreateSpacePage : public QWidget {
    Q_OBJECT
public:
    explicit CreateSpacePage(ProviderContainer &container, QWidget *parent = nullptr);

    void _createFree();
    void _join();

private:
    ProviderContainer &container_;
};

} // namespace zuno

// The home fixture's world (alice owns "花园", bob owns "x-ray") with ways to
// sign in as any of its users, show a page to open the sheets from, and find
// the dialogs, sheets and snack bars that show.
#pragma once

#include "../home/home_fixture.h"

#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_sheet.h"
#include "features/spaces/form_dialog.h"
#include "features/spaces/space_common.h"
#include "features/spaces/space_sheets.h"
#include "core/base/provider_container.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace zuno::test {

struct SpacesFixture : HomeFixture {
    SpacesFixture() : HomeFixture(true) {}

    bool signInAs(const QString &email, const QString &password)
    {
        return await(auth().login(server.namedHost(), email, password)) && connected();
    }
    bool signInBob() { return signInAs(QStringLiteral("bob@zuno.test"), QStringLiteral("bob-pw")); }

    // A plain page in the window that the sheets are opened from.
    QWidget *page()
    {
        if (!page_) {
            page_ = new QWidget;
            show(page_);
        }
        return page_;
    }

    template<class T>
    T *open() const
    {
        if (!window)
            return nullptr;
        for (T *w : window->findChildren<T *>())
            if (!w->isClosed())
                return w;
        return nullptr;
    }
    FormDialog *form() const { return open<FormDialog>(); }
    ConfirmDialog *confirm() const { return open<ConfirmDialog>(); }
    IosSheet *sheet() const { return open<IosSheet>(); }

    // Types into a dialog's field and presses its confirming button.
    static void fill(FormDialog *d, int field, const QString &text)
    {
        if (QLineEdit *l = d->lineField(field))
            l->setText(text);
    }

    std::optional<StoatServer> latest(const QString &id) { return spaces::latestSpace(c(), id); }
    bool waitSnack(const QString &text, int ms = 8000)
    {
        return waitUntil([&] { return snacks().contains(text); }, ms);
    }
    bool anySnackContains(const QString &part) const
    {
        for (const QString &s : snacks())
            if (s.contains(part))
                return true;
        return false;
    }

    QPointer<QWidget> page_;
};

} // namespace zuno::test

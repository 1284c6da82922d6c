// The window's page stack. Only the top page is shown. A pushed page can be
// popped with a result that whoever pushed it awaits.
#pragma once

#include "core/base/completion.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <vector>

class QStackedLayout;

namespace zuno {

class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator of the window holding `widget`, or null.
    static Navigator *of(const QWidget *widget);

    // Replaces the whole stack by one page (the root swapping screens). Pages above
    // complete without a result; every old page is deleted.
    void setRoot(QWidget *page);
    // Removes every page, the root included.
    void clear();

    // Shows `page` on top; the task completes with the value it is popped with
    // (an invalid QVariant when popped without one or cleared away).
    QCoro::Task<QVariant> push(QWidget *page);
    // Pops the top page unless it is the root; false when there was nothing to pop.
    bool pop(QVariant result = {});
    // Pops the page that holds `widget` and everything above it.
    bool popPage(const QWidget *widget, QVariant result = {});
    void popToRoot();

    int depth() const { return int(pages_.size()); }
    QWidget *top() const;
    QWidget *root() const;

signals:
    void stackChanged();

private:
    struct Page {
        QPointer<QWidget> widget;
        Completion<QVariant> result;
    };
    void removeTop(QVariant result);
    void showTop();

    QStackedLayout *stack_ = nullptr;
    std::vector<Page> pages_;
};

} // namespace zuno

#include "features/friends/f2f_add_page.h"

#include "core/widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

F2fAddPage::F2fAddPage(ProviderContainer &, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("F2fAddPage"));
    setAutoFillBackground(true);
    auto *col = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("‹"));
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            nav->popPage(this);
    });
    bar->addWidget(back);
    auto *title = new QLabel(QStringLiteral("面对面加好友"));
    title->setObjectName(QStringLiteral("f2fTitle"));
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(title, 1);
    col->addLayout(bar);
    col->addStretch(1);
}

} // namespace zuno

#include "features/chat/input_bar.h"

#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace zuno {

InputBar::InputBar(Theme &theme, QWidget *parent) : QWidget(parent), theme_(theme)
{
    setObjectName(QStringLiteral("InputBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 10);
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("chatInput"));
    field_->setMinimumHeight(36);
    row->addWidget(field_);
    theme.bind(this, [this] { restyle(); });
}

QString InputBar::text() const
{
    return field_->text();
}

void InputBar::setText(const QString &text)
{
    if (field_->text() != text)
        field_->setText(text);
}

void InputBar::setHint(const QString &hint)
{
    hint_ = hint;
    field_->setPlaceholderText(shownHint());
}

void InputBar::setCanSend(bool canSend, const QString &disabledHint)
{
    canSend_ = canSend;
    disabledHint_ = disabledHint;
    field_->setEnabled(canSend);
    field_->setPlaceholderText(shownHint());
}

QString InputBar::shownHint() const
{
    return canSend_ ? hint_ : disabledHint_;
}

void InputBar::restyle()
{
    const ColorScheme &c = theme_.colors();
    field_->setFont(theme_.font(14));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 18px;"
                                         " padding: 0 14px; }")
                              .arg(cssColor(c.fieldFill), cssColor(c.onSurface)));
}

} // namespace zuno

#include "moc_input_bar.cpp"

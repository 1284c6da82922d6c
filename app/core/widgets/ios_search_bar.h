// The rounded search field. With a text controller it also shows a clear control
// while it holds text; without one it never does.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace zuno {

class ClockTimer;
class ProviderContainer;
class Theme;

// The text of a field, held outside it so a screen can read, set and clear it.
class TextController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const QString &text() const { return text_; }
    void setText(const QString &text);
    void clear() { setText(QString()); }

signals:
    void textChanged(const QString &text);

private:
    QString text_;
};

class SearchLineEdit;

class IosSearchBar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString hint;
        std::function<void(const QString &)> onChanged;
        std::function<void(const QString &)> onSubmitted; // optional
        bool autofocus = false;
        TextController *controller = nullptr; // optional; must outlive the bar or be its child
    };

    IosSearchBar(ProviderContainer &container, Options options, QWidget *parent = nullptr);
    ~IosSearchBar() override;

    QLineEdit *field() const;
    QWidget *clearButton() const { return clear_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void restyle();
    void syncClear();

    Theme &theme_;
    Options options_;
    QPointer<TextController> controller_;
    SearchLineEdit *field_ = nullptr;
    QWidget *icon_ = nullptr;
    QWidget *clear_ = nullptr;
    bool shownOnce_ = false;
};

} // namespace zuno

/*
 * Queues short notices and shows them one at a time over an OverlayHost. show() logs and queues a
 * text, showNext() turns the front item into a widget and starts the timer, and the timeout goes
 * through hideCurrent(), which calls showNext() again. A new bar appears only while current_ is
 * null.
 */
#include "core/widgets/snack_bar.h"

#include "core/platform/clock.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/base/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>

namespace zuno {

namespace {

class SnackBarWidget : public RoundedBox {
public:
    SnackBarWidget(Theme &theme, const QString &text, QWidget *parent)
        : RoundedBox(theme, 8, &ColorScheme::inverseSurface, parent)
    {
        setObjectName(QStringLiteral("snackBar"));
        // Notices never take clicks from what lies below them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 14, 16, 14);
        label_ = new QLabel(this);
        label_->setObjectName(QStringLiteral("snackBarText"));
        label_->setTextFormat(Qt::PlainText);
        label_->setWordWrap(true);
        label_->setText(text);
        layout->addWidget(label_);
        theme.bind(this, [this] {
            label_->setFont(theme_.font(14));
            setTextColor(label_, theme_.colors().onInverseSurface);
            update();
        });
    }

private:
    QLabel *label_;
};

} // namespace

SnackBarHost::SnackBarHost(OverlayHost &host) : host_(host), timer_(host.container().clock().createTimer())
{
    timer_->setSingleShot(true);
    connect(timer_.get(), &ClockTimer::timeout, this, [this] { hideCurrent(); });
    connect(&host_, &OverlayHost::resized, this, [this] { place(); });
}

SnackBarHost::~SnackBarHost()
{
    // The widget is a child of host_, not of this object, so it is deleted here; the QPointer is
    // null if it has already gone.
    if (current_)
        delete current_.data();
}

void SnackBarHost::show(const QString &text, std::chrono::milliseconds duration)
{
    log_.push_back(SnackRecord{text, duration, host_.container().clock().monotonicMs()});
    // An index ties the item to its record because log_ may reallocate as it grows; records are
    // never removed, so the index stays right.
    queue_.push_back(Item{text, duration, log_.size() - 1});
    if (!current_)
        showNext();
}

void SnackBarHost::hideCurrent()
{
    timer_->stop();
    if (current_) {
        current_->hide();
        current_->deleteLater();
    }
    // deleteLater() leaves the QPointer set until the event loop runs; without this reset
    // showNext() would see a bar still up and return.
    current_ = nullptr;
    currentText_.clear();
    showNext();
}

void SnackBarHost::clearAll()
{
    // Emptied first, or hideCurrent() would bring up the next waiting item. Dropped items keep
    // shownAtMs at -1 in the log.
    queue_.clear();
    hideCurrent();
}

QString SnackBarHost::currentText() const
{
    return current_ ? currentText_ : QString();
}

QWidget *SnackBarHost::currentWidget() const
{
    return current_;
}

void SnackBarHost::showNext()
{
    if (current_ || queue_.empty())
        return;
    Item item = queue_.front();
    queue_.pop_front();
    auto *w = new SnackBarWidget(host_.theme(), item.text, &host_);
    current_ = w;
    currentText_ = item.text;
    log_[item.logIndex].shownAtMs = host_.container().clock().monotonicMs();
    host_.addOverlay(w, OverlayLayer::Snack, false);
    place();
    timer_->start(item.duration);
}

void SnackBarHost::place()
{
    if (!current_)
        return;
    const int margin = 16;
    // A host 400 wide gives 368 and one 1000 wide gives 560; below 152 the floor of 120 wins over
    // the margins.
    const int width = std::max(120, std::min(host_.width() - 2 * margin, 560));
    // The wrapped label's height depends on the width, so the width is settled first.
    const int height = current_->heightForWidth(width) > 0 ? current_->heightForWidth(width)
                                                             : current_->sizeHint().height();
    current_->setGeometry((host_.width() - width) / 2, host_.height() - height - 24, width, height);
}

void showSnackBar(const QWidget *context, const QString &text, std::chrono::milliseconds duration)
{
    if (auto *host = OverlayHost::of(context))
        host->snackBars().show(text, duration);
    else
        qWarning().noquote() << "[ui] snack bar without a window:" << text;
}

} // namespace zuno

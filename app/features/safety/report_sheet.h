// The report sheet: a user or a message is reported to the maker's safety
// service with one reason of a fixed list and an optional detail.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zuno {

class ElidedText;
class ProgressSpinner;
class ProviderContainer;
class Theme;

struct ReportReason {
    QString key;   // sent to the service
    QString label; // shown
};

// The nine reasons, in display order.
const QList<ReportReason> &reportReasons();

// What the preview box shows: the trimmed preview, cut to at most 80 UTF-16 units
// between two graphemes and "…" when longer; none when the trimmed preview is
// empty.
std::optional<QString> reportPreviewText(const QString &preview);

class ReportSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreviewMax = 80;
    static constexpr int kDetailMax = 200;
    static inline const QString kSubmitted = QStringLiteral("举报已提交，我们将尽快核实处理");
    static inline const QString kFailed = QStringLiteral("提交失败，请稍后重试");

    // targetType: "user" or "message".
    ReportSheet(ProviderContainer &container, QString preview, QString targetId, QString targetType,
                QWidget *parent = nullptr);
    ~ReportSheet() override;

    const std::optional<QString> &selectedReason() const { return reason_; }
    bool isSubmitting() const { return submitting_; }

    // Selects a reason; a chosen reason can be changed but never cleared.
    void selectReason(const QString &key);
    // Sends the report unless no reason is chosen or one is being sent.
    void submit();

    QPushButton *submitButton() const { return submit_; }
    QPlainTextEdit *detailField() const { return detail_; }
    QPushButton *chip(const QString &key) const;
    // The preview box; hidden when there is nothing to preview.
    QWidget *previewBox() const { return previewBox_; }
    QString previewShown() const;
    QString submitText() const;

private:
    QCoro::Task<> _submit(QString reason, QString detail);
    void refresh();
    void restyle();
    void fitDetail();

    ProviderContainer &container_;
    Theme &theme_;
    QString targetId_;
    QString targetType_;
    std::optional<QString> reason_;
    bool submitting_ = false;

    QLabel *title_ = nullptr;
    QLabel *notice_ = nullptr;
    QWidget *previewBox_ = nullptr;
    ElidedText *preview_ = nullptr;
    QList<QPushButton *> chips_;
    QPlainTextEdit *detail_ = nullptr;
    QPushButton *submit_ = nullptr;
    ProgressSpinner *spinner_ = nullptr;
    QLabel *submitIcon_ = nullptr;
    QLabel *submitLabel_ = nullptr;
};

// Opens the report sheet over the window holding `context`; completes when it closes.
QCoro::Task<> showReportSheet(QWidget *context, QString preview, QString targetId, QString targetType);

} // namespace zuno

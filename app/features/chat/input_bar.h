// The composer bar under the message list: the reply or edit banner, the strip of
// staged attachments, and the row of attach button, emoji button, text field and
// the microphone-or-send button. It shows what the chat view tells it and reports
// what the user does; the chat view owns the composer's state.
#pragma once

#include "app_export.h"
#include "core/models/stoat_attachment.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace zuno {

class ButtonFade;
class ImageCache;
class Theme;

// The text field: plain text, one to five visible lines. Enter submits,
// Shift+Enter breaks the line; Ctrl+V and Meta+V are reported instead of pasting.
class ZUNO_APP_EXPORT ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 5;
    explicit ComposerField(QWidget *parent = nullptr);

    // Replaces the text without it counting as the user's change.
    void setTextQuietly(const QString &text, std::optional<int> caret = std::nullopt);
    QString text() const { return toPlainText(); }
    int caret() const { return textCursor().position(); }
    bool hasPreedit() const { return !preedit_.isEmpty(); }
    void setPlaceholder(const QString &text);

signals:
    void submitted();
    void pasteKey();
    // A change the user made (typing, cutting, the field's own paste).
    void edited(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    // Dragged files are not text: they go on to the chat view's drop.
    bool canInsertFromMimeData(const QMimeData *source) const override;

private:
    void fitHeight();

    bool quiet_ = false;
    QString preedit_;
};

class ZUNO_APP_EXPORT InputBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTileSize = 52;

    struct Banner {
        bool editing = false;
        QString authorName; // reply only
        QString preview;    // reply only
    };

    InputBar(Theme &theme, ImageCache *images, QWidget *parent = nullptr);

    ComposerField *field() const { return field_; }
    QString text() const { return field_->text(); }
    // Programmatic: no change is reported.
    void setText(const QString &text, std::optional<int> caret = std::nullopt);

    // "给 " + channel name + " 发消息", or "编辑消息".
    void setHint(const QString &hint);
    void setCanSend(bool canSend, const QString &disabledHint);
    bool canSend() const { return canSend_; }
    // What the empty field shows now.
    QString shownHint() const;

    void setBanner(std::optional<Banner> banner);
    // The banner's line as shown (before eliding), empty when hidden.
    QString bannerText() const { return bannerText_; }
    QWidget *banner() const { return banner_; }

    // The strip: the staged attachments and whether an upload runs.
    // `fileUrl` gives the address of a staged file without a local path.
    void setStaged(const QList<StoatAttachment> &staged, bool uploading,
                   const std::function<QString(const StoatAttachment &)> &fileUrl);
    QWidget *strip() const { return strip_; }
    QList<QWidget *> tiles() const { return tiles_; }

    void setEditing(bool editing);
    void setRecording(bool recording);
    bool recording() const { return recording_; }
    // The microphone shows instead of the send button.
    bool showsMicrophone() const;

    QToolButton *attachButton() const { return attach_; }
    QToolButton *emojiButton() const { return emoji_; }
    QToolButton *sendButton() const { return send_; }
    QToolButton *microphoneButton() const { return mic_; }
    // Holds both buttons in one place and fades between them.
    QWidget *lastButtonSlot() const;

signals:
    void sendRequested();
    void textEdited(const QString &text);
    void pasteRequested();
    void attachRequested();
    void emojiRequested();
    void cancelRequested();
    void removeStagedRequested(int index);
    // The microphone button went down and came up again (the voice recorder
    // decides what a press and a release mean).
    void microphonePressed();
    void microphoneReleased();

private:
    void restyle();
    void updateLastButton();

    Theme &theme_;
    ImageCache *images_;
    QWidget *banner_ = nullptr;
    QLabel *bannerIcon_ = nullptr;
    QLabel *bannerLabel_ = nullptr;
    QToolButton *bannerClose_ = nullptr;
    QString bannerText_;
    bool bannerEditing_ = false;
    QWidget *strip_ = nullptr;
    QScrollArea *stripScroll_ = nullptr;
    QHBoxLayout *stripRow_ = nullptr;
    QList<QWidget *> tiles_;
    QToolButton *attach_ = nullptr;
    QToolButton *emoji_ = nullptr;
    ComposerField *field_ = nullptr;
    QToolButton *mic_ = nullptr;
    QToolButton *send_ = nullptr;
    ButtonFade *lastSlot_ = nullptr;
    QString hint_;
    QString disabledHint_;
    bool canSend_ = true;
    bool editing_ = false;
    bool recording_ = false;
    bool hasStaged_ = false;
    bool uploading_ = false;
};

} // namespace zuno

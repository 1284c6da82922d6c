// Plain text in at most a given number of lines, the last one cut with an
// ellipsis when the text does not fit. Never interprets markup.
#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextOption>
#include <QWidget>

namespace zuno {

class ElidedText : public QWidget {
    Q_OBJECT
public:
    explicit ElidedText(int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return text_; }
    void setColor(const QColor &color);
    void setAlignment(Qt::Alignment alignment);
    // Where lines may break: at word boundaries first (the default), or
    // anywhere, for text with no words to speak of (ids, codes).
    void setWrapMode(QTextOption::WrapMode mode);
    // The lines as drawn at the current width (the last one may end in "…").
    QStringList shownLines() const { return linesFor(width()); }
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QStringList linesFor(int width) const;
    int lineCountFor(int width) const;
    // `cutLast`: the last line cut to fit, else left empty (for a count).
    QStringList layOutLines(int width, bool cutLast) const;
    int hintWidth() const;
    void forget();

    int maxLines_;
    QString text_;
    QColor color_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QTextOption::WrapMode wrapMode_ = QTextOption::WrapAtWordBoundaryOrAnywhere;
    mutable QHash<int, QStringList> laidOut_; // by width
    mutable QHash<int, int> counted_;         // lines by width
    mutable int hintWidth_ = -1;
};

} // namespace zuno

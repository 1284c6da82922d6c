// Plain text in at most a given number of lines, the last one cut with an
// ellipsis when the text does not fit. Never interprets markup.
#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextOption>
#include <QWidget>

#include <memory>

class QPainter;
class QTextLayout;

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
    void remember(int width, const QStringList &lines) const;
    int lineCountFor(int width) const;
    // A line as painted: glyphs of a layout already made, so a paint lays
    // nothing out again (emoji are slow to lay out); else a text to draw.
    struct PaintedLine {
        std::shared_ptr<const QTextLayout> layout{};
        int line = 0;
        int from = 0;
        int length = 0;
        bool dots = false; // a "…" after them, at `dotsX`
        qreal dotsX = 0;
        QString text{};    // without a layout
        std::shared_ptr<const QTextLayout> dotsLayout{}; // holds the "…" from `dotsFrom`
        int dotsFrom = 0;
    };
    // `cutLast`: the last line cut to fit, else left empty (for a count).
    // `painted`, when given, gets the lines as they are drawn.
    QStringList layOutLines(int width, bool cutLast, QList<PaintedLine> *painted = nullptr) const;
    void paintLine(QPainter &p, const QRect &box, const PaintedLine &line) const;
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
    int paintedWidth_ = -1; // `painted_` holds the lines at this width
    QList<PaintedLine> painted_;
};

} // namespace zuno

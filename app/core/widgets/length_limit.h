// Length limits of text fields. A limit counts UTF-16 units, as the service
// does, and never cuts a grapheme in two: a flag, an emoji with its skin tone,
// a family joined by ZWJ, a keycap, a letter with its marks all stay whole or
// go whole. QLineEdit::setMaxLength cuts at a code unit, so limited fields use
// limitLength instead.
#pragma once

#include "app_export.h"

#include <QString>
#include <QStringView>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace zuno {

// The length of the longest start of `text` that has at most `limit` units
// and ends between two graphemes; 0 when the first grapheme alone is longer.
ZUNO_APP_EXPORT qsizetype graphemeCutLength(QStringView text, qsizetype limit);

// `text` cut to that start.
ZUNO_APP_EXPORT QString cutToLimit(const QString &text, qsizetype limit);

// Keeps the field's text within `limit` units. Whatever is typed, pasted,
// dropped or committed by an input method keeps as much of itself as fits, cut
// between graphemes, and the cursor stands after what was kept; an edit of
// which nothing fits is refused whole, as a full field refuses a key. A text
// set by code is cut at its end, and so is the field's text now when it is
// longer. An input method's text still being composed is left alone until it
// is committed. Calling again changes the limit.
//
// A line field keeps the validator it had (it is asked first); give it none
// after this. Pastes by key, typing and input methods stay undoable; a paste
// from the context menu or a drop that has to be cut starts the undo history
// afresh. In a multi-line field the cut is part of the edit's own undo step.
ZUNO_APP_EXPORT void limitLength(QLineEdit *field, int limit);
ZUNO_APP_EXPORT void limitLength(QPlainTextEdit *field, int limit);

// The limit limitLength gave `field`, or -1.
ZUNO_APP_EXPORT int lengthLimit(const QWidget *field);

} // namespace zuno

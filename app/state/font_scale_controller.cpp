/*
 * Converts the scale between a number and its stored text, and lets the user's choice win over a
 * slow read. setScale counts each accepted change before it writes; restore compares that count
 * across its read and drops what it read if the count has moved.
 */
#include "state/font_scale_controller.h"

#include <QLocale>
#include <QPointer>

#include <cmath>

namespace zuno {

FontScaleController::FontScaleController(SafeStorage &storage) : StateController(1.0), storage_(storage) {}

std::optional<double> FontScaleController::parse(const std::optional<QString> &stored)
{
    if (!stored)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(stored->trimmed(), &ok);
    // Text such as "abc" resets the scale to 1.0, whereas "inf" parses and leaves the scale as it
    // is; "9" comes back as 3.0.
    if (!ok)
        return 1.0;
    if (!std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, kMinScale, kMaxScale);
}

QString FontScaleController::text(double scale)
{
    QString out = QString::number(scale, 'g', QLocale::FloatingPointShortest);
    // Just digits and a minus sign count as whole: "2" becomes "2.0", while "1.15" and "1e+20"
    // stay as they are.
    bool whole = !out.isEmpty();
    for (const QChar c : out)
        if (!c.isDigit() && c != QLatin1Char('-'))
            whole = false;
    if (whole)
        out += QStringLiteral(".0");
    return out;
}

QCoro::Task<> FontScaleController::restore()
{
    QPointer<FontScaleController> self(this);
    const quint64 changesBefore = changes_;
    const std::optional<QString> stored = co_await storage_.read(kStorageKey);
    if (!self || changes_ != changesBefore)
        co_return;
    if (const std::optional<double> scale = parse(stored))
        setState(*scale);
}

QCoro::Task<> FontScaleController::setScale(double scale)
{
    if (!std::isfinite(scale))
        co_return;
    ++changes_;
    setState(scale);
    const QString stored = text(scale);
    co_await storage_.write(kStorageKey, stored);
}

} // namespace zuno

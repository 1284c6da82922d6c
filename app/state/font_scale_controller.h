// The text scale factor the user chose (1.0 until restored), persisted under
// "font_scale" as decimal text ("1.0", "1.15"). The root widget restores it once
// at start-up.
#pragma once

#include "core/storage/safe_storage.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace zuno {

class FontScaleController : public StateController<double> {
public:
    static inline const QString kStorageKey = QStringLiteral("font_scale");
    // A stored scale outside these bounds is brought inside when it is read.
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 3.0;

    explicit FontScaleController(SafeStorage &storage);

    // The scale a stored text gives: none when it leaves the scale unchanged
    // (nothing stored, or a number that is not finite); 1.0 when it is not a
    // number; else the number within the bounds.
    static std::optional<double> parse(const std::optional<QString> &stored);
    // Decimal text that always shows a fraction: 1 -> "1.0", 1.15 -> "1.15".
    static QString text(double scale);

    // Reads the stored scale. A setScale made while it reads wins over what it read.
    QCoro::Task<> restore();
    // Sets and stores the scale as given; a value that is not finite is ignored.
    QCoro::Task<> setScale(double scale);

private:
    SafeStorage &storage_;
    quint64 changes_ = 0;
};

inline const Provider<FontScaleController> fontScaleProvider{
    "fontScaleProvider",
    [](ProviderContainer &c) { return std::make_unique<FontScaleController>(c.get(safeStorageProvider)); }};

} // namespace zuno

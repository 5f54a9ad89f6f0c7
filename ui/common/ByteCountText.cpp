/*
 * Turns a signed byte count into display text. Zero and magnitudes below 1000 are handled on their
 * own; larger ones pick a unit from an ascending table, are rounded to that unit's decimals,
 * written by the default QLocale and stripped of trailing zeros.
 */
#include "ui/common/ByteCountText.h"

#include <QLocale>
#include <array>
#include <cmath>

namespace tervalane {

namespace {

struct Unit {
    const char* name;
    double bytes;
    int decimals;
};

constexpr std::array<Unit, 6> units{{{"KB", 1e3, 0},
                                     {"MB", 1e6, 1},
                                     {"GB", 1e9, 2},
                                     {"TB", 1e12, 2},
                                     {"PB", 1e15, 2},
                                     {"EB", 1e18, 2}}};

} // namespace

QString byteCountText(std::int64_t bytes) {
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const QLocale locale;
    // In double: the magnitude of the smallest count does not fit an int64.
    const double magnitude = std::fabs(static_cast<double>(bytes));
    const QString sign = bytes < 0 ? locale.negativeSign() : QString();
    if (magnitude < units.front().bytes)
        return sign + locale.toString(static_cast<qlonglong>(magnitude)) +
               (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    // The largest unit that keeps the rounded value below 1000, so 999,999
    // bytes read "1 MB" rather than "1,000 KB".
    std::size_t chosen = 0;
    // Each pass tests the rounded value, not the raw one: 999,500 gives round(999.5) = 1000 in KB,
    // so the loop moves on to MB, where 0.9995 rounds to 1.0. It stops at EB at the latest, where
    // an int64 reaches about 9.22.
    while (chosen + 1 < units.size()) {
        const Unit& unit = units[chosen];
        const double scale = std::pow(10.0, unit.decimals);
        if (std::round(magnitude / unit.bytes * scale) / scale < 1000)
            break;
        ++chosen;
    }
    const Unit& unit = units[chosen];
    const double scale = std::pow(10.0, unit.decimals);
    const double value = std::round(magnitude / unit.bytes * scale) / scale;
    QString number = locale.toString(value, 'f', unit.decimals);
    // Units without decimals skip this, or "100" KB would lose its own zeros.
    if (unit.decimals > 0) {
        // "1.50" → "1.5", "2.00" → "2".
        const QString point = locale.decimalPoint();
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return sign + number + QLatin1Char(' ') + QLatin1String(unit.name);
}

} // namespace tervalane

#pragma once

#include <QString>

namespace tervalane {

// A fraction as a whole-number percentage in the user's current locale
// ("50%" for 0.5 in English); a fraction above 1 is shown as it is.
QString percentText(double fraction);

} // namespace tervalane

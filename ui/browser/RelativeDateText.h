#pragma once

#include "platform/Date.h"

#include <QString>

namespace tervalane {

// A date relative to now in words (main thread only), in the default ICU locale: the largest
// whole unit from seconds to years, long unit names, and the named forms
// where the language has them ("yesterday", "last week", "now").
QString relativeDateText(Date date, Date now);

} // namespace tervalane

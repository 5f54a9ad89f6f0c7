/*
 * Reads the system clock as fractional Unix seconds and lets fromUnixSeconds() shift the epoch.
 */
#include "platform/Date.h"

#include <chrono>

namespace tervalane {

Date Date::now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return fromUnixSeconds(std::chrono::duration<double>(sinceEpoch).count());
}

} // namespace tervalane

#include "transport/DisplayCalendar.h"

#include <new>

namespace tervalane::DirectoryListing {

DisplayCalendar::DisplayCalendar(const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    calendar_ = std::make_unique<icu::GregorianCalendar>(zone, status);
    if (U_FAILURE(status))
        throw std::bad_alloc();
    // No switch to the Julian calendar in 1582: the same rules as MLSD dates.
    calendar_->setGregorianChange(U_DATE_MIN, status);
    // A wall time that happens twice (clocks going back) means its first occurrence.
    calendar_->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    if (U_FAILURE(status))
        throw std::bad_alloc();
}

namespace {

// More distinct dates than a listing normally holds; past it the answers are
// forgotten and gathered again, so the memory stays bounded.
constexpr std::size_t rememberedDates = 4096;

} // namespace

std::optional<double> DisplayCalendar::displayDate(int year, int month, int day, int hour,
                                                   int minute) {
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59)
        return std::nullopt;
    // Every field is in range and the year positive: they pack without overlap.
    const std::uint64_t key = std::uint64_t(year) << 32 | std::uint64_t(month) << 24 |
                              std::uint64_t(day) << 16 | std::uint64_t(hour) << 8 |
                              std::uint64_t(minute);
    if (const auto found = dates_.find(key); found != dates_.end())
        return found->second;
    if (dates_.size() >= rememberedDates)
        dates_.clear();
    const std::optional<double> date = computedDate(year, month, day, hour, minute);
    dates_.emplace(key, date);
    return date;
}

std::optional<double> DisplayCalendar::computedDate(int year, int month, int day, int hour,
                                                    int minute) {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->clear();
    calendar_->set(year, month - 1, day, hour, minute, 0);
    const UDate date = calendar_->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The calendar is lenient: 30 February or a skipped 02:30 come back as
    // another day or hour, and are no date of the listing.
    calendar_->setTime(date, status);
    const bool same = calendar_->get(UCAL_YEAR, status) == year &&
                      calendar_->get(UCAL_MONTH, status) == month - 1 &&
                      calendar_->get(UCAL_DATE, status) == day &&
                      calendar_->get(UCAL_HOUR_OF_DAY, status) == hour &&
                      calendar_->get(UCAL_MINUTE, status) == minute;
    if (U_FAILURE(status) || !same)
        return std::nullopt;
    return date / 1000.0;
}

int DisplayCalendar::yearOf(double unixSeconds) {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(unixSeconds * 1000.0, status);
    const int year = calendar_->get(UCAL_EXTENDED_YEAR, status);
    return U_SUCCESS(status) ? year : 0;
}

} // namespace tervalane::DirectoryListing

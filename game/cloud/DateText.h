// The date texts of the stored record: always written in the invariant form, read in that form
// and in the general date-and-time forms that regional settings used to write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/Time.h"

namespace Velmora::Cloud {

// How a numeric date with two short fields before the year is read when both could be the month.
enum class DateOrder { MonthFirst, DayFirst };

// "MM/dd/yyyy HH:mm:ss", whatever the device's regional settings.
std::string WriteDateText(Engine::DateTime value);

// The invariant form first; then numeric dates with "/", "." or "-" (year first or last), a time
// with one- or two-digit hours, optional seconds and an optional AM/PM designator.
std::optional<Engine::DateTime> ReadDateText(std::string_view text, DateOrder ambiguous);
std::optional<Engine::DateTime> ReadDateText(std::string_view text);

// The order the device's regional settings (LC_ALL, LC_TIME, LANG) write dates in.
DateOrder DeviceDateOrder();

}  // namespace Velmora::Cloud

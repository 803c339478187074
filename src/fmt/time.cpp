// The directives that read a clock.

#include <ctime>

#include "fmt/directive.h"
#include "platform/platform.h"
#include "support/clock.h"
#include "support/format.h"

namespace vyx::fmt {
namespace {

constexpr const char *kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kFirstYear = 1900;

std::optional<std::tm> now() { return platform::localTime(std::time(nullptr)); }

int appendDuration(MpmDirective *directive, int64_t seconds) {
  // A clock that was set back gives negative seconds, and no hours or minutes.
  const int64_t minutes = std::max<int64_t>(seconds / 60, 0);
  return append(directive, FMT_ELAPSEDTIME, static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60), static_cast<int>(seconds - minutes * 60));
}

}  // namespace
}  // namespace vyx::fmt

using namespace vyx;
using namespace vyx::fmt;

int fmt__GetCurDate(int /*options*/, MpmDirective *directive, va_list * /*args*/) {
  const std::optional<std::tm> date = now();
  if (!date) return 0;
  Text day;
  Text year;
  appendFormat(day, "%2d", date->tm_mday);
  appendFormat(year, "%d", kFirstYear + date->tm_year);
  return append(directive, FMT_CURDATE, kWeekdays[date->tm_wday], kMonths[date->tm_mon],
                day.c_str(), year.c_str());
}

int fmt__GetCurTime(int /*options*/, MpmDirective *directive, va_list * /*args*/) {
  const std::optional<std::tm> time = now();
  if (!time) return 0;
  Text text;
  appendFormat(text, "%02d:%02d:%02d", time->tm_hour, time->tm_min, time->tm_sec);
  return append(directive, FMT_CURTIME, text.c_str());
}

int fmt__GetElapsedCPU(int /*options*/, MpmDirective *directive, va_list * /*args*/) {
  const uint32_t milliseconds = processorMilliseconds() - static_cast<uint32_t>(vyx__ProcessTime);
  return appendDuration(directive, milliseconds / 1000);
}

int fmt__GetElapsedClock(int /*options*/, MpmDirective *directive, va_list * /*args*/) {
  return appendDuration(directive, std::time(nullptr) - vyx__ClockTime);
}

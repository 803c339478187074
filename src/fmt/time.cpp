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
  // A clock that was set back gives negative seconds, and no hours or minutes. The hours and the
  // seconds are printed in 32 bits, which hold them for longer than a clock has run.
  const int64_t minutes = std::max<int64_t>(seconds / 60, 0);
  const int64_t hours = std::min<int64_t>(minutes / 60, INT32_MAX);
  const int64_t rest = std::max<int64_t>(seconds - minutes * 60, INT32_MIN);
  return append(directive, FMT_ELAPSEDTIME, static_cast<int>(hours), static_cast<int>(minutes % 60),
                static_cast<int>(rest));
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
  // The base is a client's to set, and one far from now must not overflow the difference.
  int64_t seconds = 0;
  if (__builtin_sub_overflow(int64_t{std::time(nullptr)}, vyx__ClockTime, &seconds)) {
    seconds = vyx__ClockTime < 0 ? INT64_MAX : INT64_MIN;
  }
  return appendDuration(directive, seconds);
}

/*
 * Logs each warning before the report shows it, and supplies one shared silent report.
 */
#include "report/report.h"

#include "log/message.h"

void RunReport::warning(const std::string& text) {
  filter_log(kLogFile, "quor_filter: warning: %s\n", text.c_str());
  show_warning(text);
}

RunReport& silent_report() {
  static RunReport silent;  // holds nothing
  return silent;
}

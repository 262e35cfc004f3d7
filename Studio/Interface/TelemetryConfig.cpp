/*
 * Reads the machine-wide telemetry settings and decides whether they suffice for posting events.
 */
#include "Interface/TelemetryConfig.h"

#include <QSettings>

namespace zorvane {

// The documentation host does not count here: without it the consent question merely loses its
// link.
bool TelemetryConfig::is_complete() const {
  return !host.isEmpty() && !measurement_id.isEmpty() && !api_secret.isEmpty();
}

TelemetryConfig TelemetryConfig::from_system_settings() {
  QSettings settings(QSettings::SystemScope, "Vellmark", "ZorvaneStudio");
  settings.beginGroup("Telemetry");
  TelemetryConfig config;
  config.host = settings.value("host").toString().trimmed();
  config.measurement_id = settings.value("measurement_id").toString().trimmed();
  config.api_secret = settings.value("api_secret").toString().trimmed();
  config.documentation_host = settings.value("documentation_host").toString().trimmed();
  return config;
}

}  // namespace zorvane

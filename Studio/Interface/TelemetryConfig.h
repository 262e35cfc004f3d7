#pragma once

#include <QString>

namespace zorvane {

//! Where and as whom usage events are posted. The values belong to a deployment, not to
//! the program: they are read at run time from the system-scope settings of
//! "Vellmark"/"ZorvaneStudio", group "Telemetry", and never kept in the user's store.
//! Empty values (the default) leave telemetry off.
struct TelemetryConfig {
  //! The collection service's host name.
  QString host;
  QString measurement_id;
  //! Sent as the query item "secret" of every post; never logged or shown.
  QString api_secret;
  //! Host of the product documentation the consent question links to; empty: no link.
  QString documentation_host;

  //! Whether events can be posted at all: a host, a measurement identifier and a secret.
  bool is_complete() const;

  //! The values of the system-scope settings (keys "host", "measurement_id",
  //! "api_secret", "documentation_host"), each trimmed; missing keys read empty.
  static TelemetryConfig from_system_settings();
};

}  // namespace zorvane

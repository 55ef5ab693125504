// Where the link-sharing service is. The built-in value is fixed when the program is
// built; tests hand the sharing state a loopback service through the two seams.
#pragma once

#include <optional>
#include <string>

namespace quorbit::desktop::sharing {

struct ServiceEndpoint {
  std::string origin;         // an https URL of scheme and host only
  std::string expected_host;  // the host the origin must name
  // Test seams. ca_file: a certificate authority bundle to trust instead of the system's
  // store. connect_to: a libcurl CONNECT_TO entry ("host:443:127.0.0.1:port") so the
  // origin's host name, and so its certificate check, stays exactly as in production.
  std::optional<std::string> ca_file;
  std::optional<std::string> connect_to;
};

ServiceEndpoint built_in_endpoint();

}  // namespace quorbit::desktop::sharing

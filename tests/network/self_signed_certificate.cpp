/*
 * Makes a key and a self-signed certificate with one openssl run, and reports an openssl that did
 * not exit normally apart from one that exited with a failure.
 */
#include "self_signed_certificate.h"

#include <chrono>

#include "support/process.h"

namespace corvane::testing {

std::optional<Certificate> make_self_signed_certificate(const std::filesystem::path& dir,
                                                        std::string* error) {
  Certificate made{dir / "cert.pem", dir / "key.pem"};
  // Clients check an IP address against subjectAltName, so the common name alone would not do.
  // -nodes leaves the key without a passphrase.
  Command openssl{"/usr/bin/openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                   made.key.string(), "-out", made.cert.string()}};
  RunOptions options;
  options.time_limit = std::chrono::seconds(60);
  RunOutcome outcome = run(openssl, options);
  if (outcome.state != RunOutcome::State::Exited) {
    *error = "openssl: " + outcome.error;
    return std::nullopt;
  }
  if (!outcome.status.success()) {
    *error = "openssl " + outcome.status.describe() + ": " + outcome.err;
    return std::nullopt;
  }
  return made;
}

}  // namespace corvane::testing

// A certificate authority of the test's own, made with Debian's openssl, and server certificates
// it signs: for another name, out of their dates, or right. A client trusts them when told the
// authority (SSL_CERT_FILE, CURL_CA_BUNDLE).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "self_signed_certificate.h"

namespace corvane::testing {

struct CertificateSpec {
  std::string name;        // the file names and the subject's common name
  std::string alt_names;   // "IP:127.0.0.1", "DNS:other.test,DNS:www.other.test"
  std::string not_before;  // "20200101000000Z"
  std::string not_after;
};

class LocalCa {
 public:
  // Makes the authority in `dir`; error() says why when it could not.
  explicit LocalCa(const std::filesystem::path& dir);

  const std::string& error() const { return error_; }
  // The authority's certificate, the file a client is told to trust.
  const std::filesystem::path& certificate() const { return cert_; }

  // A server certificate signed by the authority; nothing with `error` set when openssl fails.
  std::optional<Certificate> issue(const CertificateSpec& spec, std::string* error) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path cert_;
  std::string error_;
};

}  // namespace corvane::testing

// A TLS identity for 127.0.0.1 that no client trusts unless told to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::testing {

struct Certificate {
  std::filesystem::path cert;  // PEM; also what a client is given as its CA to trust the server
  std::filesystem::path key;   // PEM, unencrypted
};

// Makes cert.pem and key.pem in `dir` with openssl; on failure returns nothing and sets `error`.
std::optional<Certificate> make_self_signed_certificate(const std::filesystem::path& dir,
                                                        std::string* error);

}  // namespace corvane::testing

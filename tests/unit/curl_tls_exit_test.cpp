// Every exit code curl gives for a failed TLS handshake or certificate check reads as a TLS
// failure of the server asked, whatever words follow it.
#include <gtest/gtest.h>

#include <string>

#include "environment/curl_failure.h"

namespace corvane {
namespace {

struct TlsExit {
  const char* name;  // curl's own name for the code
  int code;
};

void PrintTo(const TlsExit& c, std::ostream* os) {
  *os << c.name << " (" << c.code << ")";
}

class CurlTlsExit : public ::testing::TestWithParam<TlsExit> {};

TEST_P(CurlTlsExit, IsAnUntrustedServerWhenItsWordsSayNothingMore) {
  const std::string line = "curl: (" + std::to_string(GetParam().code) + ") TLS failure";
  CurlRun run;
  run.exit_code = GetParam().code;
  run.output = line;
  run.url = "https://github.com/corvane/corvane-cli/archive/main.tar.gz";
  const NetworkFailure failure = diagnose_curl(run);
  EXPECT_EQ(failure.cause, NetworkCause::kTlsUntrusted);
  EXPECT_EQ(failure.host, "github.com");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CurlTlsExit,
    ::testing::Values(TlsExit{"SslConnectError", 35}, TlsExit{"PeerFailedVerification", 51},
                      TlsExit{"SslEngineNotFound", 53}, TlsExit{"SslEngineSetFailed", 54},
                      TlsExit{"SslCertProblem", 58}, TlsExit{"SslCipher", 59},
                      TlsExit{"SslCaCert", 60}, TlsExit{"UseSslFailed", 64},
                      TlsExit{"SslEngineInitFailed", 66}, TlsExit{"SslCaCertBadFile", 77},
                      TlsExit{"SslShutdownFailed", 80}, TlsExit{"SslCrlBadFile", 82},
                      TlsExit{"SslIssuerError", 83}, TlsExit{"SslPinnedPubKeyNotMatch", 90},
                      TlsExit{"SslInvalidCertStatus", 91}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane

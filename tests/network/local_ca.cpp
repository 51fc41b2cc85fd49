/*
 * Runs the openssl command line to make a test authority and to sign server certificates with it.
 * The constructor lays out the folder that openssl ca works in and creates the authority's key and
 * certificate there. issue() then makes a key and a request and has the authority sign it. Both
 * report through one helper that returns an empty string on success, so an empty error means that
 * the step worked.
 */
#include "local_ca.h"

#include <chrono>
#include <vector>

#include "support/process.h"
#include "test_support.h"

namespace corvane::testing {

namespace fs = std::filesystem;

namespace {

// openssl with `args`; "" when it succeeded, else why not.
std::string openssl(std::vector<std::string> args) {
  Command command{"/usr/bin/openssl", std::move(args)};
  RunOptions options;
  options.time_limit = std::chrono::seconds(60);
  RunOutcome outcome = run(command, options);
  if (outcome.state != RunOutcome::State::Exited)
    return "openssl: " + outcome.error;
  if (!outcome.status.success())
    return "openssl " + outcome.status.describe() + ": " + outcome.err;
  return "";
}

// `openssl ca` takes the validity dates as given, which `openssl x509 -req` cannot (it counts
// days from now).
constexpr const char* kCaConfig = R"(
[ca]
default_ca = local
[local]
database = $dir/index.txt
serial = $dir/serial
new_certs_dir = $dir
certificate = $dir/ca.pem
private_key = $dir/ca.key
default_md = sha256
policy = any
unique_subject = no
copy_extensions = copy
email_in_dn = no
[any]
commonName = supplied
)";

}  // namespace

LocalCa::LocalCa(const fs::path& dir) : dir_(dir), cert_(dir / "ca.pem") {
  fs::create_directories(dir_);
  // dir has to stand before the first section, where openssl takes it as a default that $dir in
  // the later sections can use.
  write_file(dir_ / "ca.cnf", "dir = " + dir_.string() + "\n" + kCaConfig);
  write_file(dir_ / "index.txt", "");
  write_file(dir_ / "serial", "01\n");
  error_ = openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
                    "/CN=Corvane test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout",
                    (dir_ / "ca.key").string(), "-out", cert_.string()});
}

// Needs a constructor that left error() empty, and a non-null error, which is written on success
// too. Though const, it changes index.txt and serial in the folder.
std::optional<Certificate> LocalCa::issue(const CertificateSpec& spec, std::string* error) const {
  Certificate made{dir_ / (spec.name + ".pem"), dir_ / (spec.name + ".key")};
  const std::string request = (dir_ / (spec.name + ".csr")).string();
  *error =
      openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + spec.name, "-addext",
               "subjectAltName=" + spec.alt_names, "-keyout", made.key.string(), "-out", request});
  if (error->empty()) {
    *error = openssl({"ca", "-batch", "-config", (dir_ / "ca.cnf").string(), "-notext",
                      "-startdate", spec.not_before, "-enddate", spec.not_after, "-in", request,
                      "-out", made.cert.string()});
  }
  if (!error->empty())
    return std::nullopt;
  return made;
}

}  // namespace corvane::testing

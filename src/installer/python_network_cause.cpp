/*
 * Pairs Python code that names the cause of a failed request in one line with the C++ that reads
 * this line back. The reader takes the last such line from a program's output, splits it into
 * cause, status and detail, looks the cause up in a table and fills a NetworkFailure, taking the
 * proxy into account. The cause names are a vocabulary shared by the Python text and the table, so
 * a change to one needs the same change in the other. A missing line or an unknown name gives a
 * default NetworkFailure.
 */
#include "installer/python_network_cause.h"

#include <charconv>
#include <ctime>

#include "environment/curl_failure.h"
#include "support/settings.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

// Has to match the start of what failure_line returns, opening parenthesis included; otherwise no
// line is found.
constexpr std::string_view kPythonFailurePrefix = "network failure (";

// The order of the tests in cause_of matters. HTTPError is a kind of URLError, and
// SSLCertVerificationError a kind of SSLError, so the narrower class is tested first. A URLError
// is unwrapped to its reason before the remaining tests, as urllib hides the socket or TLS error
// inside it. A status follows the name after one space, as in "proxy-refused 403". For "tls-name"
// the detail is not the exception's text but the names from the certificate, fetched over a second
// connection, and it is empty when that fails.
const char* const kCausesBody = R"PY(import errno, http.client, socket, ssl, sys, time
import urllib.error, urllib.parse, urllib.request

def cause_of(e):
    if isinstance(e, urllib.error.HTTPError):
        return "proxy-auth 407" if e.code == 407 else "http %d" % e.code
    if isinstance(e, urllib.error.URLError) and isinstance(e.reason, BaseException):
        e = e.reason
    text = str(e)
    if isinstance(e, socket.gaierror):
        return "nxdomain" if e.errno in (socket.EAI_NONAME, getattr(socket, "EAI_NODATA", None)) \
            else "resolve"
    if isinstance(e, ssl.SSLCertVerificationError):
        code = getattr(e, "verify_code", 0)
        if code in (62, 64):  # X509_V_ERR_HOSTNAME_MISMATCH, X509_V_ERR_IP_ADDRESS_MISMATCH
            return "tls-name"
        if code in (9, 10):  # X509_V_ERR_CERT_NOT_YET_VALID, X509_V_ERR_CERT_HAS_EXPIRED
            return "tls-expired"
        return "tls-untrusted"
    if isinstance(e, ssl.SSLError):
        if getattr(e, "reason", "") in ("WRONG_VERSION_NUMBER", "RECORD_LAYER_FAILURE",
                                        "PACKET_LENGTH_TOO_LONG", "HTTP_REQUEST"):
            return "no-tls"
        return "tls-untrusted"
    if isinstance(e, (TimeoutError, socket.timeout)):
        # Still in the proxy's CONNECT: the proxy is the one that is silent.
        frame = e.__traceback__
        while frame:
            if frame.tb_frame.f_code.co_name == "_tunnel":
                return "proxy-timeout"
            frame = frame.tb_next
        return "timeout"
    if "Tunnel connection failed:" in text:
        status = text.split("Tunnel connection failed:")[1].split()[0]
        return ("proxy-auth " if status in ("407", "401") else "proxy-refused ") + status
    if isinstance(e, (http.client.IncompleteRead, http.client.RemoteDisconnected,
                      ConnectionResetError, urllib.error.ContentTooShortError)):
        return "cut-short"
    if isinstance(e, ConnectionRefusedError) or getattr(e, "errno", None) in (
            errno.ENETUNREACH, errno.EHOSTUNREACH):
        return "unreachable"
    return "other"

def certificate_names(url):
    # The names a certificate that does not name the host is for, asked once more without the
    # name check; only without a proxy, which would stand between.
    if urllib.request.getproxies().get(urllib.parse.urlsplit(url).scheme):
        return ""
    try:
        parts = urllib.parse.urlsplit(url)
        context = ssl.create_default_context()
        context.check_hostname = False
        with socket.create_connection((parts.hostname, parts.port or 443), 5) as plain:
            with context.wrap_socket(plain, server_hostname=parts.hostname) as secure:
                return ", ".join(v for _, v in secure.getpeercert().get("subjectAltName", ()))
    except Exception:
        return ""

def failure_line(e, url):
    cause = cause_of(e)
    detail = "%s: %s" % (type(e).__name__, e)
    if cause == "tls-name":
        detail = certificate_names(url)
    return "network failure (%s): %s" % (cause, detail)
)PY";

// from_chars leaves `value` untouched when it finds no number or one too large for int, so both
// give 0. It stops at the first other character: "403x" gives 403.
int to_int(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// What each cause the Python code names stands for. `via_proxy` is the cause instead when the
// request went through a proxy: the way to the proxy is then what failed.
struct PythonCause {
  std::string_view name;
  NetworkCause cause;
  NetworkCause via_proxy;
};

// Through a proxy the client resolves and connects to the proxy, not the host, so those failures
// change in the third column; the other rows keep their cause. Names that cause_of does not
// return, such as "too-large", are for programs that print a cause of their own. "other" has no
// row and so leads to an empty diagnosis.
constexpr PythonCause kPythonCauses[] = {
    {"resolve", NetworkCause::kNameNotResolved, NetworkCause::kProxyUnreachable},
    {"nxdomain", NetworkCause::kNoSuchHost, NetworkCause::kProxyUnreachable},
    {"unreachable", NetworkCause::kUnreachable, NetworkCause::kProxyUnreachable},
    {"timeout", NetworkCause::kTimedOut, NetworkCause::kTimedOut},
    {"proxy-timeout", NetworkCause::kProxyTimedOut, NetworkCause::kProxyTimedOut},
    {"cut-short", NetworkCause::kCutShort, NetworkCause::kCutShort},
    {"tls-untrusted", NetworkCause::kTlsUntrusted, NetworkCause::kTlsUntrusted},
    {"tls-name", NetworkCause::kTlsName, NetworkCause::kTlsName},
    {"tls-expired", NetworkCause::kTlsExpired, NetworkCause::kTlsExpired},
    {"no-tls", NetworkCause::kNoTls, NetworkCause::kNoTls},
    {"too-large", NetworkCause::kTooLarge, NetworkCause::kTooLarge},
    {"proxy-auth", NetworkCause::kProxyAuth, NetworkCause::kProxyAuth},
    {"proxy-refused", NetworkCause::kProxyRefused, NetworkCause::kProxyRefused},
    {"http", NetworkCause::kHttpStatus, NetworkCause::kHttpStatus},
    {"redirect-loop", NetworkCause::kRedirectLoop, NetworkCause::kRedirectLoop},
    {"insecure-redirect", NetworkCause::kInsecureRedirect, NetworkCause::kInsecureRedirect},
    {"deadline", NetworkCause::kDeadline, NetworkCause::kDeadline},
};

// The result points into the static table and needs no freeing; null means the name is unknown.
const PythonCause* find_cause(std::string_view name) {
  for (const PythonCause& known : kPythonCauses) {
    if (known.name == name)
      return &known;
  }
  return nullptr;
}

}  // namespace

// The agent's text goes between Python double quotes unescaped, so it must contain no quote,
// backslash or line break. The final line break lets a program be appended directly.
const std::string kPythonNetworkCauses =
    std::string(kCausesBody) + "USER_AGENT = \"" + kUserAgent + "\"\n";

std::optional<PythonCauseLine> python_cause_line(std::string_view output) {
  // Searching from the end picks the last failure when a program printed several.
  size_t at = output.rfind(kPythonFailurePrefix);
  if (at == std::string_view::npos)
    return std::nullopt;
  std::string_view rest = output.substr(at + kPythonFailurePrefix.size());
  // Cut to the one line first, so a parenthesis on a later line cannot close this one. Without a
  // line break, npos keeps all the rest.
  rest = rest.substr(0, rest.find('\n'));
  // The first closing parenthesis ends the cause, so parentheses in the detail do no harm.
  const size_t close = rest.find(')');
  if (close == std::string_view::npos)
    return std::nullopt;
  std::string_view inside = rest.substr(0, close);
  PythonCauseLine line;
  // For "proxy-refused 403" the space is at 13: the cause is the 13 characters before it and the
  // status 403. For "timeout" there is no space, so the whole text is the cause and the status
  // stays 0.
  const size_t space = inside.find(' ');
  line.cause = std::string(inside.substr(0, space));
  if (space != std::string_view::npos)
    line.status = to_int(trimmed(inside.substr(space + 1)));
  std::string_view detail = rest.substr(close + 1);
  if (detail.starts_with(':'))
    detail.remove_prefix(1);
  line.detail = trim(detail);
  return line;
}

NetworkFailure diagnose_python_failure(std::string_view output, std::string_view url,
                                       const std::optional<ProxyChoice>& proxy) {
  const auto line = python_cause_line(output);
  if (!line)
    return {};
  const PythonCause* known = find_cause(line->cause);
  if (!known)
    return {};
  NetworkFailure f;
  // Set before the tests below, which all depend on it: "nxdomain" becomes kProxyUnreachable with
  // a proxy and kNoSuchHost without.
  f.cause = proxy ? known->via_proxy : known->cause;
  f.address = std::string(url);
  f.status = line->status;
  f.host = url_host(url);
  if (f.is_proxy_cause()) {
    // For a proxy's failure the host to show is the proxy, not the one in `url`; it is left empty
    // when no proxy is known.
    f.host = proxy ? proxy->origin() : "";
    if (proxy)
      f.proxy = proxy->source;
    // Tells credentials that were sent and turned down from credentials that were not given.
    if (f.cause == NetworkCause::kProxyAuth && proxy && proxy->carries_credentials())
      f.cause = NetworkCause::kProxyAuthRefused;
  }
  // cause_of already turns a 407 into "proxy-auth", so this serves a line that says "http 407".
  // With a proxy it is treated as the proxy's demand for a login; without one it stays an HTTP
  // status.
  if (f.cause == NetworkCause::kHttpStatus && proxy && f.status == 407) {
    f.cause =
        proxy->carries_credentials() ? NetworkCause::kProxyAuthRefused : NetworkCause::kProxyAuth;
    f.host = proxy->origin();
    f.proxy = proxy->source;
  }
  // The detail is passed on for this cause alone, where it lists the names the certificate is for.
  if (f.cause == NetworkCause::kTlsName)
    f.detail = line->detail;
  // "tls-expired" also covers a certificate that is not yet valid, and a wrong clock can cause
  // either, so the detail gives this machine's time.
  if (f.cause == NetworkCause::kTlsExpired)
    f.detail = shown_clock(std::time(nullptr));
  return f;
}

}  // namespace corvane

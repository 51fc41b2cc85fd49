#include "installer/download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "environment/curl_failure.h"
#include "environment/name_server.h"
#include "environment/proxy_variables.h"
#include "environment/python.h"
#include "environment/tool_env.h"
#include "installer/download_causes.h"
#include "installer/observed_run.h"
#include "installer/progress.h"
#include "installer/python_network_cause.h"
#include "installer/streamed_run.h"
#include "support/decimal_float.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// GitHub's archive address redirects once, to codeload; more than this is a loop.
constexpr int kMaxRedirects = 10;

// Arguments: address, file, whole-download deadline, stall and connect limits in seconds, size
// cap in bytes. It follows kPythonNetworkCauses, so its one failure line names the cause by the
// exception's class; the causes only this download knows (a redirect loop or one off https, the
// deadline with the share that arrived) it names itself. Like curl's limits, the stall rule runs
// from the moment the connection stands, so a server that drips its headers is stopped as
// one that drips its body; each address of the host has a connect limit of its own, so a dead
// IPv6 address costs seconds before the IPv4 one is tried.
const char* const kPythonDownloadBody = R"PY(
import signal, urllib.parse
url, path = sys.argv[1], sys.argv[2]
deadline, stall, connect = float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
cap = int(sys.argv[6])
schemes = ("https",) if urllib.parse.urlsplit(url).scheme.lower() == "https" else ("http", "https")

class Stop(Exception):
    def __init__(self, cause, text):
        super().__init__(text)
        self.cause = cause

got = total = 0
start = time.monotonic()
window_start = None  # set once a connection stands
window_got = 0

def check(*_):
    global window_start, window_got
    now = time.monotonic()
    if now - start > deadline:
        raise Stop("deadline", "%d of %d bytes" % (got, total))
    if window_start is not None and now - window_start >= stall:
        if got - window_got < now - window_start:
            raise Stop("timeout", "slower than 1 byte/s for %g s" % stall)
        window_start, window_got = now, got

def open_socket(address, timeout=None, source_address=None):
    host, port = address
    found = socket.getaddrinfo(host, port, 0, socket.SOCK_STREAM)
    last = None
    for i, (family, kind, proto, _, where) in enumerate(found):
        # Every address but the last has a few seconds; the last has what is left.
        limit = min(connect, 3.0) if i + 1 < len(found) else max(connect - 3.0 * i, min(connect, 3.0))
        s = socket.socket(family, kind, proto)
        try:
            s.settimeout(limit)
            s.connect(where)
            s.settimeout(stall)
            global window_start, window_got
            window_start, window_got = time.monotonic(), got
            return s
        except OSError as e:
            s.close()
            last = e
    raise last if last else OSError("no address for %s" % host)

class Connection(http.client.HTTPConnection):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._create_connection = open_socket

class SecureConnection(http.client.HTTPSConnection):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._create_connection = open_socket

class Plain(urllib.request.HTTPHandler):
    def http_open(self, req):
        return self.do_open(Connection, req)

class Secure(urllib.request.HTTPSHandler):
    def https_open(self, req):
        return self.do_open(SecureConnection, req, context=self._context)

class Redirects(urllib.request.HTTPRedirectHandler):
    def __init__(self):
        self.seen = set()

    def http_error_302(self, req, fp, code, msg, headers):
        target = headers.get("Location") or headers.get("URI")
        if target:
            target = urllib.parse.urljoin(req.full_url, target)
            origin = urllib.parse.urlsplit(req.full_url).hostname or ""
            if urllib.parse.urlsplit(target).scheme.lower() not in schemes:
                raise Stop("insecure-redirect", "%s %s" % (origin, target))
            if target in self.seen or len(self.seen) >= 10:
                raise Stop("redirect-loop", origin)
            self.seen.add(req.full_url)
        return super().http_error_302(req, fp, code, msg, headers)

    http_error_301 = http_error_303 = http_error_307 = http_error_308 = http_error_302

signal.signal(signal.SIGALRM, check)
signal.setitimer(signal.ITIMER_REAL, 0.25, 0.25)
try:
    opener = urllib.request.build_opener(Plain, Secure, Redirects)
    request = urllib.request.Request(url, headers={"User-Agent": USER_AGENT})
    with opener.open(request) as response, open(path, "wb") as out:
        total = int(response.headers.get("Content-Length") or 0)
        if total > cap:
            raise Stop("too-large", "%d bytes announced" % total)
        shown = 0
        while True:
            chunk = response.read1(65536)
            if not chunk:
                break
            out.write(chunk)
            got += len(chunk)
            if got > cap:
                raise Stop("too-large", "more than %d bytes" % cap)
            progress = got * 100 // total if total else got // 1000000
            if progress > shown:
                shown = progress
                print("Downloaded %d%s" % (progress, "%" if total else " MB"), flush=True)
        if total and got < total:
            raise Stop("cut-short", "%d of %d bytes" % (got, total))
except Stop as e:
    signal.setitimer(signal.ITIMER_REAL, 0)
    print("network failure (%s): %s" % (e.cause, e), flush=True)
    sys.exit(1)
except Exception as e:
    signal.setitimer(signal.ITIMER_REAL, 0)
    print(failure_line(e, url), flush=True)
    sys.exit(1)
)PY";

constexpr std::string_view kGzipMagic = "\x1f\x8b";

// The downloads' progress band of the whole install.
uint8_t download_percent(double shown_percent) {
  return static_cast<uint8_t>(10 + std::clamp(shown_percent, 0.0, 100.0) * 37 / 100);
}

// A redraw of curl's --progress-bar: "####      45.6%", or with an unknown size only the
// sweeping "#=#=#" marks.
struct BarRedraw {
  std::optional<double> percent;
};

std::optional<BarRedraw> bar_redraw(std::string_view line) {
  std::string_view rest = trimmed(line);
  if (rest.empty())
    return std::nullopt;
  size_t marks = rest.find_first_not_of("#=-O ");
  if (marks == std::string_view::npos)
    return BarRedraw{};
  rest.remove_prefix(marks);
  if (!rest.ends_with('%'))
    return std::nullopt;
  rest.remove_suffix(1);
  auto value = parse_decimal_float(rest);
  if (!value || rest.find_first_not_of("0123456789.") != std::string_view::npos)
    return std::nullopt;
  return BarRedraw{*value};
}

std::optional<double> number_between(std::string_view line, std::string_view prefix,
                                     std::string_view suffix) {
  if (!line.starts_with(prefix) || !line.ends_with(suffix))
    return std::nullopt;
  std::string_view number = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  auto value = parse_decimal_float(number);
  if (!value)
    return std::nullopt;
  return *value;
}

// Reads a download's output as it comes: the progress it shows (one line per whole percent or
// megabyte), curl's report, and the moments to stop it early.
class DownloadLines {
 public:
  DownloadLines(const fs::path& archive, std::uint64_t max_bytes, StopSignal& stop)
      : archive_(archive), max_bytes_(max_bytes), stop_(stop) {}

  LineVerdict read(std::string_view line) {
    if (auto report = curl_report_line(line)) {
      report_ = *report;
      return LineVerdict::drop();
    }
    if (auto redraw = bar_redraw(line)) {
      check_size();
      if (redraw->percent)
        return show_percent(*redraw->percent);
      return show_megabytes(size_now() / 1'000'000);
    }
    if (auto percent = number_between(line, "Downloaded ", "%"))
      return show_percent(*percent);
    if (auto megabytes = number_between(line, "Downloaded ", " MB"))
      return show_megabytes(static_cast<std::uint64_t>(*megabytes));
    // Its announcement of a retry that will not come.
    if (gave_up_ && line.starts_with("Warning: "))
      return LineVerdict::drop();
    // curl retries a failed name lookup as if it were a passing hiccup; it is not worth the wait.
    if (contains(line, "curl: (6) ")) {
      gave_up_ = true;
      stop_.raise();
    }
    return LineVerdict::rule();
  }

  const CurlReport& report() const { return report_; }
  // The last whole percent shown; -1 while none was (or the size is not known).
  int percent_shown() const { return shown_percent_; }
  bool too_large() const { return too_large_; }
  // Stopped after curl's first failed name lookup.
  bool gave_up() const { return gave_up_; }

 private:
  std::uint64_t size_now() const {
    struct stat st {};
    return stat(archive_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  // A server that sends without announcing a size is only stopped here.
  void check_size() {
    if (!too_large_ && size_now() > max_bytes_) {
      too_large_ = true;
      stop_.raise();
    }
  }
  LineVerdict show_percent(double percent) {
    const int whole = static_cast<int>(std::clamp(percent, 0.0, 100.0));
    if (whole <= shown_percent_)
      return LineVerdict::drop();
    shown_percent_ = whole;
    return LineVerdict::show(download_percent(whole), "Downloaded " + std::to_string(whole) + "%");
  }
  LineVerdict show_megabytes(std::uint64_t megabytes) {
    if (megabytes == 0 || static_cast<std::int64_t>(megabytes) <= shown_megabytes_)
      return LineVerdict::drop();
    shown_megabytes_ = static_cast<std::int64_t>(megabytes);
    // Without a size the band fills slowly and never reaches its end.
    creep_ = std::min<uint8_t>(static_cast<uint8_t>(creep_ + 1), 45);
    return LineVerdict::show(creep_, "Downloaded " + std::to_string(megabytes) + " MB");
  }

  const fs::path& archive_;
  const std::uint64_t max_bytes_;
  StopSignal& stop_;
  CurlReport report_;
  int shown_percent_ = -1;
  std::int64_t shown_megabytes_ = 0;
  uint8_t creep_ = 10;
  bool too_large_ = false;
  bool gave_up_ = false;
};

std::chrono::milliseconds seconds(int count) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(count) * 1000);
}

// What came down: a web page where the archive should be is no archive to unpack.
bool looks_like_web_page(const fs::path& file) {
  std::string head(512, '\0');
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  UniqueFd owned(fd);
  ssize_t n = read(fd, head.data(), head.size());
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (head.starts_with(kGzipMagic))
    return false;
  const std::string lower = ascii_lower(head);
  return contains(lower, "<html") || contains(lower, "<!doctype html") ||
         contains(lower, "<head") || contains(lower, "<body");
}

struct Attempt {
  StreamedRun run;
  NetworkFailure failure;
};

// The end of one download run: ok only with a regular file, within the cap, that is not a web
// page.
DownloadOutcome outcome_of(Attempt attempt, const WorkPaths& paths, std::string_view url,
                           std::uint64_t max_bytes) {
  DownloadOutcome outcome{std::move(attempt.run.result), false, std::move(attempt.failure)};
  if (!outcome.result.ok || !is_regular_file_at(paths.archive))
    return outcome;
  std::error_code ec;
  // A fast server can send more than the cap before the tool's progress is next looked at.
  if (fs::file_size(paths.archive, ec) > max_bytes && !ec) {
    outcome.failure = download_failure(NetworkCause::kTooLarge, url);
    outcome.failure.limit_bytes = max_bytes;
  } else if (looks_like_web_page(paths.archive)) {
    outcome.failure = download_failure(NetworkCause::kWebPage, url);
  } else {
    outcome.succeeded = true;
  }
  return outcome;
}

enum class Downloader { kCurl, kPython };

// One download run, and what its output and end say about the network.
Attempt run_download(const InstallContext& context, Downloader downloader, Command command,
                     const WorkPaths& paths) {
  const Settings& settings = context.config.settings;
  const std::string url = settings.archive_url();
  StopSignal stop(context.env.cancel());
  DownloadLines lines(paths.archive, settings.download_max_bytes, stop);
  const uint8_t start_percent = downloader == Downloader::kCurl ? 10 : 20;
  StreamedLines streamed(stage::kDownloading, start_percent, context.sink,
                         [&lines](std::string_view line) { return lines.read(line); });
  RunOptions options = streamed.options(install_run_options(context, stage::kDownloading));
  options.carriage_return_ends_line = downloader == Downloader::kCurl;
  options.cancel = &stop;
  // The tools' own limits come first; this one holds whatever they miss.
  options.time_limit =
      seconds(settings.download_deadline_seconds + settings.download_stall_seconds + 5);
  context.env.apply(command);
  Attempt attempt{streamed.result(command, corvane::run(command, options)), {}};
  const StreamedRun& run = attempt.run;
  const std::string& output = run.result.stdout_text;
  const std::optional<ProxyChoice> proxy = proxy_for_url(url, context.env);
  const CurlRun curl{run.status.value, lines.report(), output, url, proxy, 0};
  NetworkFailure& failure = attempt.failure;
  const int deadline = settings.download_deadline_seconds;
  if (lines.gave_up()) {
    failure = diagnose_curl(CurlRun{6, lines.report(), output, url, proxy, 0});
  } else if (lines.too_large()) {
    failure = download_failure(NetworkCause::kTooLarge, url);
  } else if (run.timed_out) {
    failure = lines.percent_shown() > 0 ? deadline_failure(url, lines.percent_shown(), deadline)
                                        : download_failure(NetworkCause::kTimedOut, url);
  } else if (run.exited && !run.status.success() && !run.status.signaled) {
    if (downloader == Downloader::kCurl) {
      failure = curl_download_cause(curl, deadline);
      if (!failure)
        failure = diagnose_curl(curl);
    } else {
      failure = python_download_cause(output, url, deadline);
      if (!failure)
        failure = diagnose_python_failure(output, url, proxy);
    }
  }
  if (failure.cause == NetworkCause::kTooLarge)
    failure.limit_bytes = settings.download_max_bytes;
  tell_missing_name(failure, context.config.layout);
  if (downloader == Downloader::kCurl)
    name_the_certificate(failure, context.env);
  return attempt;
}

}  // namespace

DownloadOutcome download_archive(const InstallContext& context, const WorkPaths& paths,
                                 const std::string& python) {
  const Settings& settings = context.config.settings;
  const std::string url = settings.archive_url();
  const std::string archive = path_text(paths.archive);
  emit_progress(context.sink, stage::kDownloading, 8, "GET " + url, false);

  const std::string protocols = curl_protocols(url);
  if (context.env.find_program("curl")) {
    Command curl{"curl",
                 {"-L",
                  "--proto",
                  protocols,
                  "--proto-redir",
                  protocols,
                  "--max-redirs",
                  std::to_string(kMaxRedirects),
                  "--fail",
                  "--retry",
                  std::to_string(settings.download_retries),
                  "--retry-max-time",
                  std::to_string(settings.download_retry_seconds),
                  "--connect-timeout",
                  std::to_string(settings.download_connect_seconds),
                  "--speed-limit",
                  "1",
                  "--speed-time",
                  std::to_string(settings.download_stall_seconds),
                  "--max-time",
                  std::to_string(settings.download_deadline_seconds),
                  "--max-filesize",
                  std::to_string(settings.download_max_bytes),
                  "--no-buffer",
                  "--progress-bar",
                  "-A",
                  kUserAgent,
                  "-w",
                  curl_report_format(),
                  "-o",
                  archive,
                  url}};
    DownloadOutcome outcome =
        outcome_of(run_download(context, Downloader::kCurl, std::move(curl), paths), paths, url,
                   settings.download_max_bytes);
    // The server answered, or the way to it failed: asking it again with another client would
    // get the same answer.
    if (outcome.succeeded || outcome.failure || context.cancelled())
      return outcome;
    emit_progress(context.sink, stage::kDownloading, 15, "curl failed; trying Python…", false);
  }
  if (context.cancelled())
    return {};
  Command download{python,
                   {"-u", "-c", std::string(kPythonNetworkCauses) + kPythonDownloadBody, url,
                    archive, std::to_string(settings.download_deadline_seconds),
                    std::to_string(settings.download_stall_seconds),
                    std::to_string(settings.download_connect_seconds),
                    std::to_string(settings.download_max_bytes)}};
  return outcome_of(run_download(context, Downloader::kPython, std::move(download), paths), paths,
                    url, settings.download_max_bytes);
}

}  // namespace corvane

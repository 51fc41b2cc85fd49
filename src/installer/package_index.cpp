#include "installer/package_index.h"

#include <filesystem>
#include <system_error>

#include "environment/cli_version.h"
#include "environment/proxy_variables.h"
#include "installer/cli_package.h"
#include "installer/observed_run.h"
#include "installer/progress.h"
#include "installer/python_network_cause.h"
#include "support/text.h"
#include "support/url.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Arguments: the index address and the time limit in seconds. Exit 3 with a failure line when
// the index cannot be reached.
const char* const kIndexCheckBody = R"PY(
url, limit = sys.argv[1], float(sys.argv[2])
try:
    request = urllib.request.Request(url, method="HEAD", headers={"User-Agent": USER_AGENT})
    urllib.request.urlopen(request, timeout=limit).close()
except Exception as e:
    cause = cause_of(e)
    if cause in ("resolve", "nxdomain", "unreachable", "timeout") or cause.startswith("proxy-"):
        print(failure_line(e, url), flush=True)
        sys.exit(3)
)PY";

// The version of a wheel of `project` named `name`.
std::optional<Version> version_of_wheel(const std::string& name, std::string_view project) {
  const auto text = wheel_version(name, project);
  return text ? parse_version(*text) : std::nullopt;
}

bool at_least(const Version& v, uint32_t major, uint32_t minor = 0) {
  return v >= Version{major, minor, 0};
}

}  // namespace

IndexCheck check_package_index(const InstallContext& context, const std::string& python) {
  IndexCheck check;
  const Settings& settings = context.config.settings;
  check.index = settings.package_index;
  if (auto configured = context.env.env().get("PIP_INDEX_URL");
      configured && !trimmed(*configured).empty()) {
    check.index = trim(*configured);
  }
  const int limit = settings.index_check_seconds;
  const Command probe =
      context.env.command(python, {"-c", std::string(kPythonNetworkCauses) + kIndexCheckBody,
                                   check.index, std::to_string(limit)});
  RunOptions options = install_probe_options(context, stage::kInstalling);
  options.time_limit = std::chrono::milliseconds((limit + 2) * 1000);
  CommandResult run = probe_answer(probe, corvane::run(probe, options), context.env);
  if (context.cancelled() || run.ok)
    return check;
  const auto proxy = proxy_for_url(check.index, context.env);
  check.failure = diagnose_python_failure(run.stdout_text, check.index, proxy);
  // A check that could not even run says nothing about the network; pip is left to try.
  check.reachable = !check.failure.ends_install();
  if (check.reachable)
    check.failure = {};
  return check;
}

std::vector<std::string> find_links(const std::vector<std::string>& dirs, const EnvBlock& env) {
  std::vector<std::string> links;
  for (const auto& dir : dirs)
    links.push_back(file_url(dir));  // pip splits the list at white space
  if (auto own = env.get("PIP_FIND_LINKS")) {
    for (auto& link : split_whitespace(*own))
      links.push_back(std::move(link));
  }
  return links;
}

std::string find_links_value(const std::vector<std::string>& dirs, const EnvBlock& env) {
  std::string value;
  for (const auto& link : find_links(dirs, env))
    value += (value.empty() ? "" : " ") + link;
  return value;
}

std::vector<std::pair<std::string, std::string>> offline_pip_variables(
    const std::vector<std::string>& find_links, const EnvBlock& env) {
  return {{"PIP_NO_INDEX", "1"}, {"PIP_FIND_LINKS", find_links_value(find_links, env)}};
}

std::vector<std::string> offline_build_backend_dirs(const std::vector<std::string>& dirs) {
  std::vector<std::string> usable;
  for (const auto& dir : dirs) {
    std::optional<Version> setuptools;
    bool wheel = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (auto v = version_of_wheel(name, "setuptools"); v && (!setuptools || *setuptools < *v))
        setuptools = v;
      wheel = wheel || wheel_version(name, "wheel").has_value();
    }
    // setuptools builds wheels itself from 70.1 on; before, it needs the wheel package.
    if (setuptools && at_least(*setuptools, 61) && (wheel || at_least(*setuptools, 70, 1)))
      usable.push_back(dir);
  }
  return usable;
}

std::string missing_offline_requirement(std::string_view output) {
  constexpr std::string_view kMarker = "No matching distribution found for ";
  // pipx's refresh of its own pip, setuptools and wheel fails the same way first, and the
  // install goes on after it: only what failed later counts.
  constexpr std::string_view kRefreshFailed = "Failed to upgrade shared libraries";
  if (size_t refresh = output.rfind(kRefreshFailed); refresh != std::string_view::npos)
    output.remove_prefix(refresh + kRefreshFailed.size());
  size_t at = output.rfind(kMarker);
  if (at == std::string_view::npos)
    return "";
  std::string_view rest = output.substr(at + kMarker.size());
  return trim(rest.substr(0, rest.find('\n')));
}

}  // namespace corvane

#include "cli_fixture.h"

#include "support/process.h"
#include "test_support.h"

namespace corvane::testing {

namespace fs = std::filesystem;

void copy_cli_source(const fs::path& dest, const std::string& version,
                     const std::vector<std::string>& dependencies) {
  // The fixture is only ever built from copies like this one, so it holds no build leftovers.
  fs::copy(fs::path(CORVANE_FIXTURES_DIR) / "cvn_cli", dest, fs::copy_options::recursive);
  auto rewrite = [&](const fs::path& file) {
    std::string text = read_file(file);
    // Steps past the inserted version, since one such as "10.5.0" contains the searched text and
    // would otherwise be replaced forever.
    for (size_t at = 0; (at = text.find("0.5.0", at)) != std::string::npos; at += version.size())
      text.replace(at, 5, version);
    if (!dependencies.empty() && file.filename() == "pyproject.toml") {
      std::string list;
      for (const auto& d : dependencies)
        list += (list.empty() ? "\"" : ", \"") + d + "\"";
      const std::string marker = "requires-python";
      // The list goes right before requires-python, which keeps it in the same TOML table.
      text.insert(text.find(marker), "dependencies = [" + list + "]\n");
    }
    write_file(file, text);
  };
  rewrite(dest / "pyproject.toml");
  rewrite(dest / "src/cvn_cli/__init__.py");
}

std::string pack_as_github_archive(const fs::path& tree, const std::string& top) {
  TempDir scratch;
  fs::copy(tree, scratch.path() / top, fs::copy_options::recursive);
  const fs::path archive = scratch.path() / "archive.tar.gz";
  RunOutcome tar =
      run(Command{"/usr/bin/tar", {"-czf", archive.string(), "-C", scratch.path().string(), top}});
  // A failed tar gives an empty string, which callers must check for.
  if (tar.state != RunOutcome::State::Exited || !tar.status.success())
    return {};
  return read_file(archive);
}

}  // namespace corvane::testing

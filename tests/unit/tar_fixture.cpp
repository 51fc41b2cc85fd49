/*
 * Writes gzip-compressed tar files through libarchive from a plain list of members, in list order
 * and without checking names or link targets. Each member becomes one header, followed by data
 * only for regular files. Failures to open the file or write a header are thrown as
 * std::runtime_error.
 */
#include "tar_fixture.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace corvane::testing {

void write_tar_gz(const std::filesystem::path& path, const std::vector<Member>& members) {
  // The deleter frees the writer on every path out, including the throws below. Filter and format
  // must be chosen before the file is opened.
  std::unique_ptr<archive, int (*)(archive*)> out(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(out.get());
  archive_write_set_format_pax_restricted(out.get());
  if (archive_write_open_filename(out.get(), path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error("cannot write " + path.string());
  for (const Member& member : members) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                   archive_entry_free);
    archive_entry_set_pathname(entry.get(), member.name.c_str());
    archive_entry_set_perm(entry.get(), 0755);
    switch (member.kind) {
      case Member::kFile:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // A tar header stores the size ahead of the data, so it must be known before the header is
        // written.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.body.size()));
        break;
      case Member::kDir:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case Member::kSymlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), member.body.c_str());
        break;
      // A hard link is a regular entry with a link target and no data of its own; `body` holds the
      // target here, so it is not written as content.
      case Member::kHardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), member.body.c_str());
        break;
    }
    if (archive_write_header(out.get(), entry.get()) != ARCHIVE_OK)
      throw std::runtime_error("cannot write the member " + member.name);
    if (member.kind == Member::kFile)
      archive_write_data(out.get(), member.body.data(), member.body.size());
  }
  // Closing writes the end of the archive and flushes the compressor.
  archive_write_close(out.get());
}

void write_source_archive(const std::filesystem::path& path) {
  write_tar_gz(path, {{"corvane-cli-main/", Member::kDir, ""},
                      {"corvane-cli-main/pyproject.toml", Member::kFile,
                       "[project]\nname = \"corvane-cli\"\n"}});
}

}  // namespace corvane::testing

// Archives made in tests: the formats libarchive writes, LZH written here
// (no Debian tool writes it), and WARC and ARC records.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvelin::test {

// (name inside the archive, bytes); names are stored byte for byte.
using Entries = std::vector<std::pair<std::string, std::string>>;

enum class ArchiveKind { Zip, TarGz, SevenZip, Lzh };

// Writes the entries as the given kind of archive. For zip, a name that is
// not ASCII is stored without the UTF-8 flag unless `utf8_flag` is set.
void WriteArchive(const std::filesystem::path& path, ArchiveKind kind, const Entries& entries,
                  bool utf8_flag = false);

// A tar as GNU tar writes it: the entries, then each (name, target) of
// `hard_links` as a hard-link entry, compressed with `filter` ("gzip", "xz",
// "zstd"; empty for none).
void WriteTar(const std::filesystem::path& path, const Entries& entries,
              const std::vector<std::pair<std::string, std::string>>& hard_links = {},
              const std::string& filter = {});

// One WARC record with its header fields (besides WARC/1.0, Content-Length).
std::string WarcRecord(const std::vector<std::pair<std::string, std::string>>& fields,
                       std::string_view block);
// A response record for `uri` whose block is the HTTP message `http`.
std::string WarcResponse(std::string_view uri, std::string_view http);

// One ARC record: its line (the IP 10.0.0.1, `date` as YYYYMMDDhhmmss)
// and its block, then the line end that parts it from the next.
std::string ArcRecord(std::string_view url, std::string_view date, std::string_view content_type,
                      std::string_view block);
// An ARC's version block, its first record.
std::string ArcVersionBlock(std::string_view file_name);

// Data as one gzip member.
std::string Gzip(std::string_view data);
// `block` written `count` times, as one gzip member, without ever holding
// the whole in memory: a small body that inflates to gigabytes.
std::string GzipRepeated(std::string_view block, std::size_t count);

}  // namespace sorvelin::test

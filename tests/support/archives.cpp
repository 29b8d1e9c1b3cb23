/*
 * Turns lists of names and bytes into archive files, and builds WARC, ARC and gzip data as
 * strings. Zip, tar and 7z go through a libarchive writer, which must be used in order: format,
 * filters and options, open, a header and its data for each entry, then close. LZH is put together
 * by hand, and the repeated gzip body drives zlib directly. Check turns libarchive's failure codes
 * into exceptions, and WriteFree releases the writer on every way out.
 */
#include "archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>
#include <gtest/gtest.h>

#include <locale.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace sorvelin::test {
namespace {

struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Codes fall as they get worse: ARCHIVE_OK is 0, ARCHIVE_WARN -20, ARCHIVE_FAILED -25 and
// ARCHIVE_FATAL -30. A warning therefore passes, and the last two throw.
void Check(archive* a, int r) {
  if (r < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a));
}

// Low byte first: 0x2821 in 2 bytes is appended as 21 28. `bytes` may be at most 4, as the value
// has 32 bits.
void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A reflected CRC-16 that starts at 0 and works low bit first: no data gives 0, the single byte
// 0x01 gives 0xC0C1. Bytes are taken as unsigned, so that one above 0x7F does not spread its sign
// into the high half.
std::uint16_t Crc16(std::string_view data) {
  std::uint16_t crc = 0;
  for (const unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// LZH with level-0 headers and stored (-lh0-) members: the oldest layout,
// which every LZH reader takes.
std::string Lzh(const Entries& entries) {
  std::string out;
  for (const auto& [name, data] : entries) {
    std::string header = "-lh0-";
    // Packed size, then original size: equal, since a stored member is not compressed.
    Put(header, static_cast<std::uint32_t>(data.size()), 4);
    Put(header, static_cast<std::uint32_t>(data.size()), 4);
    Put(header, 0, 2);                            // time 00:00:00
    // Years since 1980, month and day in 7, 4 and 5 bits: 20, 1 and 1 give 0x2821.
    Put(header, (20u << 9) | (1u << 5) | 1u, 2);  // date 2000-01-01
    header += '\x20';                             // archive attribute
    header += '\0';                               // header level 0
    header += static_cast<char>(name.size());
    header += name;
    Put(header, Crc16(data), 2);
    unsigned sum = 0;
    for (const unsigned char c : header) sum += c;
    // The size leaves out itself and the sum byte: 22 fixed bytes plus the name, so 27 for
    // "a.txt". It has one byte, which limits a name to 233 bytes.
    out += static_cast<char>(header.size());
    out += static_cast<char>(sum & 0xFF);
    out += header;
    out += data;
  }
  // A zero where the next header's size would stand ends the archive.
  out += '\0';
  return out;
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void WriteArchive(const std::filesystem::path& path, ArchiveKind kind, const Entries& entries,
                  bool utf8_flag) {
  if (kind == ArchiveKind::Lzh) return WriteFile(path, Lzh(entries));
  // The writer takes names in the thread's locale; UTF-8 names need a UTF-8 one.
  const locale_t utf8 = utf8_flag ? newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0)) : locale_t(0);
  const locale_t previous = utf8 ? uselocale(utf8) : locale_t(0);
  // Destroyed after the writer, which is declared later, so the writer is freed while the locale
  // it worked in is still set. An exception takes the same path.
  struct Restore {
    locale_t utf8, previous;
    ~Restore() {
      if (utf8) {
        // The thread must leave the locale before it is freed.
        uselocale(previous);
        freelocale(utf8);
      }
    }
  } restore{utf8, previous};
  std::unique_ptr<archive, WriteFree> a(archive_write_new());
  switch (kind) {
    case ArchiveKind::Zip:
      Check(a.get(), archive_write_set_format_zip(a.get()));
      // The option is addressed to the zip format by its prefix, so the format has to be set
      // first.
      if (utf8_flag) Check(a.get(), archive_write_set_options(a.get(), "zip:hdrcharset=UTF-8"));
      break;
    case ArchiveKind::TarGz:
      Check(a.get(), archive_write_set_format_pax_restricted(a.get()));
      Check(a.get(), archive_write_add_filter_gzip(a.get()));
      break;
    case ArchiveKind::SevenZip:
      Check(a.get(), archive_write_set_format_7zip(a.get()));
      break;
    case ArchiveKind::Lzh:
      break;
  }
  Check(a.get(), archive_write_open_filename(a.get(), path.c_str()));
  for (const auto& [name, data] : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_copy_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
    Check(a.get(), archive_write_header(a.get(), entry.get()));
    // This call returns a byte count rather than a status, so Check does not fit. An empty entry
    // passes, as 0 equals 0.
    if (archive_write_data(a.get(), data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
      throw std::runtime_error(archive_error_string(a.get()));
  }
  // Closing writes what follows the last entry, such as a zip's central directory. Freeing the
  // writer would close it too, but WriteFree drops the result.
  Check(a.get(), archive_write_close(a.get()));
}

void WriteTar(const std::filesystem::path& path, const Entries& entries,
              const std::vector<std::pair<std::string, std::string>>& hard_links, const std::string& filter) {
  std::unique_ptr<archive, WriteFree> a(archive_write_new());
  Check(a.get(), archive_write_set_format_gnutar(a.get()));
  if (filter == "gzip") Check(a.get(), archive_write_add_filter_gzip(a.get()));
  if (filter == "xz") Check(a.get(), archive_write_add_filter_xz(a.get()));
  if (filter == "zstd") Check(a.get(), archive_write_add_filter_zstd(a.get()));
  // No padding to a block of 10 KiB: a cut then falls inside the data.
  Check(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
  Check(a.get(), archive_write_open_filename(a.get(), path.c_str()));
  const auto header = [&](const std::string& name, std::size_t size, const char* link) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_copy_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    if (link) archive_entry_copy_hardlink(entry.get(), link);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    Check(a.get(), archive_write_header(a.get(), entry.get()));
  };
  for (const auto& [name, data] : entries) {
    header(name, data.size(), nullptr);
    if (archive_write_data(a.get(), data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
      throw std::runtime_error(archive_error_string(a.get()));
  }
  // Links come last, so that a reader going in order has already met a target that is among the
  // entries. They carry no data, hence size 0.
  for (const auto& [name, target] : hard_links) header(name, 0, target.c_str());
  Check(a.get(), archive_write_close(a.get()));
}

std::string WarcRecord(const std::vector<std::pair<std::string, std::string>>& fields,
                       std::string_view block) {
  std::string out = "WARC/1.0\r\n";
  for (const auto& [name, value] : fields) out += name + ": " + value + "\r\n";
  // The length counts the block alone, not the two line ends that close the record.
  out += "Content-Length: " + std::to_string(block.size()) + "\r\n\r\n";
  out += block;
  out += "\r\n\r\n";
  return out;
}

std::string WarcResponse(std::string_view uri, std::string_view http) {
  return WarcRecord({{"WARC-Type", "response"},
                     {"WARC-Target-URI", std::string(uri)},
                     {"WARC-Date", "2001-02-03T04:05:06Z"},
                     {"Content-Type", "application/http; msgtype=response"}},
                    http);
}

std::string ArcRecord(std::string_view url, std::string_view date, std::string_view content_type,
                      std::string_view block) {
  return std::string(url) + " 10.0.0.1 " + std::string(date) + " " + std::string(content_type) + " " +
         std::to_string(block.size()) + "\n" + std::string(block) + "\n";
}

std::string ArcVersionBlock(std::string_view file_name) {
  // The block's second line names the five fields in the order in which ArcRecord writes them.
  return ArcRecord("filedesc://" + std::string(file_name), "20010909014640", "text/plain",
                   "1 0 Sorvelin tests\nURL IP-address Archive-date Content-type Archive-length\n");
}

std::string Gzip(std::string_view data) {
  std::unique_ptr<archive, WriteFree> a(archive_write_new());
  // The raw format adds no container of its own, so the output is just the gzip member around the
  // data.
  Check(a.get(), archive_write_set_format_raw(a.get()));
  Check(a.get(), archive_write_add_filter_gzip(a.get()));
  Check(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
  std::string out(data.size() + 1024, '\0');
  size_t used = 0;
  Check(a.get(), archive_write_open_memory(a.get(), out.data(), out.size(), &used));
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                      archive_entry_free);
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
  Check(a.get(), archive_write_header(a.get(), entry.get()));
  archive_write_data(a.get(), data.data(), data.size());
  Check(a.get(), archive_write_close(a.get()));
  // `used` is final only after the close, which flushes the compressor and writes the gzip
  // trailer.
  out.resize(used);
  return out;
}

std::string GzipRepeated(std::string_view block, std::size_t count) {
  z_stream stream{};
  // 15 is the largest window, 32 KiB; adding 16 asks zlib for a gzip wrapper in place of its own.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out;
  char buffer[1 << 16];
  // One round more than `count`: for 3, rounds 0 to 2 feed the block and round 3 finishes the
  // stream without input. A count of 0 gives an empty member.
  for (std::size_t i = 0; i <= count; ++i) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    stream.avail_in = i < count ? static_cast<uInt>(block.size()) : 0;
    const int flush = i < count ? Z_NO_FLUSH : Z_FINISH;
    // A full buffer may mean that more output is waiting; room left in it means that deflate has
    // taken all the input of this round.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

}  // namespace sorvelin::test

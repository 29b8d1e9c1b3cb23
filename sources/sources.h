// Where pages come from: a page file, a folder walked recursively, an
// archive read through libarchive, or the HTML responses of a WARC, an ARC
// or the WARCs inside a WACZ. Each
// yields its pages in a fixed order as (name, bytes); nothing here converts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sorvelin {

struct SourcePage {
  // The output path without ".txt", relative, UTF-8, "/"-separated: the
  // page's path inside its source with its last extension removed
  // ("a/b" for web/a/b.HTM), "<name>" for a page given by itself, and
  // "<host>/<path>" (or "<host>/<path>/index") for a WARC or ARC record.
  std::string name;
  std::string origin;        // where it came from, for reports: a path, or "archive.zip!a/b.htm", or the URI
  std::string bytes;         // the page's bytes
  std::string http_charset;  // a charset from the HTTP header (WARC only), else empty
  // The page's own address (a WARC record's target URI), else empty: what
  // its links resolve against, and the url of its corpus record.
  std::string url;
  // Why this one page could not be read (a file that cannot be opened, an
  // archive entry whose data is damaged, a body that cannot be decoded);
  // empty when the bytes are the page. The source goes on after it.
  std::string error;
  // A page of a folder opened with `deferred` reading: the file whose bytes
  // are the page, not read yet (bytes and error are empty until ReadPage).
  std::string file;
  // Where a WARC record came from, for corpus records: its WARC-Record-ID
  // and WARC-Date as written, and the bytes it takes in the source file
  // (for a gzip file, those of its member), -1 where not known; the HTTP
  // Content-Language. Empty for pages of other sources.
  std::string record_id;
  std::string date;
  std::int64_t offset = -1;
  std::int64_t length = -1;
  std::string content_language;
  // The file that holds the record when it is not the source itself, as
  // "<source>!<path>" (a WARC inside a WACZ); its offset and length are
  // inside that file. Empty otherwise.
  std::string record_file;
};

// Reads a deferred page's file into its bytes, or its error, as the folder
// would have; nothing for a page already read. Every read of a source stops
// at a set `cancel` flag, with an error.
void ReadPage(SourcePage& page, const std::atomic<bool>* cancel = nullptr);

// No page is read past this size: the engine's room (2001 lines of at most
// 32767 characters) holds far less, and an endless file (a link to
// /dev/zero, an archive bomb) must not take all memory. A larger page is
// yielded with an error.
constexpr std::size_t kMaxPageBytes = std::size_t{256} << 20;

class PageReader {
 public:
  virtual ~PageReader() = default;
  // The next page; false at the end of the source or on an error, which
  // Error() then describes (pages before the damage have been yielded).
  virtual bool Next(SourcePage& page) = 0;
  virtual std::string Error() const = 0;
};

// Opens a page, a folder or an archive ("-" is standard input, a page);
// never null: a source that cannot be opened yields no page and an error.
// A file is a page when its name ends in ".htm" or ".html" (any case) and an
// archive otherwise; in folders and archives only such names are pages.
// With `deferred`, a folder's pages are yielded unread (SourcePage::file),
// so that many threads may read them.
std::unique_ptr<PageReader> OpenPageSource(const std::string& source, bool deferred = false,
                                           const std::atomic<bool>* cancel = nullptr);

}  // namespace sorvelin

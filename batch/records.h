// Corpus records of a batch's pages: one JSON line per page, or a WET file
// (WARC conversion records of the texts), written in page order to standard
// output, one file, or one shard per source.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "language.h"
#include "page.h"
#include "sources.h"

namespace sorvelin {

struct PageReport;

enum class RecordFormat { Text, Jsonl, Wet };

// "text", "jsonl", "wet"; nothing for another word.
std::optional<RecordFormat> ParseRecordFormat(std::string_view word);

// What a page's record says besides its report: where it came from and, for
// a completed page, its text (UTF-8, LF line ends) and its language.
struct PageRecord {
  bool is_page = false;  // false for the report of a source that broke off
  std::string source;    // the SOURCE as given
  std::string file;      // the file inside the SOURCE that holds the record (a WACZ's WARC), else empty
  std::string url;       // the target URI, or the page's path inside its source
  std::string record_id;
  std::string date;
  std::int64_t offset = -1;
  std::int64_t length = -1;
  std::string title;
  bool identified = false;  // whether the language was asked for
  LanguageGuess language;
  std::string text;
  // The record as it is written, made on the converting thread so that the
  // one thread that writes in page order only writes: the JSON line with its
  // line end, or the WET record as a gzip member of its own. Empty for a
  // page settled before it was converted.
  std::string out;
};

// Where a page came from, for its record: the target URI of a WARC record,
// else the page's path inside `source`.
PageRecord RecordOf(const SourcePage& page, const std::string& source);

// The record's language from its UTF-8 text, with the HTTP Content-Language
// and the page's lang attribute as hints, and with `title` its title from
// the page's bytes (the first of them suffice) in the encoding used.
void DescribeRecord(PageRecord& record, std::string_view html, const std::string& content_language,
                    const std::string& encoding, std::string_view utf8_text, bool title);

// "sha1:" and the Base32 form of the SHA-1 of `bytes`.
std::string Sha1Digest(std::string_view bytes);

// The page's <title>, decoded from its bytes in the encoding the conversion
// used, its white space run together; empty when it has none.
std::string PageTitle(std::string_view html, const std::string& encoding);

// The JSON line of a page, without its line end.
std::string RecordLine(const PageReport& report);

// One WET conversion record of a completed page, ending in its blank lines.
std::string WetRecord(const PageReport& report);

// Makes record.out from the report, and lets the text go.
void PrepareRecord(RecordFormat format, PageReport& report);

// The data as one gzip member.
std::string GzipMember(std::string_view data);

// The warcinfo record that opens a WET file.
std::string WetInfoRecord(const std::string& file_name, const std::string& settings);

// The conversion's settings as a WET file's warcinfo names them
// ("input-encoding=cp932 breaks rules entities wrap"), the same from the
// command line and the Dask runner.
std::string WarcinfoSettings(const PageSettings& settings, const std::vector<std::string>& languages);

// The name of a source's shard in a folder of shards: the source's file
// name and ".jsonl.gz" or ".warc.wet.gz".
std::string ShardFileName(const std::string& source, RecordFormat format);

// Whether `output` names a folder of shards: an existing folder, or a name
// ending in "/".
bool IsShardFolder(const std::string& output);

// Where the records go, and the writing of them in page order.
class RecordWriter {
 public:
  // `output` is "-", a file, or a folder of shards; `settings` describes the
  // conversion for the WET files' warcinfo. Nothing is opened until the
  // first record.
  RecordWriter(RecordFormat format, std::string output, std::string settings);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Writes the page's record, if it makes one. A page whose shard another
  // source took is rejected; a record that cannot be written fails its page.
  void Write(PageReport& report);
  // Hands what waits in memory to the system, so that a reader of standard
  // output sees each run of records as it is done.
  void Flush();
  // Ends the last file; false when anything could not be written, with
  // Error() saying why.
  bool Close();
  const std::string& Error() const { return error_; }
  // True once a write found no one reading: the records' pipe was closed.
  bool ReaderGone() const;

 private:
  class Sink;
  bool OpenFor(const std::string& source, PageReport& report);

  RecordFormat format_;
  std::string output_;
  std::string settings_;
  bool shards_;
  std::unique_ptr<Sink> sink_;
  std::string sink_source_;  // the source whose shard is open
  std::vector<std::pair<std::string, std::string>> shard_names_;  // shard name -> its source
  std::string error_;
};

}  // namespace sorvelin

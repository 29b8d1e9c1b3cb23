// JSON Lines and WET records of a batch's pages.
#include "records.h"

#include <fcntl.h>
#include <nettle/sha1.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

#include "batch.h"
#include "codec.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

// A gzip JSON Lines file is cut into members of about this much text, so
// that a batch stopped part way leaves every member before the stop whole.
constexpr std::size_t kJsonlMember = std::size_t{1} << 20;
// The title is looked for in the page's head only.
constexpr std::size_t kTitleSearch = std::size_t{1} << 16;
// Bounds the raw bytes decoded for a title, so that one without an end tag does not take in the
// rest of the head.
constexpr std::size_t kTitleBytes = 4096;

// Keeps the length and changes only A to Z, so an offset found in the lowered text also holds in
// the original. PageTitle depends on this.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A version 4 UUID, as WARC record ids are written.
std::string NewRecordId() {
  // One generator per thread, seeded at its first use, so that ids can be made on many threads
  // without a lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  // The masks fix the version and variant bits: the last 16 bits of `high` read 4xxx, and the top
  // two bits of `low` are 10, so the fourth group starts with 8, 9, a or b.
  const std::uint64_t high = (random() & ~std::uint64_t{0xF000}) | 0x4000;
  const std::uint64_t low = (random() & ~(std::uint64_t{3} << 62)) | (std::uint64_t{2} << 62);
  char text[64];
  std::snprintf(text, sizeof text, "<urn:uuid:%08x-%04x-%04x-%04x-%012llx>", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

// The current time in UTC to the second, in the form WARC-Date takes. gmtime_r fills a local
// struct, where gmtime would share one between threads.
std::string Now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string WarcRecord(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view block) {
  std::string record = "WARC/1.0\r\n";
  for (const auto& [name, value] : fields) {
    // A value from a hostile source may not end the header early.
    std::string clean = value;
    for (char& c : clean)
      if (c == '\r' || c == '\n') c = ' ';
    record += name + ": " + clean + "\r\n";
  }
  // The length counts the block alone; the two line ends written after it close the record and are
  // not part of it.
  record += "Content-Length: " + std::to_string(block.size()) + "\r\n\r\n";
  record.append(block);
  record += "\r\n\r\n";
  return record;
}

// "in/a.zip" gives "a.zip". "in/b/" has an empty last part, so its parent's name "b" is taken, and
// "/" has neither and gives "source".
std::string FileName(const std::string& path) {
  if (path == "-") return "stdin";
  std::string name = fs::path(path).filename().string();
  if (name.empty()) name = fs::path(path).parent_path().filename().string();
  return name.empty() ? "source" : name;
}

// Appends `text` as a JSON string. The texts are long and a serializer that
// looks at every byte on its own cost more than the conversion; runs of
// plain bytes are copied whole. Bytes that are not UTF-8 (names and URIs
// from old sources) become U+FFFD, so the line stays valid JSON.
void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Bytes from `run` up to `i` are plain and not yet copied. Each escape or replacement flushes
  // them first and then moves both past the byte it handled.
  std::size_t run = 0;
  std::size_t i = 0;
  const auto flush = [&] {
    out.append(text.data() + run, i - run);
  };
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80) {
      ++i;
      continue;
    }
    if (byte >= 0x80) {
      // The lead byte gives the sequence's length. A stray continuation byte, 0xC0, 0xC1 and
      // anything above 0xF4 get 0, since no valid character starts with them.
      const std::size_t length = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
                                 : byte >= 0xF0 && byte <= 0xF4                           ? 4
                                                                                          : 0;
      bool valid = length != 0 && i + length <= text.size();
      for (std::size_t k = 1; valid && k < length; ++k)
        valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (valid && length >= 3) {
        const auto second = static_cast<unsigned char>(text[i + 1]);
        // Overlong forms, surrogates and code points past U+10FFFF.
        valid = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second >= 0xA0) &&
                !(byte == 0xF0 && second < 0x90) && !(byte == 0xF4 && second >= 0x90);
      }
      if (valid) {
        i += length;
        continue;
      }
      // Only one byte is replaced and reading resumes at the next: E3 81 41 gives two U+FFFD and
      // then "A", so a broken character does not swallow the plain one after it.
      flush();
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    flush();
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    run = ++i;
  }
  flush();
  out += '"';
}

}  // namespace

// Bytes out to a file descriptor, through gzip when asked.
class RecordWriter::Sink {
 public:
  Sink(int fd, bool owned, bool gzip) : fd_(fd), owned_(owned), gzip_(gzip) {
    if (gzip_) {
      std::memset(&z_, 0, sizeof z_);
      // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its
      // own.
      if (deflateInit2(&z_, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) error_ = ENOMEM;
    }
  }
  // Bytes still in the buffer are dropped here and no error is told, so Finish must run first for
  // the end of the file to be written.
  ~Sink() {
    if (gzip_) deflateEnd(&z_);
    if (owned_ && fd_ >= 0) ::close(fd_);
  }

  void Write(std::string_view bytes) {
    if (!gzip_) return Raw(bytes);
    // Counts the text before compression, which is what the member size is measured in.
    in_member_ += bytes.size();
    Deflate(bytes, Z_NO_FLUSH);
  }
  // Ends the gzip member, so that what follows starts a new one.
  void EndMember() {
    // A member with no text is not written, so Finish right after a member was ended adds no empty
    // one.
    if (!gzip_ || in_member_ == 0) return;
    Deflate({}, Z_FINISH);
    // Starts a new stream with the same settings and keeps zlib's memory, so each member does not
    // pay for a new deflateInit2.
    deflateReset(&z_);
    in_member_ = 0;
  }
  std::size_t in_member() const { return in_member_; }
  int error() const { return error_; }
  // Ends the file; the system's error of any write that failed, else 0.
  int Finish() {
    // The order matters: ending the member puts its last bytes and trailer in the buffer, which
    // Flush then writes.
    EndMember();
    Flush();
    if (owned_ && fd_ >= 0) {
      // Closing can report a write error that came late; it is kept only when no earlier one was.
      // The descriptor is then cleared so that the destructor does not close it again.
      if (::close(fd_) != 0 && error_ == 0) error_ = errno;
      fd_ = -1;
    }
    return error_;
  }

 private:
  void Deflate(std::string_view bytes, int flush) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(bytes.size());
    char out[1 << 15];
    // A full output block means that zlib may hold more, so the loop goes on until a block is left
    // partly empty and all input is taken.
    do {
      z_.next_out = reinterpret_cast<Bytef*>(out);
      z_.avail_out = sizeof out;
      deflate(&z_, flush);
      Raw(std::string_view(out, sizeof out - z_.avail_out));
    } while (z_.avail_out == 0 || z_.avail_in > 0);
  }
  void Raw(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kBuffered) Flush();
  }

 public:
  // Writes the whole buffer, going on after a partial write or an interrupting signal. The first
  // error stays: later calls skip the loop and only empty the buffer, so memory does not grow
  // after a failure.
  void Flush() {
    std::string_view bytes = buffer_;
    while (!bytes.empty() && error_ == 0) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error_ = errno;
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBuffered = std::size_t{1} << 16;
  int fd_;
  bool owned_;
  bool gzip_;
  z_stream z_{};
  std::size_t in_member_ = 0;
  int error_ = 0;
  std::string buffer_;
};

PageRecord RecordOf(const SourcePage& page, const std::string& source) {
  PageRecord record;
  record.is_page = true;
  record.source = source;
  // A page with an address of its own (a WARC record's target URI) is
  // known by it; any other by its path inside its source.
  record.url = page.url;
  // A page with an offset or a record id came from an archive record, so when it has no URI its
  // url stays empty instead of showing a path.
  if (record.url.empty() && page.offset < 0 && page.record_id.empty()) {
    record.url = page.origin;
    // With source "a.zip", the origin "a.zip!b/c.html" becomes "b/c.html". The separator is
    // checked so that source "site" does not cut "site2/c.html"; an origin that does not match is
    // kept whole.
    if (record.url.size() > source.size() && record.url.compare(0, source.size(), source) == 0 &&
        (record.url[source.size()] == '!' || record.url[source.size()] == '/'))
      record.url.erase(0, source.size() + 1);
    else if (record.url == source)
      record.url = fs::path(source).filename().string();
  }
  record.file = page.record_file;
  record.record_id = page.record_id;
  record.date = page.date;
  record.offset = page.offset;
  record.length = page.length;
  return record;
}

void DescribeRecord(PageRecord& record, std::string_view html, const std::string& content_language,
                    const std::string& encoding, std::string_view utf8_text, bool title) {
  if (title) record.title = PageTitle(html, encoding);
  // Both declarations are passed on, the given content language first: "ja" with an attribute of
  // "en" gives "ja,en".
  std::string hint = content_language;
  if (const std::string attribute = PageLanguageAttribute(html); !attribute.empty())
    hint += (hint.empty() ? "" : ",") + attribute;
  record.language = IdentifyLanguage(utf8_text, hint);
  // Lets RecordLine tell a page whose language was looked for from one where it was not, which
  // gets null.
  record.identified = true;
}

std::optional<RecordFormat> ParseRecordFormat(std::string_view word) {
  if (word == "text") return RecordFormat::Text;
  if (word == "jsonl") return RecordFormat::Jsonl;
  if (word == "wet") return RecordFormat::Wet;
  return std::nullopt;
}

std::string Sha1Digest(std::string_view bytes) {
  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&context, sizeof digest, digest);
  static constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out = "sha1:";
  // 160 bits are 32 groups of five: no padding.
  unsigned buffer = 0;
  // `bits` counts the low bits of `buffer` not yet written, at most 12. The first byte gives one
  // letter and leaves 3 bits; the second makes 11, gives two and leaves 1. Older bits shift out at
  // the top of the unsigned value and need no masking.
  int bits = 0;
  for (const std::uint8_t byte : digest) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += kBase32[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  return out;
}

std::string PageTitle(std::string_view html, const std::string& encoding) {
  const std::string head = LowerAscii(html.substr(0, kTitleSearch));
  const std::size_t open = head.find("<title");
  if (open == std::string::npos) return {};
  const std::size_t start = head.find('>', open);
  if (start == std::string::npos) return {};
  // Without an end tag the title runs to the end of the searched head, or to kTitleBytes if that
  // comes first.
  const std::size_t end = head.find("</title", start);
  const std::string_view raw = html.substr(start + 1, std::min(end == std::string::npos ? head.size() : end,
                                                               start + 1 + kTitleBytes) - start - 1);
  // An encoding name that does not parse, such as that of a page never decoded, falls back to
  // CP932.
  const std::optional<InputEncoding> used = ParseInputEncoding(encoding);
  std::string utf8;
  // A title that cannot be decoded is left empty, so it does not fail the page.
  try {
    const DecodedPage decoded = DecodePage(raw, used.value_or(InputEncoding::Cp932));
    utf8 = EncodeText(decoded.cp932, decoded.carried, OutputEncoding::Utf8, Newline::Lf).bytes;
  } catch (const std::exception&) {
    return {};
  }
  std::string title;
  // Set when white space follows some text and written only before the next character, so runs
  // become one space and the ends are trimmed: " A \n B " gives "A B". UTF-8 bytes of longer
  // characters never equal these ASCII ones.
  bool space = false;
  for (const char c : utf8) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !title.empty();
      continue;
    }
    if (space) title += ' ';
    space = false;
    title += c;
  }
  return title;
}

// Every line has the same keys in the same order whatever the outcome; what a page lacks is null,
// or an empty string for url, source and message.
std::string RecordLine(const PageReport& report) {
  const PageRecord& record = report.record;
  const bool completed = report.outcome == PageOutcome::Completed;
  std::string line;
  // Leaves an eighth of the text for escapes and 512 bytes for the other fields, so that a long
  // text seldom makes the string grow and copy.
  line.reserve(record.text.size() + record.text.size() / 8 + 512);
  // The first field opens the object and the others put a comma before them, told apart by the
  // line still being empty. Names are written unescaped, so they must be plain.
  const auto field = [&](const char* name) {
    line += line.empty() ? "{\"" : ",\"";
    line += name;
    line += "\":";
  };
  const auto text = [&](const char* name, const std::string& value, bool null_when_empty) {
    field(name);
    if (null_when_empty && value.empty()) line += "null";
    else AppendJsonString(line, value);
  };
  const auto number = [&](const char* name, std::int64_t value) {
    field(name);
    // A negative value stands for an unknown offset or length.
    line += value >= 0 ? std::to_string(value) : "null";
  };
  text("url", record.url, false);
  text("source", record.file.empty() ? record.source : record.file, false);
  text("record_id", record.record_id, true);
  text("date", record.date, true);
  number("offset", record.offset);
  number("length", record.length);
  text("title", record.title, true);
  if (record.identified) {
    text("language", record.language.language, false);
    field("languages");
    line += '[';
    for (std::size_t i = 0; i < record.language.languages.size(); ++i) {
      if (i > 0) line += ',';
      line += '[';
      AppendJsonString(line, record.language.languages[i].first);
      line += ',' + std::to_string(record.language.languages[i].second) + ']';
    }
    line += ']';
  } else {
    field("language");
    line += "null";
    field("languages");
    line += "null";
  }
  text("encoding", report.encoding, true);
  text("encoding_reason", report.encoding_reason, true);
  text("outcome", std::string(OutcomeName(report.outcome)), false);
  text("message", report.message, false);
  if (completed) {
    // The digest is of the text's own bytes before JSON escaping, so it is checked against the
    // parsed string and not against the line.
    text("digest", Sha1Digest(record.text), false);
    text("text", record.text, false);
  } else {
    field("digest");
    line += "null";
    field("text");
    line += "null";
  }
  line += '}';
  return line;
}

std::string WetRecord(const PageReport& report) {
  const PageRecord& record = report.record;
  // A page without a date gets the time of this call, and the id is new each time, so two calls
  // for one page give different bytes.
  std::vector<std::pair<std::string, std::string>> fields{
      {"WARC-Type", "conversion"},
      {"WARC-Target-URI", record.url},
      {"WARC-Date", record.date.empty() ? Now() : record.date},
      {"WARC-Record-ID", NewRecordId()}};
  if (!record.record_id.empty()) fields.emplace_back("WARC-Refers-To", record.record_id);
  fields.emplace_back("WARC-Block-Digest", Sha1Digest(record.text));
  // The codes keep the guess's order, joined as "ja,en"; with no language found the field is left
  // out, not written empty.
  if (record.identified) {
    std::string codes;
    for (const auto& language : record.language.languages) codes += (codes.empty() ? "" : ",") + language.first;
    if (!codes.empty()) fields.emplace_back("WARC-Identified-Content-Language", codes);
  }
  fields.emplace_back("Content-Type", "text/plain");
  return WarcRecord(fields, record.text);
}

std::string GzipMember(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  // deflateBound gives the largest size the output can take, so a single call with Z_FINISH ends
  // the stream; the string is then cut to what was used.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Builds the bytes that Write later passes on and then gives up the text. The record must be made
// first, since both forms read the text for its digest.
void PrepareRecord(RecordFormat format, PageReport& report) {
  PageRecord& record = report.record;
  if (format == RecordFormat::Jsonl) record.out = RecordLine(report) + "\n";
  if (format == RecordFormat::Wet && report.outcome == PageOutcome::Completed)
    record.out = GzipMember(WetRecord(report));
  // Swapping with an empty string frees the memory, where clear() would keep the capacity while
  // the record waits.
  std::string().swap(record.text);
}

std::string WarcinfoSettings(const PageSettings& settings, const std::vector<std::string>& languages) {
  const Settings& engine = settings.engine;
  std::string text = "input-encoding=" + EncodingName(settings.input_encoding);
  // Each option that is on adds its word, so breaks and links alone add " breaks links". Comments
  // are deleted unless told otherwise, so that option is named by its opposite.
  for (const auto& [on, name] : {std::pair{engine.breaks, "breaks"}, {engine.rules, "rules"},
                                 {!engine.delete_comments, "keep-comments"}, {engine.entities, "entities"},
                                 {engine.wrap, "wrap"}, {engine.modern, "archive"}, {engine.links, "links"}})
    if (on) text += std::string(" ") + name;
  // Width and ruby are told only in this mode. The ruby mode's value indexes kRubyModeNames, so
  // the two must keep the same order.
  if (engine.modern) {
    text += " width=" + std::to_string(engine.width);
    text += " ruby=" + std::string(kRubyModeNames[static_cast<std::size_t>(engine.ruby)]);
  }
  if (!languages.empty()) {
    text += " languages=";
    for (std::size_t i = 0; i < languages.size(); ++i) text += (i ? "," : "") + languages[i];
  }
  return text;
}

std::string WetInfoRecord(const std::string& file_name, const std::string& settings) {
  std::vector<std::pair<std::string, std::string>> fields{{"WARC-Type", "warcinfo"}, {"WARC-Date", Now()}};
  if (!file_name.empty()) fields.emplace_back("WARC-Filename", file_name);
  fields.emplace_back("WARC-Record-ID", NewRecordId());
  fields.emplace_back("Content-Type", "application/warc-fields");
  const std::string block = "software: Sorvelin 1.0\r\n"
                            "format: WARC conversion records of the pages' plain text (UTF-8)\r\n"
                            "conversion-settings: " + settings + "\r\n";
  return WarcRecord(fields, block);
}

// "in/a.zip" gives "a.zip.jsonl.gz". The folder is not part of it, so "x/a.zip" and "y/a.zip"
// share a name and OpenFor rejects the second.
std::string ShardFileName(const std::string& source, RecordFormat format) {
  return FileName(source) + (format == RecordFormat::Jsonl ? ".jsonl.gz" : ".warc.wet.gz");
}

// A trailing slash asks for a folder even if none exists yet. A path that cannot be looked up
// counts as a single file.
bool IsShardFolder(const std::string& output) {
  std::error_code ec;
  return output != "-" && (EndsWith(output, "/") || fs::is_directory(output, ec));
}

// shards_ is worked out from the member, since the parameter has been moved from by then. Members
// are initialised in the order they are declared, so output_ must come before shards_.
RecordWriter::RecordWriter(RecordFormat format, std::string output, std::string settings)
    : format_(format), output_(std::move(output)), settings_(std::move(settings)), shards_(IsShardFolder(output_)) {}

RecordWriter::~RecordWriter() = default;

bool RecordWriter::OpenFor(const std::string& source, PageReport& report) {
  // A single output keeps one sink for the whole batch. With shards the pages of a source must
  // come together: one that returns after another source finds its own file name taken.
  if (sink_ && (!shards_ || sink_source_ == source)) return true;
  std::string path = output_;
  std::string shown = FileName(output_);
  if (shards_) {
    if (sink_) {
      // The finished shard's error is kept for Close, because its pages are already reported. Only
      // the first one is remembered.
      if (const int error = sink_->Finish(); error != 0 && error_.empty())
        error_ = output_ + sink_source_ + ": " + std::strerror(error);
      sink_.reset();
    }
    shown = ShardFileName(source, format_);
    // Compared before anything is opened, since O_TRUNC would empty the earlier source's shard. No
    // sink is left open after a rejection, so the source's next page comes here and is rejected
    // too.
    for (const auto& [name, by] : shard_names_) {
      if (name != shown) continue;
      report.outcome = PageOutcome::Rejected;
      report.message = "the output name " + shown + " is taken by the source " + by;
      return false;
    }
    shard_names_.emplace_back(shown, source);
    std::error_code ec;
    // The error is not looked at here: if the folder is missing, the open below fails and puts the
    // reason in the report.
    fs::create_directories(output_, ec);
    path = (fs::path(output_) / shown).string();
  }
  int fd = STDOUT_FILENO;
  // Standard output belongs to the process, so the sink is told not to close it.
  const bool owned = output_ != "-";
  if (owned) {
    // A link at the record file's name is not followed: the file is the
    // batch's own.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      report.outcome = error == ELOOP ? PageOutcome::Rejected : PageOutcome::Failed;
      report.message = "the records cannot be written (" + path + ": " + std::strerror(error) + ")";
      return false;
    }
  }
  // A WET record comes as its own gzip member already.
  const bool gzip = format_ == RecordFormat::Jsonl && EndsWith(path, ".gz");
  sink_ = std::make_unique<Sink>(fd, owned, gzip);
  sink_source_ = source;
  // Each WET file starts with a warcinfo record in a member of its own; on standard output it
  // carries no file name.
  if (format_ == RecordFormat::Wet) sink_->Write(GzipMember(WetInfoRecord(owned ? shown : std::string(), settings_)));
  return true;
}

void RecordWriter::Write(PageReport& report) {
  const PageRecord& record = report.record;
  // The report of a source that failed to read describes no page and gets no record.
  if (!record.is_page) return;
  // After the reader went away the batch is stopping: the pages still
  // coming are cancelled, not each failed with the same broken pipe.
  if (ReaderGone()) {
    if (report.outcome == PageOutcome::Completed) MarkCancelled(report);
    return;
  }
  // Checked before OpenFor, so a source with no completed page leaves no WET file behind.
  if (format_ == RecordFormat::Wet && report.outcome != PageOutcome::Completed) return;
  if (!OpenFor(record.source, report)) return;
  // A record made by PrepareRecord is used as it is, since its text is gone by then; otherwise it
  // is made here.
  if (!record.out.empty()) {
    sink_->Write(record.out);
  } else {
    sink_->Write(format_ == RecordFormat::Wet ? GzipMember(WetRecord(report)) : RecordLine(report) + "\n");
  }
  // Tested after a whole line, so no line is split between members: 900 KiB followed by a line of
  // 300 KiB ends the member at 1200 KiB. Without gzip the count stays 0.
  if (sink_->in_member() >= kJsonlMember) sink_->EndMember();
  // Writes are buffered, so an error shows at the page whose bytes set off the flush, which may
  // come after the one that was lost. It stays set, so later pages for the same sink fail as well.
  if (const int error = sink_->error(); error != 0) {
    report.outcome = PageOutcome::Failed;
    report.message = std::string("the record cannot be written: ") + std::strerror(error);
  }
}

// A closed pipe shows up as this error only where SIGPIPE does not end the process.
bool RecordWriter::ReaderGone() const { return sink_ && sink_->error() == EPIPE; }

// Writes out what is buffered without ending the gzip member, so text that zlib still holds stays
// back until the member ends.
void RecordWriter::Flush() {
  if (sink_) sink_->Flush();
}

// True only when no shard failed, those finished earlier included. A second call finds no sink and
// gives the same answer.
bool RecordWriter::Close() {
  if (sink_) {
    if (const int error = sink_->Finish(); error != 0 && error_.empty())
      error_ = (shards_ ? output_ + sink_source_ : output_) + ": " + std::strerror(error);
    sink_.reset();
  }
  return error_.empty();
}

}  // namespace sorvelin

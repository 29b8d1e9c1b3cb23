// Corpus records of a crawl: JSON lines that lead back to their WARC
// records, WET files read back record by record, and the languages kept.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <fstream>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "archives.h"
#include "cases.h"
#include "converter.h"
#include "page_run.h"
#include "language.h"
#include "records.h"
#include "recode.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("sorvelin-records-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string Http(const std::string& status, const std::string& fields, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + fields + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A page that declares its own charset, so that the one-page form reads it
// as the crawl's reader does.
std::string Page(const std::string& charset, const std::string& lang, const std::string& title,
                 const std::string& body) {
  return "<HTML" + (lang.empty() ? "" : " lang=\"" + lang + "\"") + "><HEAD><META charset=\"" + charset +
         "\"><TITLE>" + title + "</TITLE></HEAD><BODY><P>" + body + "</BODY></HTML>";
}

struct CrawlPage {
  std::string uri;
  std::string language;  // what CLD2 is to find
  std::string title;     // UTF-8
  std::string body;      // the page's bytes
};

// The pages of the crawl, in its order, each in its own encoding.
std::vector<CrawlPage> CrawlPages() {
  return {
      {"http://example.jp/sjis.html", "ja", "日本語のページ",
       test::ToCp932(Page("shift_jis", "ja", "日本語のページ",
                          "これは日本語で書かれたページです。東京の天気は晴れで、公園には多くの人が集まっています。"))},
      {"http://example.com/english.html", "en", "In English",
       Page("us-ascii", "", "In English",
            "This page is written in English. The weather in London is rainy today, and people carry "
            "umbrellas to work.")},
      {"http://example.cn/zh.html", "zh", "中文网页",
       Page("utf-8", "", "中文网页", "这是一个用中文写的网页。今天北京的天气很好，我们去公园散步，然后一起吃饭。")},
      {"http://example.kr/ko.html", "ko", "한국어 페이지",
       Page("utf-8", "", "한국어 페이지",
            "이것은 한국어로 쓰여진 페이지입니다. 오늘 서울의 날씨는 맑고 사람들이 공원에서 산책을 합니다.")},
      {"http://example.jp/euc.html", "ja", "ニュース",
       test::Recode(Page("euc-jp", "", "ニュース",
                         "今日のニュースです。新しい駅が来月開業し、町の人々はとても楽しみにしています。"),
                    "UTF-8", "EUC-JP")},
      {"http://example.jp/jis.html", "ja", "お知らせ",
       test::EucJpToIso2022Jp(test::Recode(
           Page("iso-2022-jp", "", "お知らせ", "図書館は月曜日に休館します。本の返却は入口の箱にお願いします。"),
           "UTF-8", "EUC-JP"))},
  };
}

std::string RecordId(int n) { return "<urn:uuid:00000000-0000-4000-8000-" + std::to_string(100000000000 + n) + ">"; }

// The n-th record's date, as a WARC writes it and as an ARC does.
std::string WarcDate(int n) { return "2024-05-0" + std::to_string(n % 9 + 1) + "T10:00:00Z"; }
std::string ArcDate(int n) { return "2024050" + std::to_string(n % 9 + 1) + "100000"; }

std::string Response(int n, const std::string& uri, const std::string& http) {
  return test::WarcRecord({{"WARC-Type", "response"},
                           {"WARC-Target-URI", uri},
                           {"WARC-Date", WarcDate(n)},
                           {"WARC-Record-ID", RecordId(n)},
                           {"Content-Type", "application/http; msgtype=response"}},
                          http);
}

// The crawl's HTTP responses: the pages, and after the second a redirect
// and an image, which are not pages.
struct CrawlResponse {
  int n;  // the record's number, for its id and date
  std::string uri;
  std::string type;  // the HTTP Content-Type
  std::string http;
};

std::vector<CrawlResponse> CrawlResponses() {
  std::vector<CrawlResponse> responses;
  int n = 10;
  for (const CrawlPage& page : CrawlPages()) {
    const std::string type = page.uri.find("sjis") != std::string::npos ? "text/html; charset=shift_jis" : "text/html";
    const std::string language = page.language == "en" ? "Content-Language: en\r\n" : "";
    responses.push_back({n, page.uri, type, Http("200 OK", "Content-Type: " + type + "\r\n" + language, page.body)});
    if (++n == 12) {
      responses.push_back({3, "http://example.jp/old.html", "text/html",
                           Http("302 Found", "Location: /sjis.html\r\nContent-Type: text/html\r\n",
                                "<HTML><BODY>moved</BODY></HTML>")});
      responses.push_back({4, "http://example.jp/logo.png", "image/png",
                           Http("200 OK", "Content-Type: image/png\r\n", std::string("\x89PNG\r\n\x1a\n", 8))});
    }
  }
  return responses;
}

// The number of the response for `uri`.
int NumberOf(const std::string& uri) {
  for (const CrawlResponse& response : CrawlResponses())
    if (response.uri == uri) return response.n;
  return -1;
}

// The crawl's WARC records: the responses among a warcinfo, a request and a
// revisit, none of which is a page.
std::vector<std::string> CrawlRecords() {
  std::vector<std::string> records;
  records.push_back(test::WarcRecord({{"WARC-Type", "warcinfo"},
                                      {"WARC-Record-ID", RecordId(0)},
                                      {"Content-Type", "application/warc-fields"}},
                                     "software: a test\r\n"));
  records.push_back(test::WarcRecord({{"WARC-Type", "request"},
                                      {"WARC-Target-URI", "http://example.jp/sjis.html"},
                                      {"WARC-Record-ID", RecordId(1)},
                                      {"Content-Type", "application/http; msgtype=request"}},
                                     "GET /sjis.html HTTP/1.1\r\nHost: example.jp\r\n\r\n"));
  for (const CrawlResponse& response : CrawlResponses()) {
    if (response.n == 3)
      records.push_back(test::WarcRecord({{"WARC-Type", "revisit"},
                                          {"WARC-Target-URI", "http://example.jp/sjis.html"},
                                          {"WARC-Record-ID", RecordId(2)},
                                          {"Content-Type", "application/http; msgtype=response"}},
                                         Http("304 Not Modified", "", "")));
    records.push_back(Response(response.n, response.uri, response.http));
  }
  return records;
}

// The same responses as an ARC's records, after its version block; an ARC
// holds no requests or revisits, and its line's type has no parameters.
std::vector<std::string> CrawlArcRecords() {
  std::vector<std::string> records{test::ArcVersionBlock("crawl.arc")};
  for (const CrawlResponse& response : CrawlResponses())
    records.push_back(
        test::ArcRecord(response.uri, ArcDate(response.n), response.type.substr(0, response.type.find(';')), response.http));
  return records;
}

fs::path WriteCrawl(const fs::path& path, bool gzip) {
  std::string bytes;
  for (const std::string& record : CrawlRecords()) bytes += gzip ? test::Gzip(record) : record;
  test::WriteFileBytes(path, bytes);
  return path;
}

enum class Kind { Warc, Arc, Wacz };

// A crawl as a user may have it: a WARC, an ARC, or a WACZ holding the WARC
// in two parts; plain, or one gzip member a record (in a WACZ, its WARCs').
struct CrawlForm {
  const char* name;
  Kind kind;
  bool gzip;

  std::string FileName() const {
    const char* gz = gzip ? ".gz" : "";
    switch (kind) {
      case Kind::Warc: return std::string("crawl.warc") + gz;
      case Kind::Arc: return std::string("crawl.arc") + gz;
      case Kind::Wacz: return "crawl.wacz";
    }
    return {};
  }
  // The WARC files inside a WACZ, in the zip's order.
  std::vector<std::string> InnerFiles() const {
    const char* gz = gzip ? ".gz" : "";
    return {std::string("archive/data-1.warc") + gz, std::string("archive/data-2.warc") + gz};
  }
};

void PrintTo(const CrawlForm& form, std::ostream* os) { *os << form.name; }

const CrawlForm kCrawlForms[] = {
    {"Warc", Kind::Warc, false}, {"WarcGzipPerRecord", Kind::Warc, true}, {"Arc", Kind::Arc, false},
    {"ArcGzipPerRecord", Kind::Arc, true}, {"Wacz", Kind::Wacz, false}, {"WaczGzipPerRecord", Kind::Wacz, true},
};

// A written crawl: each file that holds records, named as the lines'
// source names it, with its bytes.
struct Crawl {
  fs::path path;
  std::map<std::string, std::string> files;
};

// The page after which a damaged crawl has its damaged record.
const char kBeforeDamage[] = "http://example.cn/zh.html";

// The crawl in its form. A `damaged` one has a record that cannot be read
// after kBeforeDamage (a line of garbage; in a gzip file, a member cut in
// half), and its last record or member is cut short; `damage_at` is then
// where the damaged record starts in its file.
Crawl WriteCrawl(const fs::path& dir, const CrawlForm& form, bool damaged = false, std::size_t* damage_at = nullptr) {
  Crawl crawl{dir / form.FileName(), {}};
  const std::vector<std::string> records = form.kind == Kind::Arc ? CrawlArcRecords() : CrawlRecords();
  std::vector<std::string> pieces;  // each record's bytes in the file
  std::size_t damage = records.size();
  for (const std::string& record : records) {
    pieces.push_back(form.gzip ? test::Gzip(record) : record);
    if (damaged && record.find(kBeforeDamage) != std::string::npos) {
      damage = pieces.size();
      std::string cut = test::Gzip(Response(99, "http://example.jp/cut.html",
                                            Http("200 OK", "Content-Type: text/html\r\n", CrawlPages()[1].body)));
      cut.resize(cut.size() / 2);
      pieces.push_back(form.gzip ? cut : "<P>not a record</P>\r\n");
    }
  }
  if (damaged) pieces.back().resize(pieces.back().size() - 30);
  const auto joined = [&](std::size_t from, std::size_t to) {
    std::string bytes;
    for (std::size_t i = from; i < to; ++i) {
      if (i == damage && damage_at) *damage_at = bytes.size();
      bytes += pieces[i];
    }
    return bytes;
  };
  if (form.kind != Kind::Wacz) {
    crawl.files[form.FileName()] = joined(0, pieces.size());
    test::WriteFileBytes(crawl.path, crawl.files.begin()->second);
    return crawl;
  }
  // The pages list the pages last first: the zip's order is the order read.
  std::string pages = "{\"format\": \"json-pages-1.0\", \"id\": \"pages\"}\n";
  const std::vector<CrawlPage> listed = CrawlPages();
  for (auto page = listed.rbegin(); page != listed.rend(); ++page)
    pages += "{\"url\": \"" + page->uri + "\", \"ts\": \"2024-05-01T10:00:00Z\"}\n";
  const std::size_t half = pieces.size() / 2;
  const std::vector<std::string> files = form.InnerFiles();
  test::Entries entries{
      {files[0], joined(0, half)},
      {files[1], joined(half, pieces.size())},
      {"pages/pages.jsonl", pages},
      {"datapackage.json", "{\"profile\": \"data-package\", \"resources\": []}"},
  };
  test::WriteArchive(crawl.path, test::ArchiveKind::Zip, entries);
  for (std::size_t i = 0; i < 2; ++i) crawl.files[form.FileName() + "!" + files[i]] = entries[i].second;
  return crawl;
}

// The gzip members of `bytes`, each decompressed, with the compressed offset
// where it starts.
std::vector<std::pair<std::size_t, std::string>> GzipMembers(std::string_view bytes) {
  std::vector<std::pair<std::size_t, std::string>> members;
  std::size_t at = 0;
  while (at < bytes.size()) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    z.avail_in = static_cast<uInt>(bytes.size() - at);
    std::string out;
    int r = Z_OK;
    while (r == Z_OK) {
      char block[4096];
      z.next_out = reinterpret_cast<Bytef*>(block);
      z.avail_out = sizeof block;
      r = inflate(&z, Z_NO_FLUSH);
      out.append(block, sizeof block - z.avail_out);
    }
    const std::size_t used = bytes.size() - at - z.avail_in;
    inflateEnd(&z);
    EXPECT_EQ(r, Z_STREAM_END) << "a damaged member at byte " << at;
    if (r != Z_STREAM_END) break;
    members.emplace_back(at, std::move(out));
    at += used;
  }
  return members;
}

struct WarcHeader {
  std::map<std::string, std::string> fields;
  std::string block;
  std::size_t size = 0;  // the bytes of the record, up to its blank lines' end
};

// The first record of `bytes`: its fields and its block of Content-Length bytes.
WarcHeader ParseRecord(std::string_view bytes) {
  WarcHeader header;
  const std::size_t end = bytes.find("\r\n\r\n");
  EXPECT_NE(end, std::string_view::npos);
  EXPECT_EQ(bytes.substr(0, 10), "WARC/1.0\r\n");
  std::size_t at = bytes.find("\r\n") + 2;
  while (at < end) {
    const std::size_t line_end = bytes.find("\r\n", at);
    const std::string_view line = bytes.substr(at, line_end - at);
    const std::size_t colon = line.find(": ");
    header.fields[std::string(line.substr(0, colon))] = std::string(line.substr(colon + 2));
    at = line_end + 2;
  }
  const std::size_t length = std::stoul(header.fields["Content-Length"]);
  header.block = std::string(bytes.substr(end + 4, length));
  EXPECT_EQ(bytes.substr(end + 4 + length, 4), "\r\n\r\n");
  header.size = end + 4 + length + 4;
  return header;
}

struct ArcHeader {
  std::string url;
  std::string date;
  std::size_t size = 0;  // the bytes of the record, up to the line end after its block
};

// The first ARC record of `bytes`: its URL and date, and its size.
ArcHeader ParseArcRecord(std::string_view bytes) {
  ArcHeader header;
  const std::size_t lf = bytes.find('\n');
  std::istringstream line{std::string(bytes.substr(0, lf))};
  std::string ip, type;
  std::size_t length = 0;
  line >> header.url >> ip >> header.date >> type >> length;
  EXPECT_TRUE(line) << bytes.substr(0, lf);
  EXPECT_EQ(bytes.substr(lf + 1 + length, 1), "\n");
  header.size = lf + 1 + length + 1;
  return header;
}

std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> lines;
  std::size_t at = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string::npos; at = lf + 1, lf = text.find('\n', at))
    lines.push_back(json::parse(text.substr(at, lf - at)));
  EXPECT_EQ(at, text.size()) << "the last line has no line end";
  return lines;
}

// The text of the one-page form for the page, in UTF-8 with LF.
std::string OnePageText(const fs::path& dir, const CrawlPage& page) {
  std::ofstream(dir / "page.htm", std::ios::binary) << page.body;
  const test::ConverterEnd end = test::RunConverter(
      {"-q", "--input-encoding", "auto", "--output-encoding", "utf-8", "--newline", "lf", "page.htm", "page.txt"},
      dir);
  EXPECT_EQ(end.status, 0) << end.err;
  return test::ReadFileBytes(dir / "page.txt");
}

TEST(RecordDigest, IsTheBase32OfTheSha1) {
  EXPECT_EQ(Sha1Digest("abc"), "sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5");
  EXPECT_EQ(Sha1Digest(""), "sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ");
}

// A long text is read in pieces spread over it: a page that changes
// language part way has both; the page's own declaration settles a text
// that could be either.
TEST(LanguageIdentification, SeesBothHalvesOfALongPageAndTakesTheHint) {
  const std::string english = test::Repeat("The library is closed on Mondays, and books may be returned at the door. ", 60);
  const std::string japanese = test::Repeat("図書館は月曜日に休館します。本の返却は入口の箱にお願いします。", 60);
  const LanguageGuess mixed = IdentifyLanguage(english + "\n" + japanese, "");
  std::set<std::string> codes;
  for (const auto& [code, percent] : mixed.languages) codes.insert(code);
  EXPECT_TRUE(codes.count("en") && codes.count("ja")) << mixed.language;

  const std::string kanji = "漢字文化";
  EXPECT_EQ(IdentifyLanguage(kanji, "").language, "zh-Hant");
  EXPECT_EQ(IdentifyLanguage(kanji, "ja").language, "ja");
  EXPECT_EQ(IdentifyLanguage(kanji, "zh").language, "zh");
}

TEST(LanguageIdentification, TheHtmlElementsLangAttributeIsTheHint) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"<!DOCTYPE html><html lang=\"ja-JP\"><p>x", "ja-jp"},
      {"<HTML LANG=en><BODY>", "en"},
      {"<html xml:lang='ko'>", "ko"},
      {"<html><body lang=fr>", ""},
      {"<htmlx lang=ja>", ""},
      {"<html lang=\"ja\r\n\">", "ja"},
  };
  for (const auto& [page, lang] : cases) EXPECT_EQ(PageLanguageAttribute(page), lang) << page;
  EXPECT_TRUE(LanguageListed("zh-Hant", {"ja", "ZH"}));
  EXPECT_FALSE(LanguageListed("zh", {"zh-Hant"}));
  EXPECT_FALSE(LanguageListed("jav", {"ja"}));
}

class CrawlRecordsTest : public ::testing::TestWithParam<CrawlForm> {};

// Every page of the crawl is a line, in order; its offset and length give
// back its own record in the file its source names, and its text is the
// one-page form's.
TEST_P(CrawlRecordsTest, JsonLinesLeadBackToTheirRecords) {
  const CrawlForm& form = GetParam();
  TempDir dir;
  const Crawl crawl = WriteCrawl(dir.path(), form);
  const test::ConverterEnd end = test::RunConverter(
      {"--batch", "-q", "--input-encoding", "auto", "--format", "jsonl", "-o", "-", form.FileName()}, dir.path());
  ASSERT_EQ(end.status, 0) << end.err;
  const std::vector<json> lines = JsonLines(end.out);
  const std::vector<CrawlPage> pages = CrawlPages();
  ASSERT_EQ(lines.size(), pages.size()) << end.out;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const json& line = lines[i];
    SCOPED_TRACE(pages[i].uri);
    EXPECT_EQ(line["url"], pages[i].uri);
    EXPECT_EQ(line["outcome"], "completed");
    EXPECT_EQ(line["title"], pages[i].title);
    EXPECT_EQ(line["language"], pages[i].language);
    ASSERT_FALSE(line["languages"].empty());
    EXPECT_EQ(line["languages"][0][0], pages[i].language);
    EXPECT_EQ(line["date"], WarcDate(NumberOf(pages[i].uri)));
    const auto file = crawl.files.find(line["source"]);
    ASSERT_NE(file, crawl.files.end()) << line["source"];
    const std::size_t offset = line["offset"];
    const std::size_t length = line["length"];
    ASSERT_LE(offset + length, file->second.size());
    std::string record = file->second.substr(offset, length);
    if (form.gzip) {
      const auto members = GzipMembers(record);
      ASSERT_EQ(members.size(), 1u) << "the span is one whole member";
      record = members[0].second;
    }
    if (form.kind == Kind::Arc) {
      const ArcHeader header = ParseArcRecord(record);
      EXPECT_EQ(header.url, line["url"]);
      EXPECT_EQ(header.date, ArcDate(NumberOf(pages[i].uri)));
      EXPECT_TRUE(line["record_id"].is_null());
      EXPECT_EQ(header.size, record.size()) << "the span ends with the record";
    } else {
      const WarcHeader header = ParseRecord(record);
      EXPECT_EQ(header.fields.at("WARC-Record-ID"), line["record_id"]);
      EXPECT_EQ(header.fields.at("WARC-Target-URI"), line["url"]);
      EXPECT_EQ(header.fields.at("WARC-Date"), line["date"]);
      EXPECT_EQ(header.size, record.size()) << "the span ends with the record";
    }
    const std::string text = OnePageText(dir.path(), pages[i]);
    EXPECT_EQ(line["text"], text);
    EXPECT_EQ(line["digest"], Sha1Digest(text));
  }
  if (form.kind == Kind::Wacz) {
    // The pages of the first WARC, then those of the second, whatever the
    // pages list says.
    EXPECT_EQ(lines[1]["source"], form.FileName() + "!" + form.InnerFiles()[0]);
    EXPECT_EQ(lines[2]["source"], form.FileName() + "!" + form.InnerFiles()[1]);
  } else {
    for (const json& line : lines) EXPECT_EQ(line["source"], form.FileName());
  }
}

// The WET file holds a warcinfo and one conversion record per page, each a
// gzip member whose digest is its block's.
TEST_P(CrawlRecordsTest, WetRecordsReadBackWithTheirDigests) {
  const CrawlForm& form = GetParam();
  TempDir dir;
  WriteCrawl(dir.path(), form);
  const std::vector<std::string> common{"--batch", "-q", "--input-encoding", "auto", form.FileName()};
  std::vector<std::string> jsonl = common, wet = common;
  jsonl.insert(jsonl.end(), {"--format", "jsonl", "-o", "-"});
  wet.insert(wet.end(), {"--format", "wet", "-o", "out.warc.wet.gz"});
  const test::ConverterEnd lines_end = test::RunConverter(jsonl, dir.path());
  ASSERT_EQ(lines_end.status, 0) << lines_end.err;
  const std::vector<json> lines = JsonLines(lines_end.out);
  const test::ConverterEnd end = test::RunConverter(wet, dir.path());
  ASSERT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(end.out, "");

  const auto members = GzipMembers(test::ReadFileBytes(dir.path() / "out.warc.wet.gz"));
  ASSERT_EQ(members.size(), lines.size() + 1);
  const WarcHeader info = ParseRecord(members[0].second);
  EXPECT_EQ(info.fields.at("WARC-Type"), "warcinfo");
  EXPECT_EQ(info.fields.at("WARC-Filename"), "out.warc.wet.gz");
  EXPECT_NE(info.block.find("software: Sorvelin"), std::string::npos);
  EXPECT_NE(info.block.find("input-encoding=auto"), std::string::npos);
  std::set<std::string> ids{info.fields.at("WARC-Record-ID")};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]["url"].get<std::string>());
    const WarcHeader record = ParseRecord(members[i + 1].second);
    EXPECT_EQ(record.fields.at("WARC-Type"), "conversion");
    EXPECT_EQ(record.fields.at("WARC-Target-URI"), lines[i]["url"]);
    EXPECT_EQ(record.fields.at("WARC-Date"), lines[i]["date"]);
    // An ARC's records have no id to refer to.
    if (lines[i]["record_id"].is_null()) EXPECT_EQ(record.fields.count("WARC-Refers-To"), 0u);
    else EXPECT_EQ(record.fields.at("WARC-Refers-To"), lines[i]["record_id"]);
    EXPECT_EQ(record.fields.at("Content-Type"), "text/plain");
    EXPECT_EQ(record.block, lines[i]["text"]);
    EXPECT_EQ(record.fields.at("WARC-Block-Digest"), Sha1Digest(record.block));
    EXPECT_EQ(record.fields.at("WARC-Identified-Content-Language").substr(0, 2), lines[i]["language"]);
    EXPECT_TRUE(ids.insert(record.fields.at("WARC-Record-ID")).second) << "a new record id each";
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, CrawlRecordsTest, ::testing::ValuesIn(kCrawlForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged record in the middle fails alone, naming where it starts, and
// the pages after it are read; a cut last record fails the file it is in
// (in a WACZ, the WARC inside it, as a line of its own).
TEST_P(CrawlRecordsTest, ADamagedRecordFailsAloneAndACutEndFailsTheFile) {
  const CrawlForm& form = GetParam();
  TempDir dir;
  std::size_t damage_at = 0;
  const Crawl crawl = WriteCrawl(dir.path(), form, /*damaged=*/true, &damage_at);
  const test::ConverterEnd end =
      test::RunConverter({"--batch", "-q", "--input-encoding", "auto", "--format", "jsonl", "-o", "-", "--report",
                          "report.jsonl", form.FileName()},
                         dir.path());
  EXPECT_EQ(end.status, 1) << end.err;
  // The damage is in the last file that holds records.
  const std::string file = crawl.files.rbegin()->first;
  std::vector<std::string> seen;
  for (const json& line : JsonLines(end.out))
    seen.push_back(line["outcome"] == "completed" ? line["url"].get<std::string>()
                                                  : line["message"].get<std::string>());
  std::vector<std::string> expected{
      "http://example.jp/sjis.html", "http://example.com/english.html", "http://example.cn/zh.html",
      file + ": " + (form.gzip ? "damaged gzip data in the member at byte " : "damaged: no record starts at byte ") +
          std::to_string(damage_at),
      "http://example.kr/ko.html", "http://example.jp/euc.html"};
  const std::string cut = file + ": damaged: the last record ends early";
  if (form.kind == Kind::Wacz) expected.push_back(cut);
  EXPECT_EQ(seen, expected);
  const std::vector<json> report = JsonLines(test::ReadFileBytes(dir.path() / "report.jsonl"));
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back()["outcome"], "failed");
  EXPECT_EQ(report.back()["message"], cut);
}

struct LanguagesCase {
  const char* name;
  const char* languages;
  std::vector<std::string> kept;  // the URIs completed; the other pages are skipped
};

class LanguagesTest : public ::testing::TestWithParam<std::tuple<CrawlForm, LanguagesCase>> {};

// Only the pages in a listed language become records; the others are
// reported skipped, counted, and leave the exit status at 0.
TEST_P(LanguagesTest, KeepsThePagesOfTheListedLanguages) {
  const auto& [form, c] = GetParam();
  TempDir dir;
  WriteCrawl(dir.path(), form);
  const test::ConverterEnd end =
      test::RunConverter({"--batch", "--input-encoding", "auto", "--format", "wet", "-o", "out/", "--languages",
                          c.languages, "--report", "report.jsonl", form.FileName()},
                         dir.path());
  ASSERT_EQ(end.status, 0) << end.err;
  const std::size_t pages = CrawlPages().size();
  EXPECT_NE(end.err.find(std::to_string(c.kept.size()) + " completed, 0 failed, 0 rejected, 0 cancelled, " +
                         std::to_string(pages - c.kept.size()) + " skipped"),
            std::string::npos)
      << end.err;
  std::vector<std::string> completed;
  for (const json& line : JsonLines(test::ReadFileBytes(dir.path() / "report.jsonl"))) {
    if (line["outcome"] == "completed") completed.push_back(line["source"]);
    else EXPECT_EQ(line["outcome"], "skipped") << line.dump();
  }
  EXPECT_EQ(completed, c.kept);
  std::vector<std::string> written;
  for (const auto& [offset, member] :
       GzipMembers(test::ReadFileBytes(dir.path() / "out" / (form.FileName() + ".warc.wet.gz"))))
    if (const WarcHeader record = ParseRecord(member); record.fields.at("WARC-Type") == "conversion")
      written.push_back(record.fields.at("WARC-Target-URI"));
  EXPECT_EQ(written, c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LanguagesTest,
    ::testing::Combine(
        ::testing::ValuesIn(kCrawlForms),
        ::testing::Values(
            LanguagesCase{"Japanese", "ja",
                          {"http://example.jp/sjis.html", "http://example.jp/euc.html", "http://example.jp/jis.html"}},
            LanguagesCase{"EnglishAndChinese", "en,zh", {"http://example.com/english.html", "http://example.cn/zh.html"}},
            LanguagesCase{"KoreanInCapitals", "KO", {"http://example.kr/ko.html"}},
            LanguagesCase{"NoneOfThem", "fr", {}})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The tree of texts keeps the same pages, in its own encoding; a skipped
// page leaves no file.
TEST(LanguagesInTheTree, OnlyTheKeptPagesAreWritten) {
  TempDir dir;
  WriteCrawl(dir.path() / "crawl.warc", false);
  const test::ConverterEnd end = test::RunConverter(
      {"--batch", "--input-encoding", "auto", "-o", "texts", "--languages", "ko,en", "crawl.warc"}, dir.path());
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_NE(end.err.find("2 completed, 0 failed, 0 rejected, 0 cancelled, 4 skipped"), std::string::npos) << end.err;
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "texts"))
    if (entry.is_regular_file()) written.push_back(fs::relative(entry.path(), dir.path() / "texts").string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"example.com/english.txt", "example.kr/ko.txt"}));
  // The tree's own line ends, and no word of the pages skipped.
  EXPECT_NE(test::ReadFileBytes(dir.path() / "texts/example.com/english.txt").find("\r\n"), std::string::npos);
  EXPECT_EQ(end.err.find("zh.html"), std::string::npos) << end.err;
}

struct OutputCase {
  const char* name;
  std::vector<std::string> args;  // after --batch
  int status;
  const char* err;  // a part of standard error
};

class RecordOutputsTest : public ::testing::TestWithParam<OutputCase> {};

// The forms of -o that cannot take records are bad usage before anything is
// read, and no source is touched.
TEST_P(RecordOutputsTest, BadOutputsAreUsageErrors) {
  const OutputCase& c = GetParam();
  TempDir dir;
  WriteCrawl(dir.path() / "crawl.warc", false);
  const std::string before = test::ReadFileBytes(dir.path() / "crawl.warc");
  std::vector<std::string> args{"--batch"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const test::ConverterEnd end = test::RunConverter(args, dir.path());
  EXPECT_EQ(end.status, c.status) << end.err;
  EXPECT_NE(end.err.find(c.err), std::string::npos) << end.err;
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "crawl.warc"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RecordOutputsTest,
    ::testing::Values(
        OutputCase{"OnTheSource", {"--format", "jsonl", "-o", "crawl.warc", "crawl.warc"}, 2, "crawl.warc"},
        OutputCase{"OnTheReport", {"--format", "jsonl", "-o", "r.jsonl", "--report", "r.jsonl", "crawl.warc"}, 2, "the same file"},
        OutputCase{"BothOnStandardOutput", {"--format", "jsonl", "-o", "-", "--report", "-", "crawl.warc"}, 2, "standard output"},
        OutputCase{"UnknownFormat", {"--format", "xml", "-o", "-", "crawl.warc"}, 2, "text, jsonl or wet"},
        OutputCase{"EmptyLanguages", {"--format", "jsonl", "--languages", ",", "-o", "-", "crawl.warc"}, 2, "--languages"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader of standard output that goes away (`| head`) stops the batch as
// SIGPIPE would: the pages after it are cancelled, not each failed.
TEST(RecordsOnAClosedPipe, StopTheBatchAsItsSignalWould) {
  for (const char* format : {"jsonl", "wet"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    // More records than the writer holds back before its first write.
    fs::create_directories(dir.path() / "site");
    for (int i = 0; i < 300; ++i)
      std::ofstream(dir.path() / "site" / ("p" + std::to_string(i) + ".htm")) << test::Repeat("<P>a line of the page", 40);
    test::ConverterRun run;
    run.args = {"--batch", "--format", format, "-o", "-", "--report", "report.jsonl", "site"};
    run.cwd = dir.path();
    run.standard_output_closed = true;
    const test::ConverterEnd end = test::RunConverter(run);
    EXPECT_EQ(end.status, 128 + SIGPIPE) << end.err;
    std::size_t notes = 0;
    for (std::size_t at = 0; (at = end.err.find("Broken pipe", at)) != std::string::npos; ++at) ++notes;
    // The records' end, and the page whose write found it when it was not a flush.
    EXPECT_GE(notes, 1u) << end.err;
    EXPECT_LE(notes, 2u) << end.err;
    const std::vector<json> report = JsonLines(test::ReadFileBytes(dir.path() / "report.jsonl"));
    std::size_t failed = 0, cancelled = 0;
    for (const json& line : report) {
      failed += line["outcome"] == "failed";
      cancelled += line["outcome"] == "cancelled";
    }
    EXPECT_LE(failed, 1u);
    EXPECT_GT(cancelled, 0u);
  }
}

// One shard per source, named after it; a second source of the same file
// name is rejected page by page, as a page whose name is taken.
TEST(RecordShards, OneGzipShardPerSourceAndCollisionsRejected) {
  TempDir dir;
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "b");
  WriteCrawl(dir.path() / "a/crawl.warc", false);
  WriteCrawl(dir.path() / "b/crawl.warc", false);
  WriteCrawl(dir.path() / "other.warc.gz", true);
  const test::ConverterEnd end = test::RunConverter({"--batch", "-q", "--input-encoding", "auto", "--format", "jsonl",
                                                     "-o", "shards/", "--report", "report.jsonl", "a/crawl.warc",
                                                     "other.warc.gz", "b/crawl.warc"},
                                                    dir.path());
  EXPECT_EQ(end.status, 1) << end.err;
  std::vector<std::string> shards;
  for (const auto& entry : fs::directory_iterator(dir.path() / "shards")) shards.push_back(entry.path().filename());
  std::sort(shards.begin(), shards.end());
  EXPECT_EQ(shards, (std::vector<std::string>{"crawl.warc.jsonl.gz", "other.warc.gz.jsonl.gz"}));
  const auto members = GzipMembers(test::ReadFileBytes(dir.path() / "shards/crawl.warc.jsonl.gz"));
  ASSERT_EQ(members.size(), 1u);
  const std::vector<json> lines = JsonLines(members[0].second);
  ASSERT_EQ(lines.size(), CrawlPages().size());
  for (const json& line : lines) EXPECT_EQ(line["source"], "a/crawl.warc");
  const std::vector<json> report = JsonLines(test::ReadFileBytes(dir.path() / "report.jsonl"));
  ASSERT_EQ(report.size(), 3 * CrawlPages().size());
  for (std::size_t i = 0; i < report.size(); ++i) {
    const bool third = i >= 2 * CrawlPages().size();
    EXPECT_EQ(report[i]["outcome"], third ? "rejected" : "completed") << report[i].dump();
    if (third) {
      EXPECT_NE(report[i]["message"].get<std::string>().find("a/crawl.warc"), std::string::npos);
    }
  }
}

// Pages that fail still have their line, with no text; a page of a folder
// has its path in the folder as url and no record fields.
TEST(RecordLines, FailedPagesAndFolderPagesHaveTheirLines) {
  TempDir dir;
  fs::create_directories(dir.path() / "site/sub");
  std::ofstream(dir.path() / "site/sub/a.htm", std::ios::binary) << test::ToCp932("<P>一行");
  // Far more lines than a page may have.
  std::ofstream(dir.path() / "site/b.htm", std::ios::binary) << test::Repeat("x<BR>", 5000);
  const test::ConverterEnd end =
      test::RunConverter({"--batch", "-q", "--format", "jsonl", "-o", "out.jsonl", "site"}, dir.path());
  EXPECT_EQ(end.status, 1) << end.err;
  const std::vector<json> lines = JsonLines(test::ReadFileBytes(dir.path() / "out.jsonl"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["url"], "b.htm");
  EXPECT_EQ(lines[1]["url"], "sub/a.htm");
  EXPECT_EQ(lines[0]["outcome"], "failed");
  EXPECT_FALSE(lines[0]["message"].get<std::string>().empty());
  EXPECT_TRUE(lines[0]["text"].is_null());
  EXPECT_TRUE(lines[0]["digest"].is_null());
  EXPECT_EQ(lines[1]["text"], "\n一行\n");
  for (const json& line : lines) {
    EXPECT_EQ(line["source"], "site");
    EXPECT_TRUE(line["record_id"].is_null());
    EXPECT_TRUE(line["date"].is_null());
    EXPECT_TRUE(line["offset"].is_null());
    EXPECT_TRUE(line["length"].is_null());
  }
}

}  // namespace
}  // namespace sorvelin

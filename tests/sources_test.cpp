// Page sources: a page, a folder walk, every archive kind and WARC records,
// each yielding (name, origin, bytes) in a fixed order.
#include <functional>
#include <gtest/gtest.h>

#include <fstream>

#include "archives.h"
#include "names.h"
#include "page_run.h"
#include "sources.h"
#include "warc.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using test::ArchiveKind;
using test::Entries;
using test::TempDir;
using test::ToCp932;

// Builds small page sources in a temporary folder, reads them through OpenPageSource and compares
// the result with fixed expectations. Read drains a reader into a ReadAll, which keeps a page's
// own error with that page and the error that ended the source apart from it. The folder and
// archive tests share SiteEntries and SitePages; the WARC tests share CrawlRecords and CrawlPages
// and pick from them by index, so the order of those lists matters. Name making, chunked decoding
// and gunzip are also tested directly, without a source.
struct Yielded {
  std::string name;
  std::string bytes;
  std::string http_charset;
  std::string error;
  bool operator==(const Yielded&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Yielded.
// PrintToString escapes unprintable bytes, which keeps a failure on code page 932 text readable.
void PrintTo(const Yielded& y, std::ostream* os) {
  *os << "{" << y.name << ", " << testing::PrintToString(y.bytes) << ", " << y.http_charset << ", "
      << y.error << "}";
}

struct ReadAll {
  std::vector<Yielded> pages;
  // Runs parallel to pages: the origin at an index belongs to the page at that index.
  std::vector<std::string> origins;
  std::string error;
};

ReadAll Read(const fs::path& source) {
  ReadAll all;
  auto reader = OpenPageSource(source.string());
  SourcePage page;
  // One SourcePage is reused for the whole source, so its fields are copied out before the next
  // call overwrites them.
  while (reader->Next(page)) {
    all.pages.push_back({page.name, page.bytes, page.http_charset, page.error});
    all.origins.push_back(page.origin);
  }
  // Asked for after Next has returned false, when the reader has met whatever ended the source.
  all.error = reader->Error();
  return all;
}

// ---------------------------------------------------------------- names

struct NameCase {
  const char* label;
  const char* input;
  const char* expected;  // nullptr: no name
};

class UriPathTest : public testing::TestWithParam<NameCase> {};

TEST_P(UriPathTest, MakesTheOutputName) {
  const auto name = names::UriPath(GetParam().input);
  if (!GetParam().expected) {
    // The message is evaluated only when the expectation fails, which is when a name exists, so
    // the dereference never meets an empty optional.
    EXPECT_FALSE(name.has_value()) << *name;
  } else {
    // ASSERT rather than EXPECT, since the next line dereferences the name and must not run
    // without one.
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, GetParam().expected);
  }
}

// The host is lowered, a page extension is dropped even before a query, and a path ending in a
// slash gets index. Bytes that could split or climb the path, or that are not UTF-8, stay or
// become percent escapes: %2F remains %2F, and a segment of two dots becomes %2E%2E. In "...htm"
// the extension stays, because without it the name would be two dots, the parent folder.
INSTANTIATE_TEST_SUITE_P(
    Uris, UriPathTest,
    testing::Values(
        NameCase{"Page", "http://Example.COM/a/b.html", "example.com/a/b"},
        NameCase{"Root", "http://example.com/", "example.com/index"},
        NameCase{"NoPath", "https://example.com", "example.com/index"},
        NameCase{"Folder", "http://example.com/dir/", "example.com/dir/index"},
        NameCase{"PortAndQuery", "http://example.com:8080/x.htm?q=1&r=*",
                 "example.com%3A8080/x%3Fq=1&r=%2A"},
        NameCase{"FolderWithQuery", "http://example.com/d/?p=2", "example.com/d/index%3Fp=2"},
        NameCase{"PercentDecoded", "http://example.com/%E3%81%82.html", "example.com/あ"},
        NameCase{"EscapedSlashStaysInItsName", "http://example.com/a%2Fb.html", "example.com/a%2Fb"},
        NameCase{"DotsCannotClimb", "http://example.com/../%2E%2E/etc/passwd",
                 "example.com/%2E%2E/%2E%2E/etc/passwd"},
        NameCase{"ReservedCharacters", "http://example.com/a:b|c\"d<e>.html",
                 "example.com/a%3Ab%7Cc%22d%3Ce%3E"},
        NameCase{"PercentKeptApart", "http://example.com/100%25.html", "example.com/100%25"},
        NameCase{"NotUtf8", "http://example.com/%82%A0.html", "example.com/%82%A0"},
        NameCase{"UserAndFragment", "http://user:pw@example.com/a.html#top", "example.com/a"},
        NameCase{"DoubleSlashes", "http://example.com//a//b.htm", "example.com/a/b"},
        NameCase{"DotsKeepTheirExtension", "http://example.com/a/...htm", "example.com/a/...htm"},
        NameCase{"NoScheme", "mailto:someone@example.com", nullptr},
        NameCase{"NoHost", "file:///etc/x.html", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

class RelativePathTest : public testing::TestWithParam<NameCase> {};

TEST_P(RelativePathTest, StaysInsideTheOutputFolder) {
  // The path is made relative first and loses its extension afterwards, so the expected names
  // cover both steps together.
  EXPECT_EQ(names::WithoutExtension(names::RelativePath(GetParam().input)), GetParam().expected);
}

// Single dots and empty parts vanish, but a parent step is escaped, not resolved: "../../x.htm"
// gives "%2E%2E/%2E%2E/x". Just the last dot of the last part can start an extension, so the
// folder a.b keeps its dot. The names ".htm" and "...htm" stay whole, since cutting them would
// leave nothing or two dots.
INSTANTIATE_TEST_SUITE_P(
    Paths, RelativePathTest,
    testing::Values(NameCase{"Plain", "a/b.HTM", "a/b"},
                    NameCase{"WindowsSeparators", "a\\b\\c.html", "a/b/c"},
                    NameCase{"DotsAndEmptyDropped", "./a//./b.htm", "a/b"},
                    NameCase{"Absolute", "/abs/x.htm", "abs/x"},
                    NameCase{"ParentEscaped", "../../x.htm", "%2E%2E/%2E%2E/x"},
                    NameCase{"ControlCharacter", "a\x01.htm", "a%01"},
                    NameCase{"NotUtf8", "\x95x.htm", "%95x"},
                    NameCase{"OnlyLastExtension", "x.tar.htm", "x.tar"},
                    NameCase{"DotInFolderName", "a.b/c", "a.b/c"},
                    NameCase{"LeadingDotIsNoExtension", "d/.htm", "d/.htm"},
                    NameCase{"DotsKeepTheirExtension", "d/...htm", "d/...htm"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PageNameTest, MatchesHtmAndHtmlInAnyCase) {
  for (const char* name : {"a.htm", "a.HTML", "dir/x.HtM", "y.hTmL"}) EXPECT_TRUE(names::IsPageName(name)) << name;
  // Near misses: an extension that merely begins with or contains a page extension, one followed
  // by another extension, and the bare word without a dot.
  for (const char* name : {"a.txt", "a.htmx", "htm", "a.shtml.bak", "a.xhtml5"})
    EXPECT_FALSE(names::IsPageName(name)) << name;
}

// ---------------------------------------------------------------- folders and archives

// A small site: mixed-case names, pages and other files, folders in folders.
const Entries& SiteEntries() {
  // Static, so repeated calls return the same object; the folder test below takes rbegin and rend
  // from separate calls and relies on that. The entries are listed in sorted order, which is also
  // the order the archives are written in.
  static const Entries entries = {
      {"A/b.HTM", "<P>b"},         {"A/c.Html", "<P>c"},         {"A/notes.txt", "not a page"},
      {"index.html", "<P>index"}, {"z/deep/x.htm", "<P>x"},     {"z/photo.jpg", "\xFF\xD8"},
  };
  return entries;
}

const std::vector<Yielded>& SitePages() {
  // Names keep their case and lose the extension. The text file and the photo are missing because
  // they are not pages.
  static const std::vector<Yielded> pages = {
      {"A/b", "<P>b", "", ""},
      {"A/c", "<P>c", "", ""},
      {"index", "<P>index", "", ""},
      {"z/deep/x", "<P>x", "", ""},
  };
  return pages;
}

TEST(FolderSourceTest, WalksPagesInSortedOrder) {
  TempDir dir;
  // Written out of order, so that only sorting gives the order below.
  for (auto it = SiteEntries().rbegin(); it != SiteEntries().rend(); ++it) {
    fs::create_directories((dir.path() / "web" / it->first).parent_path());
    dir.Write("web/" + it->first, it->second);
  }
  // An empty folder must add neither a page nor an error.
  fs::create_directories(dir.path() / "web/empty");
  const ReadAll all = Read(dir.path() / "web");
  EXPECT_EQ(all.error, "");
  EXPECT_EQ(all.pages, SitePages());
  // The origin is the path on disk with its extension, unlike the page's name, which is relative
  // to the source.
  EXPECT_EQ(all.origins.front(), (dir.path() / "web/A/b.HTM").string());
}

TEST(FolderSourceTest, OriginsNameEachPageOnceHoweverTheFolderIsSpelt) {
  TempDir dir;
  fs::create_directories(dir.path() / "web/sub");
  dir.Write("web/a.htm", "a");
  dir.Write("web/sub/b.htm", "b");
  const std::string web = (dir.path() / "web").string();
  // Trailing slashes must not leak into the origins as double slashes, or one page would have
  // several origins depending on how the folder was typed.
  for (const std::string& spelling : {web, web + "/", web + "//"}) {
    const ReadAll all = Read(spelling);
    EXPECT_EQ(all.origins, (std::vector<std::string>{web + "/a.htm", web + "/sub/b.htm"})) << spelling;
    EXPECT_EQ(all.pages, (std::vector<Yielded>{{"a", "a", "", ""}, {"sub/b", "b", "", ""}})) << spelling;
  }
}

TEST(FolderSourceTest, LinkToAFolderAboveIsNotFollowed) {
  TempDir dir;
  fs::create_directories(dir.path() / "web/sub");
  dir.Write("web/sub/p.htm", "p");
  // The target is relative to the link's own folder, web/sub, so it leads to web. Following it
  // would reach p.htm again as sub/up/sub/p, and so on without end.
  fs::create_directory_symlink("..", dir.path() / "web/sub/up");
  const ReadAll all = Read(dir.path() / "web");
  EXPECT_EQ(all.pages, (std::vector<Yielded>{{"sub/p", "p", "", ""}}));
}

struct ArchiveCase {
  const char* label;
  ArchiveKind kind;
  const char* file;
};

class ArchiveSourceTest : public testing::TestWithParam<ArchiveCase> {};

TEST_P(ArchiveSourceTest, IsLaidOutLikeTheFolderItHolds) {
  TempDir dir;
  const fs::path path = dir.path() / GetParam().file;
  test::WriteArchive(path, GetParam().kind, SiteEntries());
  const ReadAll all = Read(path);
  EXPECT_EQ(all.error, "");
  EXPECT_EQ(all.pages, SitePages());
  // An entry's origin is the archive's path, an exclamation mark and the entry's name as stored,
  // extension included.
  EXPECT_EQ(all.origins.front(), path.string() + "!A/b.HTM");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArchiveSourceTest,
                         testing::Values(ArchiveCase{"Zip", ArchiveKind::Zip, "site.zip"},
                                         ArchiveCase{"TarGz", ArchiveKind::TarGz, "site.tar.gz"},
                                         ArchiveCase{"SevenZip", ArchiveKind::SevenZip, "site.7z"},
                                         ArchiveCase{"Lzh", ArchiveKind::Lzh, "site.lzh"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Zip and LZH carry names without a charset; Japanese Windows wrote them in
// code page 932.
class JapaneseNamesTest : public testing::TestWithParam<ArchiveCase> {};

TEST_P(JapaneseNamesTest, AreDecodedFromCodePage932) {
  TempDir dir;
  const fs::path path = dir.path() / GetParam().file;
  // 表 ends in the byte of "\", which must not split the name.
  test::WriteArchive(path, GetParam().kind, {{ToCp932("資料\\表.htm"), "t"}});
  const ReadAll all = Read(path);
  EXPECT_EQ(all.error, "");
  // The backslash between the two parts became a slash, while the byte 0x5C inside 表 did not. That
  // works only if the name is decoded before it is split.
  EXPECT_EQ(all.pages, (std::vector<Yielded>{{"資料/表", "t", "", ""}}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, JapaneseNamesTest,
                         testing::Values(ArchiveCase{"Zip", ArchiveKind::Zip, "names.zip"},
                                         ArchiveCase{"Lzh", ArchiveKind::Lzh, "names.lzh"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ArchiveSourceTest, ZipNamesFlaggedUtf8StayUtf8) {
  TempDir dir;
  const fs::path path = dir.path() / "utf8.zip";
  // The last argument flags the names as UTF-8 in the zip, so they must not be taken for code page
  // 932.
  test::WriteArchive(path, ArchiveKind::Zip, {{"日記/きょう.html", "d"}}, true);
  EXPECT_EQ(Read(path).pages, (std::vector<Yielded>{{"日記/きょう", "d", "", ""}}));
}

struct BrokenCase {
  const char* label;
  ArchiveKind kind;
  const char* file;
};

class BrokenArchiveTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenArchiveTest, YieldsThePagesBeforeTheDamageThenAnError) {
  TempDir dir;
  const fs::path path = dir.path() / GetParam().file;
  // Pages of varied digits, large enough that the cut falls well past the
  // first page even after decompression works ahead in blocks.
  Entries entries;
  // A fixed seed gives the same pages, and so the same cut, in each run.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 6; ++i) {
    std::string page;
    while (page.size() < 60000) {
      // Unsigned 32-bit arithmetic wraps around by definition, which this generator counts on. The
      // shift below drops the low bits, the least random ones, so that the digits vary and the
      // archive stays large after compression.
      seed = seed * 1103515245u + 12345u;
      page += std::to_string(seed >> 8) + "<BR>";
    }
    entries.emplace_back("p" + std::to_string(i) + ".htm", page);
  }
  test::WriteArchive(path, GetParam().kind, entries);
  // Six pages of about equal size cut at three quarters end roughly in the middle of the fifth,
  // p4.
  fs::resize_file(path, fs::file_size(path) * 3 / 4);
  const ReadAll all = Read(path);
  // How many pages come out whole depends on the format's blocks, so only the first is compared,
  // and ASSERT guards the access to it.
  ASSERT_GE(all.pages.size(), 1u);
  EXPECT_EQ(all.pages[0], (Yielded{"p0", entries[0].second, "", ""}));
  EXPECT_NE(all.error, "");
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with the source's path.
  EXPECT_EQ(all.error.rfind(path.string() + ": ", 0), 0u) << all.error;
  EXPECT_LT(all.pages.size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokenArchiveTest,
                         testing::Values(BrokenCase{"TarGz", ArchiveKind::TarGz, "cut.tar.gz"},
                                         BrokenCase{"Lzh", ArchiveKind::Lzh, "cut.lzh"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SourceErrorTest, MissingSourceAndUnknownFormatSayWhich) {
  TempDir dir;
  dir.Write("notes.txt", "just some words\n");
  const ReadAll missing = Read(dir.path() / "nothing-here");
  // Neither case yields a page that could carry the message, so it comes from the reader itself.
  EXPECT_TRUE(missing.pages.empty());
  EXPECT_NE(missing.error.find("nothing-here"), std::string::npos) << missing.error;
  const ReadAll unknown = Read(dir.path() / "notes.txt");
  EXPECT_TRUE(unknown.pages.empty());
  EXPECT_NE(unknown.error.find("notes.txt: "), std::string::npos) << unknown.error;
}

TEST(PageSourceTest, AnEndlessPageStopsAtTheLargestPage) {
  TempDir dir;
  fs::create_directory(dir.path() / "web");
  // /dev/zero supplies bytes without end and its file size says nothing of that, so only counting
  // what has been read can stop it.
  fs::create_symlink("/dev/zero", dir.path() / "zero.htm");
  fs::create_symlink("/dev/zero", dir.path() / "web/zero.htm");
  const ReadAll alone = Read(dir.path() / "zero.htm");
  // A page that is too large is still yielded, with its bytes empty and the reason in its own
  // error.
  ASSERT_EQ(alone.pages.size(), 1u);
  EXPECT_EQ(alone.pages[0].bytes, "");
  EXPECT_NE(alone.pages[0].error.find("larger than the 256 MiB a page may have"), std::string::npos);
  // In a folder only regular files are pages.
  EXPECT_TRUE(Read(dir.path() / "web").pages.empty());
}

TEST(PageSourceTest, APageByItselfIsNamedAfterItsFile) {
  TempDir dir;
  dir.Write("Top.HTML", "<P>top");
  const ReadAll all = Read(dir.path() / "Top.HTML");
  EXPECT_EQ(all.pages, (std::vector<Yielded>{{"Top", "<P>top", "", ""}}));
  EXPECT_EQ(all.error, "");
}

// ---------------------------------------------------------------- WARC

std::string Http(std::string_view status, std::string_view headers, std::string_view body) {
  // Each header in `headers` brings its own line end; the one added after them is the blank line
  // that ends the head. A header passed without its line end would run into the body.
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

// A crawl of a few pages among the records a crawler writes.
std::vector<std::string> CrawlRecords() {
  const std::string sjis = ToCp932("<P>日本語");
  // Tests pick records by index: 2 is the front page, 3 the image, 5 the diary, 6 the gzip body
  // and 7 the damaged chunks. Records 2, 5, 6, 7 and 8 give the five pages of CrawlPages. The
  // first two are not responses, 3 is not HTML and 4 is a redirect. Moving a record would change
  // what those tests check.
  return {
      test::WarcRecord({{"WARC-Type", "warcinfo"}, {"Content-Type", "application/warc-fields"}},
                       "software: test\r\n"),
      test::WarcRecord({{"WARC-Type", "request"},
                        {"WARC-Target-URI", "http://example.com/"},
                        {"Content-Type", "application/http; msgtype=request"}},
                       "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n"),
      test::WarcResponse("http://example.com/",
                         Http("200 OK", "Content-Type: text/html; charset=\"Shift_JIS\"\r\n", sjis)),
      test::WarcResponse("http://example.com/logo.png",
                         Http("200 OK", "Content-Type: image/png\r\n", "\x89PNG\r\n\x1a\n")),
      test::WarcResponse("http://example.com/old.html",
                         Http("301 Moved Permanently",
                              "Location: http://example.com/new.html\r\nContent-Type: text/html\r\n",
                              "<P>moved")),
      test::WarcResponse("<http://example.com/diary/2001.htm>",
                         Http("200 OK",
                              "Content-Type: TEXT/HTML\r\nTransfer-Encoding: chunked\r\n",
                              "5\r\n<P>ab\r\n3;ext=1\r\ncde\r\n0\r\nX-Trailer: t\r\n\r\n")),
      test::WarcResponse("http://example.com/z.html",
                         Http("200 OK", "Content-Type: text/html\r\nContent-Encoding: gzip\r\n",
                              test::Gzip("<P>zipped"))),
      test::WarcResponse("http://example.com/bad.html",
                         Http("200 OK", "Content-Type: text/html\r\nTransfer-Encoding: chunked\r\n",
                              "ZZ\r\nnot hex\r\n")),
      test::WarcResponse("http://example.com/x.html",
                         Http("200 OK", "Content-Type: text/html\r\nContent-Encoding: x-gzip\r\n",
                              test::Gzip("<P>x-zipped"))),
  };
}

// Where `text` stands in the crawl's bytes; in a gzip crawl, one member a
// record, its byte in its record's member and that member's offset.
std::string ChunkAt(std::string_view text, bool gzip) {
  std::size_t plain = 0;
  std::size_t compressed = 0;
  for (const std::string& record : CrawlRecords()) {
    if (const std::size_t at = record.find(text); at != std::string::npos) {
      // In a plain file the offset is the sizes of the records before this one plus the place
      // within it.
      if (!gzip) return "byte " + std::to_string(plain + at);
      return "byte " + std::to_string(at) + " of the gzip member at byte " + std::to_string(compressed);
    }
    plain += record.size();
    // Compressing again here gives the right offset only because Gzip makes the same bytes for the
    // same record as it did when the test wrote the file.
    compressed += test::Gzip(record).size();
  }
  return {};
}

std::vector<Yielded> CrawlPages(bool gzip) {
  // Bytes stay as the server sent them, still in code page 932, beside the charset without its
  // quotes; a response that names none gives an empty one. The damaged body costs only its own
  // page: it keeps its name, has no bytes and carries the error, and the record after it is still
  // read.
  return {
      {"example.com/index", ToCp932("<P>日本語"), "Shift_JIS", ""},
      {"example.com/diary/2001", "<P>abcde", "", ""},
      {"example.com/z", "<P>zipped", "", ""},
      {"example.com/bad", "", "", "http://example.com/bad.html: the chunked body is damaged at " +
                                      ChunkAt("ZZ\r\nnot hex", gzip) + ": the chunk size is not a hexadecimal number"},
      {"example.com/x", "<P>x-zipped", "", ""},
  };
}

struct WarcCase {
  const char* label;
  bool gzip;
};

class WarcSourceTest : public testing::TestWithParam<WarcCase> {};

TEST_P(WarcSourceTest, YieldsTheHtmlResponses) {
  TempDir dir;
  std::string file;
  // Each record becomes a gzip member of its own, which is what ChunkAt assumes when it counts
  // offsets.
  for (const std::string& record : CrawlRecords()) file += GetParam().gzip ? test::Gzip(record) : record;
  const fs::path path = dir.Write(GetParam().gzip ? "crawl.warc.gz" : "crawl.warc", file);
  const ReadAll all = Read(path);
  EXPECT_EQ(all.error, "");
  EXPECT_EQ(all.pages, CrawlPages(GetParam().gzip));
  // A WARC page's origin is its target URI. The diary's URI is written in angle brackets in the
  // record, and they must be gone here.
  EXPECT_EQ(all.origins.front(), "http://example.com/");
  EXPECT_EQ(all.origins[1], "http://example.com/diary/2001.htm");
}

TEST_P(WarcSourceTest, ACutRecordEndsTheCrawlAfterThePagesBeforeIt) {
  TempDir dir;
  std::string file;
  const std::vector<std::string> records = CrawlRecords();
  // A large image between the page and the cut, as crawls have, so that the
  // damage lies past what decompression reads ahead.
  std::string image;
  std::uint32_t seed = 7;
  while (image.size() < 300000) {
    seed = seed * 1103515245u + 12345u;
    // The top byte of the generator is close to random, so gzip can't shrink the image and the
    // distance to the cut holds in both cases.
    image += static_cast<char>(seed >> 24);
  }
  // Half of the diary record, with nothing after it in the file.
  std::string cut = records[5];
  cut.resize(cut.size() / 2);
  for (const std::string& record :
       {records[2], test::WarcResponse("http://example.com/big.jpg",
                                       Http("200 OK", "Content-Type: image/jpeg\r\n", image)),
        cut})
    file += GetParam().gzip ? test::Gzip(record) : record;
  // A gzip member ends with 8 bytes of checksum and length, so removing 10 also takes the last 2
  // bytes of compressed data.
  if (GetParam().gzip) file.resize(file.size() - 10);  // and the member's trailer with it
  // The gzip case is also called cut.warc, so the reader has to recognise gzip by the bytes and
  // not by the name.
  const fs::path path = dir.Write("cut.warc", file);
  const ReadAll all = Read(path);
  ASSERT_EQ(all.pages.size(), 1u);
  // The first page has no error text and so no offset, which lets the plain list serve the gzip
  // case too.
  EXPECT_EQ(all.pages[0], CrawlPages(false)[0]);
  // A file that ends inside a record is an error of the source, not a page with an error as for
  // the damaged records below.
  EXPECT_EQ(all.error.rfind(path.string() + ": ", 0), 0u) << all.error;
}

INSTANTIATE_TEST_SUITE_P(Plain, WarcSourceTest,
                         testing::Values(WarcCase{"Plain", false}, WarcCase{"Gzip", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A damaged record between two pages: `damaged` is its bytes as they stand
// in the file, `error` what the reader says of it, given the file's bytes.
struct DamagedRecordCase {
  const char* label;
  bool gzip;
  std::string damaged;
  // A function and not a string, because offsets are known only once the test has put the file
  // together.
  std::function<std::string(const std::string& file)> error;
};

// A gzip member whose deflate data starts with a block of the reserved type.
std::string BrokenMember(const std::string& record) {
  std::string member = test::Gzip(record);
  // A gzip header without optional fields takes 10 bytes, so index 10 is the first deflate byte.
  // The low three bits of 0xff set the last-block flag and block type 3, which deflate reserves.
  member[10] = '\xff';
  return member;
}

std::string WithLength(std::string record, const std::string& length) {
  // 16 is the length of the searched text, so `at` is where the number starts. The first match is
  // the WARC header's, which stands before the HTTP part. The record must have that header, and
  // its content is left alone, so the new length no longer fits it.
  const size_t at = record.find("Content-Length: ") + 16;
  return record.replace(at, record.find('\r', at) - at, length);
}

// A zip's WARCs are read only under archive/, as a WACZ holds them, and in
// the zip's order; its pages stay pages, and a tar with the same entries
// is only a tar.
TEST(WaczSourceTest, AZipsWarcsUnderArchiveAreReadInTheZipsOrder) {
  TempDir dir;
  const std::vector<std::string> records = CrawlRecords();
  // The order puts b before a, so sorting would show in the result. The two entries that must be
  // skipped, one outside archive/ and one that is no WARC, hold the record with damaged chunks,
  // which would add a page with an error if read.
  const test::Entries entries{{"archive/b.warc.gz", test::Gzip(records[2])},
                              {"a.htm", "<P>a"},
                              {"archive/a.warc", records[5]},
                              {"other/c.warc", records[7]},
                              {"archive/d.cdx", records[7]}};
  test::WriteArchive(dir.path() / "site.zip", test::ArchiveKind::Zip, entries);
  test::WriteTar(dir.path() / "site.tar", entries);
  const ReadAll zip = Read(dir.path() / "site.zip");
  EXPECT_EQ(zip.error, "");
  EXPECT_EQ(zip.pages, (std::vector<Yielded>{CrawlPages(false)[0], {"a", "<P>a", "", ""}, CrawlPages(false)[1]}));
  const ReadAll tar = Read(dir.path() / "site.tar");
  EXPECT_EQ(tar.pages, (std::vector<Yielded>{{"a", "<P>a", "", ""}}));
}

class DamagedRecordTest : public testing::TestWithParam<DamagedRecordCase> {};

TEST_P(DamagedRecordTest, FailsAloneAndTheNextRecordIsRead) {
  const DamagedRecordCase& c = GetParam();
  TempDir dir;
  const std::vector<std::string> records = CrawlRecords();
  const auto encode = [&](const std::string& record) { return c.gzip ? test::Gzip(record) : record; };
  // The damaged bytes go in as they are, since a gzip case brings its own member or garbage; only
  // the records around them are encoded.
  const std::string file = encode(records[2]) + c.damaged + encode(records[5]);
  const fs::path path = dir.Write(c.gzip ? "odd.warc.gz" : "odd.warc", file);
  const ReadAll all = Read(path);
  EXPECT_EQ(all.error, "");
  // The damage shows as one page without name or bytes whose error starts with the file's path.
  // The source's own error stays empty, because reading went on to the diary page.
  EXPECT_EQ(all.pages, (std::vector<Yielded>{CrawlPages(false)[0], {"", "", "", path.string() + ": " + c.error(file)},
                                             CrawlPages(false)[1]}));
}

INSTANTIATE_TEST_SUITE_P(
    Warc, DamagedRecordTest,
    testing::Values(
        DamagedRecordCase{"GarbageBetweenRecords", false, "garbage\r\n" + CrawlRecords()[3],
                          [](const std::string& file) {
                            // The image record behind the garbage is whole but not HTML, so the
                            // garbage adds one error and nothing else.
                            return "damaged: no record starts at byte " + std::to_string(file.find("garbage"));
                          }},
        DamagedRecordCase{"LengthNotANumber", false, WithLength(CrawlRecords()[6], "12x"),
                          [](const std::string& file) {
                            // The offset is that of the header line, not of the record's start.
                            return "damaged: the Content-Length \"12x\" at byte " +
                                   std::to_string(file.find("Content-Length: 12x")) + " is not a length";
                          }},
        DamagedRecordCase{"LengthTooShort", false, WithLength(CrawlRecords()[3], "4"),
                          [](const std::string& file) {
                            // The searched text is 25 bytes long: 17 for the header, 4 for the two
                            // line ends and 4 for "HTTP", the content the length admits. The next
                            // record is expected right after those 4 bytes, in the middle of the
                            // real content.
                            return "damaged: no record starts at byte " +
                                   std::to_string(file.find("Content-Length: 4\r\n\r\nHTTP") + 25);
                          }},
        DamagedRecordCase{"NoLength", false,
                          "WARC/1.0\r\nWARC-Type: response\r\n\r\nHTTP/1.1 200 OK\r\n\r\n<P>lost\r\n\r\n",
                          [](const std::string& file) {
                            // The blank line directly after the type is part of the search, so
                            // that it finds this record and not one with further headers.
                            return "damaged: the record at byte " + std::to_string(file.find("WARC/1.0\r\nWARC-Type: response\r\n\r\n")) +
                                   " has no Content-Length";
                          }},
        DamagedRecordCase{"BrokenGzipMember", true, BrokenMember(CrawlRecords()[6]),
                          [](const std::string&) {
                            // The damaged member directly follows the first one, so its offset is
                            // the compressed size of that first member.
                            return "damaged gzip data in the member at byte " +
                                   std::to_string(test::Gzip(CrawlRecords()[2]).size());
                          }},
        DamagedRecordCase{"GarbageBetweenMembers", true, "garbage" + test::Gzip(CrawlRecords()[3]),
                          [](const std::string&) {
                            // Bytes that begin no member are reported like a damaged member at the
                            // place where one was due; the image member glued to them adds no
                            // page.
                            return "damaged gzip data in the member at byte " +
                                   std::to_string(test::Gzip(CrawlRecords()[2]).size());
                          }}),
    [](const auto& info) { return std::string(info.param.label); });

struct ChunkedCase {
  const char* label;
  std::string body;
  std::string decoded;  // when whole
  std::size_t at;       // when damaged: where the wrong size line starts
  std::string what;     // empty when whole
};

class ChunkedBodyTest : public testing::TestWithParam<ChunkedCase> {};

TEST_P(ChunkedBodyTest, DecodesOrNamesTheDamagedSizeLine) {
  const ChunkedCase& c = GetParam();
  std::string decoded;
  readers::ChunkDamage damage;
  const bool whole = readers::DecodeChunked(c.body, decoded, &damage);
  // An empty `what` marks a body that must decode; what a failed call leaves in `decoded` is not
  // checked.
  EXPECT_EQ(whole, c.what.empty());
  if (whole) {
    EXPECT_EQ(decoded, c.decoded);
  } else {
    EXPECT_EQ(damage.at, c.at);
    EXPECT_EQ(damage.what, c.what);
  }
}

// `at` counts from the start of the body and names the size line even if the fault is in the
// chunk's data. In "2\r\nab\r\n" the size line takes 3 bytes and the data with its line end 4, so
// the next size line starts at 7. The largest size fits 64 bits, but adding it to a position would
// wrap around. A body that stops without a chunk of size 0 counts as damaged, even though its
// chunks are whole.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ChunkedBodyTest,
    testing::Values(
        ChunkedCase{"Whole", "5\r\n<P>ab\r\n3;x=1\r\ncde\r\n0\r\n\r\n", "<P>abcde", 0, ""},
        // Sizes of two hexadecimal digits, in either case, read as decimal or by their last digit would differ.
        ChunkedCase{"SizesOfTwoDigits", "10\r\n<P>0123456789abc\r\n1A\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n0\r\n\r\n",
                    "<P>0123456789abcABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, ""},
        ChunkedCase{"LargestSizeThatFits", "ffffffffffffffff\r\nab", "", 0, "the chunk runs past the end of the body"},
        // 2^64 + 5 read modulo 2^64 would be a chunk of 5; read as 0 it was the end.
        ChunkedCase{"SizeOverflowsAfterAChunk", "2\r\nab\r\n10000000000000005\r\ncdefg\r\n0\r\n\r\n", "", 7,
                    "the chunk size overflows"},
        ChunkedCase{"SizeNotHexadecimal", "2\r\nab\r\nzz\r\n", "", 7, "the chunk size is not a hexadecimal number"},
        ChunkedCase{"SizeWithASign", "-2\r\nab\r\n0\r\n\r\n", "", 0, "the chunk size is not a hexadecimal number"},
        ChunkedCase{"ChunkLongerThanItsSize", "2\r\nabc\r\n0\r\n\r\n", "", 0,
                    "the chunk does not end where its size says"},
        ChunkedCase{"NoLastChunk", "2\r\nab\r\n", "", 7, "no chunk size line"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GzipBodyTest, StopsAtItsBoundAndAtACancelRequest) {
  const std::string body = test::Gzip(std::string(300000, 'x'));
  std::string out;
  std::string error;
  // The bound is inclusive: 300000 bytes pass at 300000 and fail at 299999.
  EXPECT_EQ(readers::Gunzip(body, out, error, 300000), readers::Inflated::Whole);
  EXPECT_EQ(out.size(), 300000u);
  // Cleared first, so that the check after the next call shows that an oversized body leaves no
  // partial output.
  out.clear();
  EXPECT_EQ(readers::Gunzip(body, out, error, 299999), readers::Inflated::TooLarge);
  EXPECT_TRUE(out.empty());
  // Set before the call, so the result doesn't depend on timing.
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(readers::Gunzip(body, out, error, 300000, &cancel), readers::Inflated::Cancelled);
  // Half of the compressed bytes end before the deflate data does, which must count as damage and
  // not as a shorter whole body.
  EXPECT_EQ(readers::Gunzip(body.substr(0, body.size() / 2), out, error), readers::Inflated::Damaged);
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace sorvelin

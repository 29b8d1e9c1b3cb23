/*
 * Makes test text in other encodings. Convert drives iconv for both Recode, which reports a failed
 * conversion to the test, and RoundTrips, which only answers yes or no. KeepJapanese filters text
 * through RoundTrips one character at a time, while EucJpToIso2022Jp rewrites the bytes itself
 * without iconv.
 */
#include "recode.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

namespace sorvelin::test {
namespace {

// Converts all of `bytes`; false when a character does not convert.
bool Convert(std::string_view bytes, const char* from, const char* to, std::string& out) {
  iconv_t handle = iconv_open(to, from);
  if (handle == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char* in = const_cast<char*>(bytes.data());
  size_t left = bytes.size();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    char* put = buffer;
    size_t room = sizeof buffer;
    const size_t done = left > 0 ? iconv(handle, &in, &left, &put, &room) : iconv(handle, nullptr, nullptr, &put, &room);
    out.append(buffer, static_cast<size_t>(put - buffer));
    // A full buffer is no failure: its bytes are already appended, and iconv has advanced `in` and
    // `left`, so the next pass resumes there.
    if (done == static_cast<size_t>(-1) && errno == E2BIG) continue;
    if (done == static_cast<size_t>(-1)) ok = false;
    if (!ok || left == 0) break;
  }
  if (ok && left == 0) {
    char* put = buffer;
    size_t room = sizeof buffer;
    // A stateful target encoding may still owe a closing escape sequence, which iconv writes only
    // when called without input.
    iconv(handle, nullptr, nullptr, &put, &room);
    out.append(buffer, static_cast<size_t>(put - buffer));
  }
  iconv_close(handle);
  return ok;
}

// Expects the first byte of a character: 0xE3 gives 3.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::string Recode(std::string_view bytes, const char* from, const char* to) {
  std::string out;
  // The failure is non-fatal, so the caller still gets whatever was converted before the stop.
  if (!Convert(bytes, from, to, out)) ADD_FAILURE() << "iconv cannot convert the text from " << from << " to " << to;
  return out;
}

bool RoundTrips(std::string_view utf8, const char* to) {
  std::string there;
  std::string back;
  // Comparing with the input also rejects characters that convert but come back as a different
  // one.
  return Convert(utf8, "UTF-8", to, there) && Convert(there, to, "UTF-8", back) && back == utf8;
}

std::string KeepJapanese(std::string_view utf8) {
  static std::unordered_map<std::string, bool> known;  // per character, since iconv is slow one by one
  std::string kept;
  for (size_t i = 0; i < utf8.size();) {
    // Clipped to the bytes left, so a character cut off at the end stays within the text.
    const size_t length = std::min(Utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    const std::string character(utf8.substr(i, length));
    auto found = known.find(character);
    if (found == known.end()) {
      found = known.emplace(character, RoundTrips(character, "CP932") && RoundTrips(character, "EUC-JP-MS")).first;
    }
    if (found->second) kept += character;
    i += length;
  }
  return kept;
}

std::string EucJpToIso2022Jp(std::string_view euc) {
  enum { Ascii, Jis0208, Jis0212, Katakana } set = Ascii;
  std::string out;
  // Writes an escape only when the character set changes, so a run of characters shares one. The
  // bytes 61 A4 A2 62 become "a", ESC $ B, 24 22, ESC ( B, "b".
  auto select = [&](decltype(set) wanted, std::string_view escape) {
    if (set != wanted) out += escape;
    set = wanted;
  };
  for (size_t i = 0; i < euc.size(); ++i) {
    const auto byte = static_cast<unsigned char>(euc[i]);
    if (byte < 0x80) {
      select(Ascii, "\x1B(B");
      out.push_back(static_cast<char>(byte));
    } else if (byte == 0x8E && i + 1 < euc.size()) {
      // The 0x8E prefix is dropped, since the escape now names the set: 8E B1 becomes 31.
      select(Katakana, "\x1B(I");
      out.push_back(static_cast<char>(euc[++i] & 0x7F));
    } else if (byte == 0x8F && i + 2 < euc.size()) {
      select(Jis0212, "\x1B$(D");
      out.push_back(static_cast<char>(euc[++i] & 0x7F));
      out.push_back(static_cast<char>(euc[++i] & 0x7F));
    } else if (i + 1 < euc.size()) {
      select(Jis0208, "\x1B$B");
      out.push_back(static_cast<char>(byte & 0x7F));
      out.push_back(static_cast<char>(euc[++i] & 0x7F));
    }
  }
  // The text must end in ASCII; nothing is added if it already does.
  select(Ascii, "\x1B(B");
  return out;
}

}  // namespace sorvelin::test

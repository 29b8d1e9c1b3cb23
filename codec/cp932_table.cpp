// The tables are read out of iconv once, code by code, so that the mapping is
// the converter's own and not a copy kept here.
#include "cp932_table.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "codepage.h"

namespace sorvelin::codec {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts one complete unit; false when iconv rejects it or writes nothing.
  bool Convert(const unsigned char* in, size_t in_size, std::array<unsigned char, 8>& out,
               size_t& out_size) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in_ptr = const_cast<char*>(reinterpret_cast<const char*>(in));
    char* out_ptr = reinterpret_cast<char*>(out.data());
    size_t in_left = in_size;
    size_t out_left = out.size();
    if (iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) return false;
    out_size = out.size() - out_left;
    return in_left == 0 && out_size > 0;
  }

 private:
  iconv_t handle_;
};

char32_t ReadUtf32Le(const std::array<unsigned char, 8>& bytes) {
  return static_cast<char32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned>(bytes[3]) << 24);
}

}  // namespace

bool IsUserDefinedArea(unsigned code) {
  return code >= 0xF040 && code <= 0xF9FC && IsTrailByte(static_cast<unsigned char>(code & 0xFF));
}

const Cp932Table& Cp932Table::Get() {
  static const Cp932Table table;
  return table;
}

Cp932Table::Cp932Table() : to_unicode_(0x10000, kNoCharacter), from_unicode_(0x10000, 0) {
  Converter decoder("UTF-32LE", "CP932");
  Converter encoder("CP932", "UTF-32LE");
  std::array<unsigned char, 8> out{};
  size_t size = 0;
  for (unsigned code = 0; code < 0x10000; ++code) {
    const auto lead = static_cast<unsigned char>(code >> 8);
    const auto trail = static_cast<unsigned char>(code & 0xFF);
    unsigned char in[2];
    size_t in_size = 0;
    if (code < 0x100) {
      in[0] = trail;
      in_size = 1;
    } else if (IsLeadByte(lead) && IsTrailByte(trail)) {
      in[0] = lead;
      in[1] = trail;
      in_size = 2;
    } else {
      continue;
    }
    if (decoder.Convert(in, in_size, out, size) && size == 4) to_unicode_[code] = ReadUtf32Le(out);
  }
  // The encoder picks among duplicates as Windows does; only a choice that
  // reads back as the same character is taken, so its one-way mappings
  // (U+00A5 to 5C and the like) are left out here.
  for (unsigned code = 0; code < 0x10000; ++code) {
    const char32_t character = to_unicode_[code];
    if (character == kNoCharacter || character >= 0x10000 || from_unicode_[character] != 0) continue;
    const unsigned char in[4] = {static_cast<unsigned char>(character & 0xFF),
                                 static_cast<unsigned char>(character >> 8), 0, 0};
    unsigned chosen = code;
    if (encoder.Convert(in, 4, out, size) && size <= 2) {
      const unsigned encoded = size == 1 ? out[0] : out[0] * 256u + out[1];
      if (to_unicode_[encoded] == character) chosen = encoded;
    }
    from_unicode_[character] = static_cast<std::uint16_t>(chosen);
  }
  for (unsigned code = 0xF040; code <= 0xF9FC; ++code) {
    if (IsUserDefinedArea(code)) carriers_.push_back(static_cast<std::uint16_t>(code));
  }
  for (unsigned code = 0x8140; code < 0x10000; ++code) {
    const auto lead = static_cast<unsigned char>(code >> 8);
    const auto trail = static_cast<unsigned char>(code & 0xFF);
    if (IsLeadByte(lead) && IsTrailByte(trail) && !IsUserDefinedArea(code) && to_unicode_[code] == kNoCharacter) {
      carriers_.push_back(static_cast<std::uint16_t>(code));
    }
  }
}

}  // namespace sorvelin::codec

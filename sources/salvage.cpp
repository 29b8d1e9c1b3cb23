/*
 * Recovers the leading bytes of gzip, xz or zstd data that may break off early. The format is
 * chosen by the data's first bytes, and its decoder then runs block by block, appending what each
 * step yields until it ends, fails or has made enough. The decoders report no errors: whatever
 * reached the output is the result.
 */
#include "salvage.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

namespace sorvelin::readers {
namespace {

constexpr std::size_t kStep = 1 << 16;

// substr stops at the end of the data, so data shorter than the magic compares unequal.
bool StartsWith(std::string_view data, std::string_view magic) { return data.substr(0, magic.size()) == magic; }

void Inflate(std::string_view in, std::size_t most, std::string& out) {
  z_stream stream{};
  // 15 bits of window, plus 16: a gzip header and trailer.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  char block[kStep];
  int r = Z_OK;
  while (r == Z_OK && out.size() < most) {
    stream.next_out = reinterpret_cast<Bytef*>(block);
    stream.avail_out = sizeof block;
    r = inflate(&stream, Z_SYNC_FLUSH);
    // Appended before `r` is looked at, so the bytes decoded just ahead of the damage are kept.
    out.append(block, sizeof block - stream.avail_out);
    if (r == Z_BUF_ERROR && stream.avail_in == 0) break;  // the cut
  }
  inflateEnd(&stream);
}

void Unxz(std::string_view in, std::size_t most, std::string& out) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) return;
  stream.next_in = reinterpret_cast<const uint8_t*>(in.data());
  stream.avail_in = in.size();
  char block[kStep];
  lzma_ret r = LZMA_OK;
  while (r == LZMA_OK && out.size() < most) {
    stream.next_out = reinterpret_cast<uint8_t*>(block);
    stream.avail_out = sizeof block;
    // LZMA_FINISH tells the decoder that no more input comes, so cut data ends in an error code
    // and not in a wait for more.
    r = lzma_code(&stream, stream.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    out.append(block, sizeof block - stream.avail_out);
  }
  lzma_end(&stream);
}

void Unzstd(std::string_view in, std::size_t most, std::string& out) {
  std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!stream) return;
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  char block[kStep];
  while (out.size() < most) {
    ZSTD_outBuffer output{block, sizeof block, 0};
    const std::size_t r = ZSTD_decompressStream(stream.get(), &output, &input);
    out.append(block, output.pos);
    // Cut input is no error to zstd, which just asks for more; without the last test the loop
    // would not end. A result of 0 means the frame is complete.
    if (ZSTD_isError(r) || r == 0 || (output.pos == 0 && input.pos == input.size)) break;
  }
}

}  // namespace

std::optional<std::string> DecompressedStart(std::string_view compressed, std::size_t most) {
  std::string out;
  // The xz magic needs its length of 6 spelled out because it ends in a zero byte, where a plain
  // literal would be cut.
  if (StartsWith(compressed, "\x1f\x8b")) {
    Inflate(compressed, most, out);
  } else if (StartsWith(compressed, std::string_view("\xfd" "7zXZ\0", 6))) {
    Unxz(compressed, most, out);
  } else if (StartsWith(compressed, "\x28\xb5\x2f\xfd")) {
    Unzstd(compressed, most, out);
  } else {
    return std::nullopt;
  }
  if (out.empty()) return std::nullopt;
  // The decoders test `most` only between blocks, so the last block can pass it.
  out.resize(std::min(out.size(), most));
  return out;
}

}  // namespace sorvelin::readers

// WARC files record by record: the response records whose HTTP Content-Type
// is HTML are pages, their bodies with the transfer and content codings
// undone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sources.h"

namespace sorvelin::readers {

// A stream of bytes: Read gives up to `size` bytes, 0 at the end, -1 on an
// error that Error() describes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual long Read(char* buffer, size_t size) = 0;
  virtual std::string Error() const = 0;
  // Whether a byte's place in the stream is its place in the file: not so
  // for a file decompressed on the way.
  virtual bool SameOffsets() const { return true; }
  // After a failed Read, whether reading can go on past the damage (at the
  // next gzip member); what was read of the damaged part is not given again.
  virtual bool Resume() { return false; }
};

// A gzip file's decompressed bytes that also tell where each gzip member
// lies in the file.
class MemberSource : public ByteSource {
 public:
  // The compressed offset of the member holding decompressed byte `begin`
  // and the length from there to the end of the member holding byte
  // `end - 1`; false when that one has not been read to its end.
  virtual bool Span(std::uint64_t begin, std::uint64_t end, std::uint64_t& offset, std::uint64_t& length) = 0;
  // Whether the member holding byte `end - 1` has been read to its end, or
  // nothing more can be read.
  virtual bool Settled(std::uint64_t end) const = 0;
  // The compressed offset of the member holding decompressed byte `at`,
  // and where its decompressed bytes begin; false when it is forgotten.
  virtual bool MemberAt(std::uint64_t at, std::uint64_t& offset, std::uint64_t& begin) const = 0;
  // Where the decompressed bytes of the member holding byte `at` end; false
  // while that member has not been read to its end, or when it is forgotten.
  virtual bool MemberEnd(std::uint64_t at, std::uint64_t& end) const = 0;
};

// The compressed bytes under a MemberSource: a file, or an archive's entry
// that keeps what it read of the member being inflated, so that reading
// can go back to it after damage.
class CompressedInput {
 public:
  virtual ~CompressedInput() = default;
  // As ByteSource::Read.
  virtual long Read(char* buffer, std::size_t size) = 0;
  // Moves to `offset` from the start; false where it cannot go there.
  virtual bool Seek(std::uint64_t offset) = 0;
  virtual std::string Error() const = 0;
  // Reading will not go back before `offset`.
  virtual void Keep(std::uint64_t offset) { (void)offset; }
};

// Reads a gzip file member by member, through cancellable reads; null
// with `error` set when it cannot be opened, and null with `error` empty
// when it is no gzip file or cannot seek (a pipe).
std::unique_ptr<MemberSource> OpenGzipMembers(const std::filesystem::path& path, const std::string& shown,
                                              const std::atomic<bool>* cancel, std::string& error);
// The same over any input, which starts with a gzip member.
std::unique_ptr<MemberSource> OpenGzipMembers(std::unique_ptr<CompressedInput> input,
                                              const std::atomic<bool>* cancel);

// Records are read until `cancel` is set; a body is inflated with a cancel
// check per block.
std::unique_ptr<PageReader> OpenWarc(std::unique_ptr<ByteSource> bytes, std::string shown,
                                     const std::atomic<bool>* cancel = nullptr);

// Where and how a chunked body is damaged: the offset in the body of the
// chunk size line that is wrong, and what is wrong with it.
struct ChunkDamage {
  std::size_t at = 0;
  std::string what;
};

// A chunked HTTP body decoded; false when the chunks are damaged (a size
// that is not a hexadecimal number, overflows or runs past the body).
bool DecodeChunked(std::string_view body, std::string& out, ChunkDamage* damage = nullptr);

enum class Inflated { Whole, Damaged, TooLarge, Cancelled };

// A gzip body decompressed into at most `most` bytes, with a cancel check
// per block; `error` says what is wrong when it is Damaged.
Inflated Gunzip(std::string_view compressed, std::string& out, std::string& error,
                std::size_t most = kMaxPageBytes, const std::atomic<bool>* cancel = nullptr);

// A header's decimal number: digits only, no sign or space, that fit in 64
// bits; nullopt otherwise.
std::optional<std::uint64_t> DecimalNumber(std::string_view text);

}  // namespace sorvelin::readers

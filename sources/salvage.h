// What a compressed file that was cut short still holds: libarchive keeps the
// bytes of its last unfinished block of 64 KiB, so a small archive cut
// anywhere yields nothing through it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvelin::readers {

// The bytes that gzip, xz or zstd data decompress to up to where they break
// off, at most `most`; nullopt for other data or when nothing decompresses.
std::optional<std::string> DecompressedStart(std::string_view compressed, std::size_t most);

}  // namespace sorvelin::readers

// Generated tag soup: pages with the faults of hand-written HTML (unclosed
// P and LI, misnested inline tags, tables without rows, stray end tags,
// nested lists, comments holding '>'), the same for the same seed on every
// machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvelin::modern::test {

// A page of about `size` bytes (UTF-8), from `seed`.
std::string TagSoup(std::uint64_t seed, std::size_t size);

}  // namespace sorvelin::modern::test

// Holds the engine's token reader against the plain one, read by read, over
// one chunk layout: the same tokens, classes, cursors and unread rest, the
// same progress text, and the same end, error or cancel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "engine.h"
#include "plain_reader.h"
#include "stages.h"

namespace sorvelin::plain {

struct ReaderLayout {
  std::vector<CharacterCodes> chunks;  // slots 0 on; those above last_line are left empty
  int last_line = 0;                   // 0 to 20
  int out_line = 0;                    // OutLine at the first read
  int out_line_step = 0;               // added to OutLine before every later read
  long long cancel_at = -1;            // Cancel pressed at this read (1-based), or never
  std::uint8_t unclassified = 0;       // read i skips ClassifyTag when bit (i % 8) is set
};

namespace detail {

struct Recorder : ProgressSink {
  long long reports = 0;
  long long cancel_at = -1;
  std::string text;
  void ShowProgress() override {}
  void ReportProgress(const std::string& t) override {
    ++reports;
    text = t;
  }
  bool IsCancelRequested() override { return cancel_at >= 0 && reports >= cancel_at; }
  void HideProgress() override {}
};

// How a read ended: kReadOk, kReadCancelled or the error number.
constexpr int kReadOk = -1;
constexpr int kReadCancelled = -2;

template <typename Read>
int Outcome(Read read) {
  try {
    read();
    return kReadOk;
  } catch (const RunCancelled&) {
    return kReadCancelled;
  } catch (const RunError& error) {
    return error.number;
  }
}

inline std::string OutcomeName(int outcome) {
  return outcome == kReadOk          ? "ok"
         : outcome == kReadCancelled ? "cancel"
                                     : "error " + std::to_string(outcome);
}

inline std::string Show(std::string_view text) {
  std::string bytes(text.substr(0, 60));
  if (text.size() > 60) bytes += "... (" + std::to_string(text.size()) + " bytes)";
  return "'" + bytes + "'";
}

// The engine's bytes against the plain reader's codes. memcmp rather than
// the string's own loop, which coverage tracing makes slow on the long texts
// a token keeps after the end of the input.
inline bool Same(std::string_view bytes, const CharacterCodes& codes) {
  const std::string encoded = EncodeCp932(codes);
  return bytes.size() == encoded.size() &&
         (bytes.empty() || std::memcmp(bytes.data(), encoded.data(), bytes.size()) == 0);
}

// The loader never leaves a lead byte standing alone, so a chunk never ends
// in one; one that did would make a double-byte character with the first
// byte of the chunk after it where the plain reader sees two.
inline CharacterCodes WithoutStrayLeadAtEnd(CharacterCodes chunk) {
  if (!chunk.empty() && chunk.back() <= 0xFF && IsLeadByte(static_cast<unsigned char>(chunk.back()))) {
    chunk.pop_back();
  }
  return chunk;
}

inline std::string KindName(int kind) {
  return kind == KindText ? "text" : kind == KindTag ? "tag" : kind == KindEnd ? "end" : "none";
}

}  // namespace detail

// Empty when both readers agree on every read until the run ends; else what
// differed first.
inline std::string CompareReaders(const ReaderLayout& layout) {
  auto engine = std::make_unique<ConversionState>();
  PlainReader plain;
  size_t characters = 0;
  std::string bytes;
  std::vector<size_t> ends;
  for (int i = 0; i <= layout.last_line && i < static_cast<int>(layout.chunks.size()); ++i) {
    const CharacterCodes chunk = detail::WithoutStrayLeadAtEnd(layout.chunks[static_cast<size_t>(i)]);
    bytes += EncodeCp932(chunk);
    ends.push_back(bytes.size());
    plain.slots[static_cast<size_t>(i)] = chunk;
    characters += chunk.size();
  }
  engine->SourceLines.Assign(std::move(bytes), ends);
  engine->LastLine = static_cast<EngineInt>(layout.last_line);
  plain.LastLine = layout.last_line;
  detail::Recorder engine_progress, plain_progress;
  engine_progress.cancel_at = plain_progress.cancel_at = layout.cancel_at;

  // Every read uses up a character, reads an empty chunk slot, or walks one
  // slot past the end; the walk fails at slot 2001.
  const long long most_reads = static_cast<long long>(characters) + 21 + kLineSlots + 2;
  int out_line = layout.out_line;
  int end_reads = 0;
  std::string engine_tag;
  for (long long read = 1; read <= most_reads; ++read) {
    engine->OutLine = static_cast<EngineInt>(out_line);
    plain.OutLine = out_line;
    // Past the end the tag text is already in its classified form, and
    // classifying it again on each of the up to 2000 reads of the walk only
    // costs time.
    const bool classify = !((layout.unclassified >> (read % 8)) & 1) && end_reads < 3;
    const int engine_outcome = detail::Outcome([&] {
      ReadToken(*engine, engine_progress);
      if (classify) ClassifyTag(*engine);
    });
    const int plain_outcome = detail::Outcome([&] {
      plain.ReadToken(plain_progress);
      if (classify) plain.ClassifyTag();
    });
    const auto at = [read] { return "read " + std::to_string(read) + ": "; };
    if (engine_outcome != plain_outcome) {
      return at() + "engine " + detail::OutcomeName(engine_outcome) + ", plain " +
             detail::OutcomeName(plain_outcome);
    }
    if (engine_progress.reports != plain_progress.reports || engine_progress.text != plain_progress.text) {
      return at() + "progress '" + engine_progress.text + "' against '" + plain_progress.text + "'";
    }
    if (engine_outcome != detail::kReadOk) return "";

    const Token& token = engine->Current;
    if (token.Kind != plain.Kind)
      return at() + "kind " + detail::KindName(token.Kind) + " against " + detail::KindName(plain.Kind);
    // A few reads past the end show that the last token stays as it was; on
    // the rest of the walk, comparing a long last text again on each read
    // would only cost time, as much as the whole layout at every read.
    const bool compare_texts = end_reads < 3;
    if (compare_texts && !detail::Same(token.TokenText, plain.TokenText))
      return at() + "text " + detail::Show(token.TokenText) + " against " +
             detail::Show(EncodeCp932(plain.TokenText));
    // The engine keeps a tag's bytes as the page holds them and builds its
    // text when it classifies it; the plain reader rewrites its one text.
    if (token.Kind != KindEnd || classify) {
      engine_tag = classify && token.Kind != KindText ? token.TagText : std::string(token.TagBytes);
    }
    if (compare_texts && !detail::Same(engine_tag, plain.TagText))
      return at() + "tag " + detail::Show(engine_tag) + " against " + detail::Show(EncodeCp932(plain.TagText));
    if (engine->Class != plain.Class)
      return at() + "class " + std::to_string(engine->Class) + " against " + std::to_string(plain.Class);
    if (engine->LineIndex != plain.LineIndex)
      return at() + "LineIndex " + std::to_string(engine->LineIndex) + " against " +
             std::to_string(plain.LineIndex);
    if (engine->AbsorbedCount != plain.AbsorbedCount) {
      return at() + "AbsorbedCount " + std::to_string(engine->AbsorbedCount) + " against " +
             std::to_string(plain.AbsorbedCount);
    }
    const std::string_view chunk = engine->SourceLines[engine->LineIndex];
    const std::string_view unread = chunk.substr(std::min(engine->ChunkPosition, chunk.size()));
    const CharacterCodes& plain_unread = plain.slots[static_cast<size_t>(plain.LineIndex)];
    if (!detail::Same(unread, plain_unread)) {
      return at() + "unread " + detail::Show(unread) + " against " + detail::Show(EncodeCp932(plain_unread));
    }

    if (token.Kind == KindEnd) ++end_reads;
    out_line = (out_line + layout.out_line_step) % 32768;
  }
  return "no end after " + std::to_string(most_reads) + " reads";
}

}  // namespace sorvelin::plain

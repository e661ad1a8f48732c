// What the two stand-in decomposers share: reading the whole input, guessing from the
// first bytes without moving the stream, making instances, and reporting through the
// client's feedback procedure.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/interfaces/Rope.h"
#include "platform/imager/interfaces/ImagerTypes.h"
#include "platform/outside/interfaces/IO.h"
#include "runtime/interfaces/UXStrings.h"

namespace decomposers {

struct Bytes {
  const uint8_t* data;  // an untraced block of the collected heap
  size_t size;
  bool tooLarge;  // the stream holds more than a stream position can name
};

// Everything in the stream, from its start, up to the largest size a stream position can
// name.
inline Bytes ReadAll(InterfaceRecord* io, IO::Stream s) {
  constexpr size_t kMaxBytes = INT32_MAX;
  IO::SetPosition(io, s, 0);
  size_t cap = 1 << 16, size = 0;
  auto data = static_cast<uint8_t*>(KR_NewUntracedObject(cap, 0));
  for (;;) {
    if (size == cap) {
      if (cap > kMaxBytes) return {data, size, true};
      auto bigger = static_cast<uint8_t*>(KR_NewUntracedObject(cap * 2, 0));
      std::memcpy(bigger, data, size);
      data = bigger, cap *= 2;
    }
    Rope::ByteBlock block{data, intptr_t(size), intptr_t(std::min<size_t>(cap - size, 1 << 30))};
    int32_t n = IO::ReadBlock(io, s, &block);
    if (n <= 0) break;
    size += size_t(n);
  }
  return {data, size, false};
}

// The first bytes of the stream (at most n), leaving the stream where it was.
inline std::string Peek(InterfaceRecord* io, IO::Stream s, size_t n) {
  std::string head(n, '\0');
  int32_t at = IO::Position(io, s);
  IO::SetPosition(io, s, 0);
  Rope::ByteBlock block{head.data(), 0, intptr_t(n)};
  int32_t got = IO::ReadBlock(io, s, &block);
  IO::SetPosition(io, s, at);
  head.resize(size_t(std::max(got, 0)));
  return head;
}

inline ROPE Text(InterfaceRecord* ux, const std::string& s) {
  return UXStrings::ToRope(ux, s.c_str(), int32_t(s.size()));
}

// Reports through the client: self is the instance, whose word 1 is the input record.
inline void Feedback(DecomposerInstance inst, Word severity, ROPE message) {
  DecomposerFeedback* fb = inst->input->feedback;
  if (fb == nullptr || fb->feedback == nullptr) return;
  tavro::CallAs<void(Word, Word, Word, Word)>(fb->feedback, tavro::W(inst), 0, severity,
                                              tavro::W(message));
}

inline DecomposerInstance NewInstance(Decomposer d, DecomposerInput* input, KR_TypeIndex type,
                                      const DecomposerInstanceProcs* procs, Word data) {
  auto inst = static_cast<DecomposerInstance>(KR_NewObject(sizeof(DecomposerInstanceRep), type));
  inst->decomposer = d;
  inst->input = input;
  inst->data = data;
  inst->procs = procs;
  return inst;
}

}  // namespace decomposers

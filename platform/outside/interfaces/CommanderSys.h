// CommanderSys: what the interpreter needs of the host: time stamps, the process
// environment, the current process, aborting a process, and a call protected against
// signals nobody catches.
#pragma once

#include "base/interfaces/Rope.h"
#include "platform/outside/interfaces/BasicTime.h"

namespace CommanderSys {

inline constexpr tavro::Interface kInterface{"CommanderSys", 5};

struct Stamp {
  BasicTime::GMT time;  // for BasicTime.SecondsBetween
  Word microseconds;    // 0 .. 999999 within that second
};
inline constexpr tavro::ProcSlot<void(Stamp* out)> TimeStamp{
    .index = 0, .resultBytes = 8, .argumentBytes = 0, .parameterCount = 0};
// The environment variable's value as it is now, or NIL when it is not set.
inline constexpr tavro::ProcSlot<ROPE(ROPE name)> GetEnv{1};
inline constexpr tavro::ProcSlot<void(ProcessId* out)> CurrentProcess{
    .index = 2, .resultBytes = 8, .argumentBytes = 0, .parameterCount = 0};
// Makes that process raise ABORTED (RuntimeError.InvalidProcess for a stale value).
inline constexpr tavro::ProcSlot<void(const ProcessId* p)> AbortProcess{
    .index = 3, .argumentBytes = 8};
// Runs proc (). A signal or error that no catch takes (catches around this call included)
// is described to handler (description: ROPE) -> INT while it is still pending: 0 leaves
// proc and returns FALSE, 1 lets it go on to the world's uncaught-signal handler. TRUE when
// proc returns. A signal nobody catches while the handler runs is put to the handler in
// turn; when that one is answered 0, the handler is asked about the first again.
// Descriptions: "IO.StreamEnd", "Convert.ConversionFailed", "RuntimeError.BoundsFault",
// ... for the identities the package knows (CommanderOps.CommandFailed adds ": " and its
// message), else "ERROR or SIGNAL at 0x" and the identity's address.
inline constexpr tavro::ProcSlot<bool(const ProcDescriptor* proc, const ProcDescriptor* handler)>
    ProtectedCall{4};

}  // namespace CommanderSys

// Process: lightweight processes, monitors and conditions, with the abort and timeout
// rules of the language. A ProcessId argument travels by address (one address word that
// counts as the two words of the value); a ProcessId result is written through a result
// address passed first.
#pragma once

#include "runtime/iface.h"

namespace Process {
inline constexpr tavro::Interface kInterface{"Process", 22};

constexpr Word kBackground = 1, kNormal = 2, kForeground = 3;  // priorities

inline constexpr tavro::ProcSlot<void(MonitorLock* lock)> InitializeMonitor{0};
inline constexpr tavro::ProcSlot<void(Condition* c, Word ticks)> InitializeCondition{1};
inline constexpr tavro::ProcSlot<Word(Word ms)> MsecToTicks{2};
inline constexpr tavro::ProcSlot<Word(Word seconds)> SecondsToTicks{3};
inline constexpr tavro::ProcSlot<Word(Word ticks)> TicksToMsec{4};
inline constexpr tavro::ProcSlot<void(Condition* c, Word ticks)> SetTimeout{5};
inline constexpr tavro::ProcSlot<void(Condition* c)> DisableTimeout{6};
inline constexpr tavro::ProcSlot<void(const ProcessId* p)> Detach{.index = 7, .argumentBytes = 8};
inline constexpr tavro::ProcSlot<void(ProcessId* out)> GetCurrent{
    .index = 8, .resultBytes = 8, .argumentBytes = 0, .parameterCount = 0};
inline constexpr tavro::ProcSlot<void(Word priority)> SetPriority{9};
inline constexpr tavro::ProcSlot<Word()> GetPriority{10};
inline constexpr tavro::ProcSlot<void(const ProcessId* p)> Abort{.index = 11, .argumentBytes = 8};
inline constexpr tavro::ProcSlot<void(const ProcessId* p)> CancelAbort{
    .index = 12, .argumentBytes = 8};
inline constexpr tavro::ProcSlot<bool()> AbortPending{13};
inline constexpr tavro::ProcSlot<void()> CheckForAbort{14};
inline constexpr tavro::ProcSlot<void(Condition* c)> DisableAborts{15};
inline constexpr tavro::ProcSlot<void(Condition* c)> EnableAborts{16};
inline constexpr tavro::ProcSlot<void(Word ticks)> Pause{17};
inline constexpr tavro::ProcSlot<void(Word ms)> PauseMsec{18};
inline constexpr tavro::ProcSlot<void()> Yield{19};
inline constexpr tavro::ProcSlot<void(const ProcessId* p)> ValidateProcess{
    .index = 20, .argumentBytes = 8};
// A word holding the identity of RuntimeError.InvalidProcess.
inline constexpr tavro::VarSlot<Word> InvalidProcess{21};
}  // namespace Process

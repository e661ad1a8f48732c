// The slot tables of the runtime's interfaces as the packed words that generated code
// writes: every slot constant must give exactly these words, names and slot counts, so a
// change to a typed header cannot silently change what an importer or exporter states.
#include <gtest/gtest.h>

#include "base/interfaces/AtomPrivate.h"
#include "base/interfaces/CardTabBackdoor.h"
#include "base/interfaces/ConvertUnsafe.h"
#include "base/interfaces/RefTabBackdoor.h"
#include "base/interfaces/Rope.h"
#include "runtime/interfaces/Checksum.h"
#include "runtime/interfaces/LurmBasics.h"
#include "runtime/interfaces/LurmLoadState.h"
#include "runtime/interfaces/LurmLoadStateBackdoor.h"
#include "runtime/interfaces/LurmLoadStateQuery.h"
#include "runtime/interfaces/PortableTavroRuntimeSupport.h"
#include "runtime/interfaces/Process.h"
#include "runtime/interfaces/RegisterRefLiteral.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/interfaces/SafeStorage.h"
#include "runtime/interfaces/SignalStatistics.h"
#include "runtime/interfaces/UXStrings.h"

namespace {

// Each row pairs a slot's name with the word its constant packs and the word the test expects; the
// name only labels a failing check, so the log says which slot differs.
struct Row {
  const char* slot;
  // packed() runs once for each row when the array is built at the start of the test, so a
  // constant that packs differently shows up as one failing row rather than stopping the test.
  Word packed;    // from the slot constant
  // A literal copied in by hand, not derived from any other row or constant, so a changed constant
  // cannot move both sides of the comparison at once.
  Word expected;  // as generated code writes it
};

// Only procedure slots are compared as whole packed words here; variable slots are checked by
// index in VariableSlots, and interface names and sizes in InterfaceNamesAndSlotCounts.
TEST(SlotTable, PackedWordsOfEveryProcedureSlot) {
  namespace L = LurmLoadState;
  namespace LB = LurmLoadStateBackdoor;
  namespace P = PortableTavroRuntimeSupport;
  namespace S = SafeStorage;
  namespace B = LurmBasics;
  // Row order has no effect, since every row is checked on its own; the namespace aliases above
  // only shorten names. Some literals use lowercase hex digits (0x00080a02) and others uppercase;
  // C++ reads both alike, so the case means nothing.
  const Row rows[] = {
      {"RuntimeError.RegisterUncaughtSignalHandler",
       RuntimeError::RegisterUncaughtSignalHandler.packed(), 0x04041801},
      {"RuntimeError.InformationalSignal", RuntimeError::InformationalSignal.packed(), 0x00041901},
      {"PTRS.PopHandler", P::PopHandler.packed(), 0x00002600},
      {"PTRS.RaiseSignal", P::RaiseSignal.packed(), 0x000C2703},
      {"PTRS.RaiseError", P::RaiseError.packed(), 0x00082802},
      {"PTRS.RaiseBoundsFault", P::RaiseBoundsFault.packed(), 0x04003000},
      {"PTRS.RaiseArithmeticFault", P::RaiseArithmeticFault.packed(), 0x04003100},
      {"PTRS.RaiseAbstractionFault", P::RaiseAbstractionFault.packed(), 0x00003200},
      {"SignalStatistics.GetStatistics", SignalStatistics::GetStatistics.packed(), 0x14000000},
      {"SignalStatistics.RegisterSignalSpy", SignalStatistics::RegisterSignalSpy.packed(),
       0x04040101},
      {"Process.InitializeMonitor", Process::InitializeMonitor.packed(), 0x00040001},
      {"Process.InitializeCondition", Process::InitializeCondition.packed(), 0x00080102},
      {"Process.MsecToTicks", Process::MsecToTicks.packed(), 0x04040201},
      {"Process.SecondsToTicks", Process::SecondsToTicks.packed(), 0x04040301},
      {"Process.TicksToMsec", Process::TicksToMsec.packed(), 0x04040401},
      {"Process.SetTimeout", Process::SetTimeout.packed(), 0x00080502},
      {"Process.DisableTimeout", Process::DisableTimeout.packed(), 0x00040601},
      {"Process.Detach", Process::Detach.packed(), 0x00080701},
      {"Process.GetCurrent", Process::GetCurrent.packed(), 0x08000800},
      {"Process.SetPriority", Process::SetPriority.packed(), 0x00040901},
      {"Process.GetPriority", Process::GetPriority.packed(), 0x04000A00},
      {"Process.Abort", Process::Abort.packed(), 0x00080B01},
      {"Process.CancelAbort", Process::CancelAbort.packed(), 0x00080C01},
      {"Process.AbortPending", Process::AbortPending.packed(), 0x04000D00},
      {"Process.CheckForAbort", Process::CheckForAbort.packed(), 0x00000E00},
      {"Process.DisableAborts", Process::DisableAborts.packed(), 0x00040F01},
      {"Process.EnableAborts", Process::EnableAborts.packed(), 0x00041001},
      {"Process.Pause", Process::Pause.packed(), 0x00041101},
      {"Process.PauseMsec", Process::PauseMsec.packed(), 0x00041201},
      {"Process.Yield", Process::Yield.packed(), 0x00001300},
      {"Process.ValidateProcess", Process::ValidateProcess.packed(), 0x00081401},
      {"SafeStorage.GetSystemZone", S::GetSystemZone.packed(), 0x04000000},
      {"SafeStorage.GetPermanentZone", S::GetPermanentZone.packed(), 0x04000100},
      {"SafeStorage.GetUntracedZone", S::GetUntracedZone.packed(), 0x04000200},
      {"SafeStorage.SetCollectionInterval", S::SetCollectionInterval.packed(), 0x04040601},
      {"SafeStorage.ReclaimCollectibleObjects", S::ReclaimCollectibleObjects.packed(), 0x00080702},
      {"SafeStorage.CurrentByteCount", S::CurrentByteCount.packed(), 0x04000B00},
      {"SafeStorage.CurrentObjectCount", S::CurrentObjectCount.packed(), 0x04000C00},
      {"SafeStorage.TotalByteCount", S::TotalByteCount.packed(), 0x04000D00},
      {"SafeStorage.TotalObjectCount", S::TotalObjectCount.packed(), 0x04000E00},
      {"SafeStorage.HeapSize", S::HeapSize.packed(), 0x04000F00},
      {"SafeStorage.GetReferentType", S::GetReferentType.packed(), 0x04041001},
      {"SafeStorage.GetCanonicalReferentType", S::GetCanonicalReferentType.packed(), 0x04041101},
      {"SafeStorage.EquivalentTypes", S::EquivalentTypes.packed(), 0x04081202},
      {"SafeStorage.GetCanonicalType", S::GetCanonicalType.packed(), 0x04041301},
      {"SafeStorage.IsReferentType", S::IsReferentType.packed(), 0x04081402},
      {"SafeStorage.Narrow", S::Narrow.packed(), 0x04081502},
      {"LurmBasics.MoveWords", B::MoveWords.packed(), 0x000C0003},
      {"LurmBasics.MoveWordsDisjoint", B::MoveWordsDisjoint.packed(), 0x000C0103},
      {"LurmBasics.EqualWords", B::EqualWords.packed(), 0x040C0203},
      {"LurmBasics.MoveBytes", B::MoveBytes.packed(), 0x000C0303},
      {"LurmBasics.MoveBytesDisjoint", B::MoveBytesDisjoint.packed(), 0x000C0403},
      {"LurmBasics.ExtractField", B::ExtractField.packed(), 0x040C0503},
      {"LurmBasics.DepositField", B::DepositField.packed(), 0x00100604},
      {"LurmBasics.MoveField", B::MoveField.packed(), 0x00140705},
      {"LurmBasics.EqualFields", B::EqualFields.packed(), 0x04140805},
      {"LurmBasics.FillFields", B::FillFields.packed(), 0x00140905},
      {"LurmBasics.FillLongFields", B::FillLongFields.packed(), 0x00180A06},
      {"LurmBasics.FillWords", B::FillWords.packed(), 0x000C0B03},
      {"LurmBasics.FillLongWords", B::FillLongWords.packed(), 0x00100C04},
      {"Checksum.ComputeChecksum", Checksum::ComputeChecksum.packed(), 0x04100004},
      {"LurmLoadState.BeginInstallation", L::BeginInstallation.packed(), 0x00000000},
      {"LurmLoadState.CommitInstallation", L::CommitInstallation.packed(), 0x00000100},
      {"LurmLoadState.AbortInstallation", L::AbortInstallation.packed(), 0x00000200},
      {"LurmLoadState.CheckInstallation", L::CheckInstallation.packed(), 0x00040301},
      {"LurmLoadState.GlobalConfig", L::GlobalConfig.packed(), 0x04000700},
      {"LurmLoadState.Parent", L::Parent.packed(), 0x04080801},
      {"LurmLoadState.EnumerateChildren", L::EnumerateChildren.packed(), 0x00080902},
      {"LurmLoadState.EnumerateInterfaces", L::EnumerateInterfaces.packed(), 0x00080a02},
      {"LurmLoadState.EnumerateExports", L::EnumerateExports.packed(), 0x00080b02},
      {"LurmLoadState.ObjectName", L::ObjectName.packed(), 0x04080c01},
      {"LurmLoadState.QualifiedName", L::QualifiedName.packed(), 0x04080d01},
      {"LurmLoadState.ProgramType", L::ProgramType.packed(), 0x04040e01},
      {"LurmLoadState.InterfaceName", L::InterfaceName.packed(), 0x04040f01},
      {"LurmLoadState.InterfaceType", L::InterfaceType.packed(), 0x04041001},
      {"LurmLoadState.TypeStringFromType", L::TypeStringFromType.packed(), 0x04041101},
      {"LurmLoadState.TypeFromTypeString", L::TypeFromTypeString.packed(), 0x04041201},
      {"LurmLoadState.ConcreteTypeFromAbstractType", L::ConcreteTypeFromAbstractType.packed(),
       0x04041301},
      {"LurmLoadStateBackdoor.UnmonitoredEnumerateInterfaces",
       LB::UnmonitoredEnumerateInterfaces.packed(), 0x00080002},
      {"LurmLoadStateBackdoor.UnmonitoredTypeStringFromType",
       LB::UnmonitoredTypeStringFromType.packed(), 0x04040101},
      {"LurmLoadStateBackdoor.UnmonitoredFindTypeFromTypeString",
       LB::UnmonitoredFindTypeFromTypeString.packed(), 0x08040201},
      {"LurmLoadStateQuery.ProgramListFromName",
       LurmLoadStateQuery::ProgramListFromName.packed(), 0x04080002},
      {"RegisterRefLiteral.RegisterRefLiteralCreator",
       RegisterRefLiteral::RegisterRefLiteralCreator.packed(), 0x00080102},
      {"RegisterRefLiteral.GetRefLiteral", RegisterRefLiteral::GetRefLiteral.packed(), 0x04080202},
      // The slots the runtime imports from interfaces other subsystems export.
      {"RefTab.Create", RefTab::Create.packed(), 0x040C0103},
      {"RefTab.Fetch", RefTab::Fetch.packed(), 0x08080302},
      {"RefTab.Store", RefTab::Store.packed(), 0x040C0503},
      {"RefTab.Insert", RefTab::Insert.packed(), 0x040C0603},
      {"RefTab.Erase", RefTab::Erase.packed(), 0x00040801},
      {"RefTab.Pairs", RefTab::Pairs.packed(), 0x04080902},
      {"RefTabBackdoor.UnmonitoredFetch", RefTabBackdoor::UnmonitoredFetch.packed(), 0x08080002},
      {"RefTabBackdoor.UnmonitoredPairs", RefTabBackdoor::UnmonitoredPairs.packed(), 0x04080102},
      {"CardTab.Create", CardTab::Create.packed(), 0x04040101},
      {"CardTab.Fetch", CardTab::Fetch.packed(), 0x08080302},
      {"CardTab.Store", CardTab::Store.packed(), 0x040C0503},
      {"CardTabBackdoor.UnmonitoredFetch", CardTabBackdoor::UnmonitoredFetch.packed(), 0x08080002},
      {"Rope.Cat", Rope::Cat.packed(), 0x04140105},
      {"Rope.Concat", Rope::Concat.packed(), 0x04080202},
      {"Rope.FromChar", Rope::FromChar.packed(), 0x04042101},
      {"UXStrings.Create", UXStrings::Create.packed(), 0x04040101},
      {"UXStrings.ToRope", UXStrings::ToRope.packed(), 0x04080302},
      {"AtomPrivate.UnsafeMakeAtomFromString", AtomPrivate::UnsafeMakeAtomFromString.packed(),
       0x04040101},
      {"ConvertUnsafe.ToRefText", ConvertUnsafe::ToRefText.packed(), 0x04040401},
      {"ConvertUnsafe.ToRope", ConvertUnsafe::ToRope.packed(), 0x04040501},
  };
  // EXPECT_EQ rather than ASSERT_EQ keeps the loop going past a mismatch, so one run reports every
  // slot whose packed word differs, each tagged with its slot name.
  for (const Row& r : rows) EXPECT_EQ(r.packed, r.expected) << r.slot << std::hex;
}

// For the interfaces that also appear in VariableSlots, each count here is one more than the
// highest index listed there: Process 22 with InvalidProcess at 21, SafeStorage 27 with
// UnusedIdentity at 26, RuntimeError 27 with InvalidProcess at 26.
TEST(SlotTable, InterfaceNamesAndSlotCounts) {
  // The unnamed local row type holds a reference, so each row binds to the interface object itself
  // and reads its name and slots fields directly when the loop checks them.
  const struct {
    const tavro::Interface& i;
    const char* name;
    Word slots;
  } rows[] = {
      {RuntimeError::kInterface, "RuntimeError", 27},
      {SignalStatistics::kInterface, "SignalStatistics", 2},
      {PortableTavroRuntimeSupport::kInterface, "PortableTavroRuntimeSupport", 77},
      {Process::kInterface, "Process", 22},
      {SafeStorage::kInterface, "SafeStorage", 27},
      {LurmBasics::kInterface, "LurmBasics", 13},
      {Checksum::kInterface, "Checksum", 3},
      {LurmLoadState::kInterface, "LurmLoadState", 20},
      {LurmLoadStateBackdoor::kInterface, "LurmLoadStateBackdoor", 3},
      {LurmLoadStateQuery::kInterface, "LurmLoadStateQuery", 1},
      {RegisterRefLiteral::kInterface, "RegisterRefLiteral", 3},
      {UXStrings::kInterface, "UXStrings", 9},
      {RefTab::kInterface, "RefTab", 16},
      {RefTabBackdoor::kInterface, "RefTabBackdoor", 2},
      {CardTab::kInterface, "CardTab", 12},
      {CardTabBackdoor::kInterface, "CardTabBackdoor", 2},
      {Rope::kInterface, "Rope", 43},
      {AtomPrivate::kInterface, "AtomPrivate", 2},
      {ConvertUnsafe::kInterface, "ConvertUnsafe", 8},
  };
  for (const auto& r : rows) {
    // EXPECT_STREQ compares the characters, not the pointers, so the interface's name may be
    // stored anywhere as long as it spells the same text.
    EXPECT_STREQ(r.i.name, r.name);
    // The name is streamed only for the count check; a name mismatch already prints both strings.
    EXPECT_EQ(r.i.slots, r.slots) << r.name;
  }
}

// Variable slots carry no packed word here, only an index; indices count within each interface,
// which is why RegisterRefLiteral.UnregisteredType and RuntimeError.Aborted can both be 0.
TEST(SlotTable, VariableSlots) {
  const struct {
    const char* slot;
    Word index;
    Word expected;
  } rows[] = {
      {"Process.InvalidProcess", Process::InvalidProcess.index, 21},
      {"RegisterRefLiteral.UnregisteredType", RegisterRefLiteral::UnregisteredType.index, 0},
      {"SafeStorage.AllocationFailure", SafeStorage::AllocationFailure.index, 22},
      {"SafeStorage.UnusedError", SafeStorage::UnusedError.index, 23},
      {"SafeStorage.NarrowMismatch", SafeStorage::NarrowMismatch.index, 24},
      {"SafeStorage.NestedProcedureValue", SafeStorage::NestedProcedureValue.index, 25},
      {"SafeStorage.UnusedIdentity", SafeStorage::UnusedIdentity.index, 26},
      {"RuntimeError.Aborted", RuntimeError::Aborted.index, 0},
      {"RuntimeError.BoundsFault", RuntimeError::BoundsFault.index, 4},
      {"RuntimeError.ErrorResumed", RuntimeError::ErrorResumed.index, 11},
      {"RuntimeError.StartedTwice", RuntimeError::StartedTwice.index, 15},
      {"RuntimeError.Uncaught", RuntimeError::Uncaught.index, 17},
      {"RuntimeError.Uncaught2", RuntimeError::Uncaught2.index, 18},
      {"RuntimeError.Unwind", RuntimeError::Unwind.index, 21},
      {"RuntimeError.ZeroDivisor", RuntimeError::ZeroDivisor.index, 23},
      {"RuntimeError.InvalidProcess", RuntimeError::InvalidProcess.index, 26},
  };
  // Each index is compared on its own and the slot name is attached to the failure, so every wrong
  // index is reported in one run.
  for (const auto& r : rows) EXPECT_EQ(r.index, r.expected) << r.slot;
}

}  // namespace

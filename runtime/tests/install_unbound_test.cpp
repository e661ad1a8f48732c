// Unbound traps: raising RuntimeError.UnboundProcedure, replacement by a resuming catch,
// forwarding to a later export, descriptor blocks, and the raise and call helpers.
#include "runtime/tests/install_test_util.h"

using namespace insttest;
using namespace tavro::inst;

namespace {

// Shared module frames for the tests below: gImp imports "I", gExp exports "I", gOther exports "J"
// and is also declared as a second importer in the block test.
TestModule gImp, gExp, gOther;

// A catch that answers UnboundProcedure by resuming with `replacement` (or, when that is
// NIL, by resuming without storing anything); it counts the signals it saw.
struct ResumeState {
  std::function<void()> body;
  // Stored into the first result word on each UnboundProcedure when non-null; when null the catch
  // resumes without storing anything.
  const ProcDescriptor* replacement;
  // Number of UnboundProcedure signals the catch answered.
  int seen;
  // First argument word of the last UnboundProcedure, which the tests compare with the trap
  // descriptor that raised.
  Word descriptor;
};
// Runs the body under KR_Enable; data is the ResumeState's address.
Word ResumeBody(Word data) {
  As<ResumeState*>(data)->body();
  return 0;
}
// Rejects UNWIND and every signal other than UnboundProcedure, so those reach outer catches, such
// as Catching in the UnnamedError test.
Word ResumeCatch(CatchAnswer* answer, Word data, SignalId signal, void* results, void* args,
                 const ProcDescriptor*) {
  auto* st = As<ResumeState*>(data);
  answer->code = kCatchReject;
  if (signal != Id(RuntimeError::UnboundProcedure)) return 0;
  st->seen++;
  st->descriptor = static_cast<Word*>(args)[0];
  if (st->replacement) static_cast<Word*>(results)[0] = W(st->replacement);
  // Resuming lets the raising call proceed with whatever sits in results[0].
  answer->code = kCatchResume;
  return 0;
}
// Returns how many UnboundProcedure signals the body raised, and copies the last signal's
// descriptor argument into `descriptor` when one is asked for.
int WithReplacement(const ProcDescriptor* r, std::function<void()> body,
                    Word* descriptor = nullptr) {
  ResumeState st{std::move(body), r, 0, 0};
  KR_Enable(W(&ResumeBody), W(&ResumeCatch), W(&st));
  if (descriptor) *descriptor = st.descriptor;
  return st.seen;
}

// Commits an importer of slot 0 of a two-slot "I" that nobody exports, so slot 0 holds an unbound
// trap descriptor.
InterfaceRecord* InstallLonelyImport() {
  KR_BeginInstallation(0);
  InstallImporter(gImp, "Imp", "I", 2, 0);
  KR_CommitInstallation();
  return gImp.records[0];
}

TEST(InstallUnbound, CallRaisesAndAResumingCatchReplacesTheProcedure) {
  InterfaceRecord* r = InstallLonelyImport();
  EXPECT_EQ(StateOf(r, 0), kSlotUnboundTrap);
  // The record slot holds the trap descriptor itself.
  auto* d = As<UnboundTrapDescriptor*>(r->slots[0]);
  EXPECT_EQ(d->env, 2u);
  EXPECT_EQ(d->target, 0u);
  EXPECT_EQ(d->code, KR_GetUnboundTrap(4, 8, 2));
  static ProcDescriptor replacement = tavro::Proc(&AddProc<6>);
  Word result = 0, raisedWith = 0;
  // AddProc<6>(1, 2) gives 1 + 2 + 6000 = 6003 once the catch supplies the replacement.
  int seen = WithReplacement(&replacement, [&] { result = CallSlot(r, 0, 1, 2); }, &raisedWith);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(raisedWith, W(d));
  EXPECT_EQ(result, 6003u);
  // Resuming rewrites the trap descriptor's code in place, so later calls skip the raise.
  EXPECT_EQ(d->code, W(&AddProc<6>));
  EXPECT_TRUE(KR_IsBound(As<ProcDescriptor*>(r->slots[0])));
  // From now on the descriptor calls the replacement directly.
  seen = WithReplacement(nullptr, [&] { result = CallSlot(r, 0, 5, 5); });
  EXPECT_EQ(seen, 0);
  // 5 + 5 + 6000 = 6010, reached with no signal at all.
  EXPECT_EQ(result, 6010u);
}

TEST(InstallUnbound, ResumingWithoutAReplacementIsAnUnnamedError) {
  InterfaceRecord* r = InstallLonelyImport();
  // The resume with nothing stored ends in UnnamedError, which passes the inner catch and is
  // caught here.
  Caught c = Catching(Id(RuntimeError::UnnamedError),
                      [&] { WithReplacement(nullptr, [&] { CallSlot(r, 0, 1, 2); }); });
  EXPECT_TRUE(c.raised);
  EXPECT_FALSE(KR_IsBound(As<ProcDescriptor*>(r->slots[0])));
}

TEST(InstallUnbound, OldDescriptorForwardsToALaterExport) {
  InterfaceRecord* r = InstallLonelyImport();
  // A copy of the slot value taken before any export exists.
  ProcDescriptor* kept = As<ProcDescriptor*>(r->slots[0]);  // a caller keeps the value
  KR_BeginInstallation(0);
  InstallExporter<2>(gExp, "Exp", "I", 2, 0);
  EXPECT_TRUE(Check().empty());
  KR_CommitInstallation();
  // The commit points the record at the exporter and sets the kept trap's target to it.
  EXPECT_EQ(r->slots[0], W(&gExp.procs[0]));
  EXPECT_EQ(reinterpret_cast<UnboundTrapDescriptor*>(kept)->target, W(&gExp.procs[0]));
  EXPECT_EQ(gExp.runs, 0);
  // Through the old value: forwarded, the exporter starts, its result comes back.
  int seen = WithReplacement(nullptr, [&] { EXPECT_EQ(CallDesc(kept, 3, 4), 2007u); });
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(gExp.runs, 1);
  EXPECT_EQ(CallSlot(r, 0, 1, 1), 2002u);
}

TEST(InstallUnbound, ReplacementStaysForKeptValuesWhileTheRecordReachesTheNewExport) {
  InterfaceRecord* r = InstallLonelyImport();
  ProcDescriptor* kept = As<ProcDescriptor*>(r->slots[0]);
  static ProcDescriptor replacement = tavro::Proc(&AddProc<8>);
  // Binds the kept trap to AddProc<8> before any exporter exists.
  WithReplacement(&replacement, [&] { CallDesc(kept, 0, 0); });
  KR_BeginInstallation(0);
  InstallExporter<2>(gExp, "Exp", "I", 2, 0);
  KR_CommitInstallation();
  // The kept value keeps the replacement (1 + 1 + 8000), while the record slot now reaches the
  // export (2002).
  EXPECT_EQ(CallDesc(kept, 1, 1), 8002u);
  EXPECT_EQ(CallSlot(r, 0, 1, 1), 2002u);
}

TEST(InstallUnbound, ReplacementStillWrappedAsAStartTrapStartsItsProgram) {
  KR_BeginInstallation(0);
  InstallExporter<3>(gOther, "Other", "J", 1, 0);
  KR_CommitInstallation();
  ASSERT_TRUE(tavro::inst::IsStartTrapCode(gOther.procs[0].code));
  InterfaceRecord* r = InstallLonelyImport();
  Word result = 0;
  // The replacement is Other's still-wrapped descriptor: calling it starts Other once, then 2 + 2
  // + 3000 = 3004.
  WithReplacement(&gOther.procs[0], [&] { result = CallSlot(r, 0, 2, 2); });
  EXPECT_EQ(result, 3004u);
  EXPECT_EQ(gOther.runs, 1);
  // What is stored is the unwrapped code, not the start-trap stub.
  EXPECT_EQ(As<ProcDescriptor*>(r->slots[0])->code, W(&AddProc<3>));
}

TEST(InstallUnbound, The338thDescriptorStartsANewBlock) {
  KR_BeginInstallation(0);
  Declare(gImp, "Imp");
  InterfaceRecord* r = KR_ImportInterface("Many", TypeFor("Many"), 338);
  for (Word slot = 0; slot < 337; slot++) KR_ImportProc(r, slot, 4, 4, 1);
  KR_CommitInstallation();
  // The test expects 337 descriptors to fill exactly one block.
  EXPECT_EQ(UnboundBlockCount(), 1u);
  EXPECT_EQ(UnboundUsedInBlock(), 337u);
  KR_BeginInstallation(0);
  Declare(gOther, "Imp2");
  // One more descriptor, from a later installation, needs a second block.
  KR_ImportProc(r, 337, 8, 4, 1);
  KR_CommitInstallation();
  EXPECT_EQ(UnboundBlockCount(), 2u);
  EXPECT_EQ(UnboundUsedInBlock(), 1u);
  // An 8-byte result and one parameter: the stub for 2 words.
  EXPECT_EQ(As<ProcDescriptor*>(r->slots[337])->code, KR_GetUnboundTrap(0, 0, 2));
  // The new block is allocated with the unbound block's own referent type.
  EXPECT_EQ(KR_GetReferentType(SF.unboundBlocks->block), SF.unboundBlockType);
}

// ---- packed words and helpers ------------------------------------------------------------

TEST(InstallExtras, PackedWordsUnpackTable) {
  struct Case {
    // Each case pairs a packed word with the slot and stub word count the test expects after
    // unpacking.
    Word packed, slot, stubWords;
  } cases[] = {
      {0x04040101, 1, 1}, {0x00000000, 0, 0}, {0x04080202, 2, 2}, {0x04080801, 8, 1},
      {0x04000700, 7, 0}, {0x08040401, 4, 2}, {0x00480305, 3, 1}, {0x0C44FF11, 255, 2},
  };
  KR_BeginInstallation(0);
  Declare(gExp, "Exp");
  // 256 slots, so the highest slot in the table still fits.
  InterfaceRecord* r = KR_ExportInterface("Packed", TypeFor("Packed"), 256);
  // Static, because the record keeps these descriptors' addresses after the loop.
  static ProcDescriptor descs[8];
  for (int i = 0; i < 8; i++) {
    descs[i] = tavro::Proc(&ConstProc<1>);
    // ExportProcS returns its record, so calls can be chained.
    EXPECT_EQ(KR_ExportProcS(r, &descs[i], cases[i].packed), r);  // chains
  }
  KR_CommitInstallation();
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r->slots[cases[i].slot], W(&descs[i]));
    // Exp never starts, so each descriptor stays wrapped in the start trap for its word count.
    EXPECT_EQ(descs[i].code, KR_GetStartTrap(0, 0, cases[i].stubWords));
  }
}

TEST(InstallExtras, ImportProcSUnpacksToTheStub) {
  KR_BeginInstallation(0);
  Declare(gImp, "Imp");
  InterfaceRecord* r = KR_ImportInterface("P", TypeFor("P"), 3);
  KR_ImportProcS(r, 0x04040101);
  KR_ImportProcS(r, 0x08080202);
  KR_CommitInstallation();
  // Neither packed word fills slot 0, so it stays empty.
  EXPECT_EQ(StateOf(r, 0), kSlotEmpty);
  EXPECT_EQ(As<ProcDescriptor*>(r->slots[1])->code, KR_GetUnboundTrap(0, 0, 1));
  EXPECT_EQ(As<ProcDescriptor*>(r->slots[2])->code, KR_GetUnboundTrap(0, 0, 3));
}

TEST(InstallExtras, RaiseHelpersLayOutTheArgumentRecord) {
  static Word myError;
  // The raise helpers put their arguments in order in the argument record; Catching copies
  // argWords of them.
  Caught c = Catching(W(&myError), [] { KR_RaiseError2(W(&myError), 11, 22); }, 2);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], 11u);
  EXPECT_EQ(c.args[1], 22u);
  c = Catching(W(&myError), [] { KR_RaiseError3(W(&myError), 1, 2, 3); }, 3);
  EXPECT_EQ(c.args[2], 3u);
  c = Catching(W(&myError), [] { KR_RaiseSignal1(W(&myError), 9); }, 1);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], 9u);
}

// Shows whether a nonzero self word arrived: KR_CallProc2(3, 4, p) gives 300 + 4 + 1 = 305.
Word CodeTakesItself(Word a, Word b, Word self) { return a * 100 + b + (self != 0 ? 1 : 0); }
Word CodeAlone(Word self) { return self; }

TEST(InstallExtras, CallProcJumpsToTheAddressItself) {
  Word p = W(&CodeTakesItself);
  EXPECT_EQ(KR_CallProc2(3, 4, p), 305u);
  // KR_CallProc0 passes the code address itself as the self word.
  EXPECT_EQ(KR_CallProc0(W(&CodeAlone)), W(&CodeAlone));
}

TEST(InstallExtras, DeclarationFormsResolveLikeTheirLongForms) {
  KR_BeginInstallation(0);
  Declare(gImp, "Imp");
  KR_ImportInterfaceX("X1", 0, TypeFor("X1"), 2);
  KR_ExportInterfaceX("X2", 0, TypeFor("X2"), 2);
  KR_ImportProgramX("X3", 0, TypeFor("X3"), 2);
  // Resolving with type 0 and no slot count finds the record each declaration form made.
  EXPECT_NE(KR_ImportInterface("X1", 0, 0), nullptr);
  EXPECT_NE(KR_ImportInterface("X2", 0, 0), nullptr);
  EXPECT_NE(KR_ImportInterface("X3", 0, 0), nullptr);
  // The rename helpers return their argument.
  EXPECT_EQ(KR_PushRename(5), 5u);
  EXPECT_EQ(KR_PopRename(6), 6u);
  EXPECT_EQ(KR_RegisterUnboundSignaller(&gImp.main), &gImp.main);
}

TEST(InstallExtras, UnloadRefuses) {
  // Unload raises even for NIL.
  EXPECT_TRUE(Catching(Id(RuntimeError::UnnamedError), [] { KR_Unload(nullptr); }).raised);
}

}  // namespace

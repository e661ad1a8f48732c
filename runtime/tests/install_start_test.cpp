// Controls, start order, start traps (enclosing packages first, arguments and two-word
// results forwarded), StartedTwice and KR_Start of an undeclared frame.
#include "runtime/tests/install_test_util.h"

using namespace insttest;
using namespace tavro::inst;

namespace {

TestModule gM1, gM2, gM3, gN;

// The world's first KR_StartTavroModule starts no parents; later ones do.
void FirstStart() {
  KR_PushScope("Boot");
  ConfigRep* boot = KR_FirstControl();
  KR_PopScope(0);
  KR_StartTavroModule(boot);
}

std::vector<std::string> Log(std::initializer_list<const char*> names) {
  return std::vector<std::string>(names.begin(), names.end());
}

TEST(InstallStart, ControlsRunInControlOrderNotInstallOrder) {
  KR_PushScope("Pkg");
  Declare(gM1, "M1");
  Declare(gM2, "M2");
  Declare(gM3, "M3");
  KR_AddControl("M3");
  KR_AddControl("Nobody");  // not a child: adds nothing
  KR_AddControl("M1");
  KR_AddControl("M2");
  ConfigRep* pkg = KR_FirstControl();
  KR_PopScope(0);
  KR_CommitInstallation();
  KR_StartTavroModule(nullptr);  // does nothing
  KR_StartTavroModule(pkg);
  EXPECT_EQ(StartLog(), Log({"M3", "M1", "M2"}));
  KR_StartTavroModule(pkg);  // a second run starts nothing
  EXPECT_EQ(StartLog().size(), 3u);
  std::vector<std::string> order;
  for (ProgramCell* c = StartOrder(); c; c = c->next) order.insert(order.begin(), c->program->name);
  EXPECT_EQ(order, Log({"M3", "M1", "M2"}));
}

// Outer package O: controls N, then inner package I; I holds M1, which exports slot 0 of
// "Pairs" with a two-word result. A top-level caller calls through the start trap.
void InstallNested(ConfigRep** outer) {
  KR_PushScope("O");
  Declare(gN, "N");
  KR_PushScope("I");
  Declare(gM1, "M1");
  gM1.procs[0] = tavro::Proc(&PairProc<7>);
  gM1.procs[1] = tavro::Proc(&AddProc<5>);
  gM1.records[0] = KR_ExportInterface("Pairs", TypeFor("Pairs"), 2);
  KR_ExportProcS(gM1.records[0], &gM1.procs[0], tavro::Packed(8, 8, 0, 2));
  KR_ExportProcS(gM1.records[0], &gM1.procs[1], tavro::Packed(4, 8, 1, 2));
  KR_AddControl("M1");
  KR_PopScope(0);
  KR_AddControl("N");
  KR_AddControl("I");
  *outer = KR_FirstControl();
  KR_PopScope(0);
  KR_CommitInstallation();
}

TEST(InstallStart, StartTrapStartsEnclosingPackagesFirstAndForwardsTwoWordResults) {
  ConfigRep* outer;
  InstallNested(&outer);
  FirstStart();
  InterfaceRecord* r = KR_ImportInterface("Pairs", TypeFor("Pairs"), 2);
  ASSERT_EQ(r, gM1.records[0]);
  // The stub for 3 words: the result address, then the two arguments.
  EXPECT_EQ(gM1.procs[0].code, KR_GetStartTrap(0, 12, 3));
  Word result[2] = {0, 0};
  CallSlot(r, 0, result, 10, 20);
  EXPECT_EQ(result[0], 27u);
  EXPECT_EQ(result[1], 67u);
  EXPECT_EQ(StartLog(), Log({"N", "M1"}));
  EXPECT_TRUE(outer->started);
  // The other export of M1 was unwrapped by the same start.
  EXPECT_EQ(gM1.procs[1].code, W(&AddProc<5>));
  EXPECT_EQ(CallSlot(r, 1, 1, 2), 5003u);
  // The package's run afterwards skips what already started.
  KR_StartTavroModule(outer);
  EXPECT_EQ(StartLog(), Log({"N", "M1"}));
}

TEST(InstallStart, PackageRunAfterATrapStartSkipsTheStartedModule) {
  KR_PushScope("P");
  InstallExporter<1>(gM1, "M1", "I", 1, 0);
  Declare(gM2, "M2");
  KR_AddControl("M2");
  KR_AddControl("M1");
  ConfigRep* p = KR_FirstControl();
  KR_PopScope(0);
  KR_CommitInstallation();
  FirstStart();
  // The trap of M1 starts P, which runs M2 then M1, then the call proceeds.
  EXPECT_EQ(CallSlot(gM1.records[0], 0, 1, 1), 1002u);
  EXPECT_EQ(StartLog(), Log({"M2", "M1"}));
  KR_StartTavroModule(p);
  EXPECT_EQ(gM1.runs, 1);
  EXPECT_EQ(gM2.runs, 1);
}

TEST(InstallStart, StartedTwiceCarriesTheProgram) {
  KR_BeginInstallation(0);
  Declare(gM1, "M1");
  KR_Start(&gM1);
  EXPECT_EQ(gM1.runs, 1);
  Caught c = Catching(Id(RuntimeError::StartedTwice), [] { KR_Start(&gM1); }, 1);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(As<ProgramRep*>(c.args[0])->globalFrame, &gM1);
  EXPECT_EQ(gM1.runs, 1);
}

TEST(InstallStart, StartOfAnUndeclaredFrameRaisesWithTheFrame) {
  KR_BeginInstallation(0);
  KR_Start(nullptr);  // NIL: nothing
  static Word notAFrame;
  Caught c = Catching(0, [] { KR_Start(&notAFrame); }, 1);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.signal, W(&SF.undeclaredFrame));
  EXPECT_EQ(c.args[0], W(&notAFrame));
}

TEST(InstallStart, StubSelectionTable) {
  struct Case {
    Word resultBytes, argumentBytes, parameterCount, words;
  } cases[] = {
      {0, 0, 0, 0},   {4, 8, 2, 2},     {8, 8, 2, 3},   {4, 100, 25, 1}, {8, 100, 25, 2},
      {0, 64, 16, 16}, {8, 64, 16, 17}, {0, 68, 17, 1}, {12, 4, 1, 2},   {4, 68, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resultBytes << "/" << c.argumentBytes << "/"
                                    << c.parameterCount);
    EXPECT_EQ(KR_GetStartTrap(c.resultBytes, c.argumentBytes, c.parameterCount),
              KR_GetStartTrap(0, 0, c.words));
    EXPECT_EQ(KR_GetUnboundTrap(c.resultBytes, c.argumentBytes, c.parameterCount),
              KR_GetUnboundTrap(0, 0, c.words));
  }
  std::set<Word> distinct;
  for (Word k = 0; k < 18; k++) distinct.insert(KR_GetStartTrap(0, 0, k));
  for (Word k = 0; k < 18; k++) distinct.insert(KR_GetUnboundTrap(0, 0, k));
  EXPECT_EQ(distinct.size(), 36u);
  EXPECT_TRUE(Catching(Id(RuntimeError::BoundsFault), [] { KR_GetStartTrap(8, 64, 17); }).raised);
  EXPECT_TRUE(
      Catching(Id(RuntimeError::BoundsFault), [] { KR_GetUnboundTrap(0, 0, Word(-1)); }).raised);
}

// Seventeen argument words travel through a start trap unchanged.
Word Sum17(Word a0, Word a1, Word a2, Word a3, Word a4, Word a5, Word a6, Word a7, Word a8,
           Word a9, Word a10, Word a11, Word a12, Word a13, Word a14, Word a15, Word a16,
           Word self) {
  (void)self;
  Word w[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16};
  Word s = 0;
  for (int i = 0; i < 17; i++) s = s * 3 + w[i];
  return s;
}

TEST(InstallStart, SeventeenArgumentWordsAreForwarded) {
  KR_BeginInstallation(0);
  Declare(gM1, "M1");
  gM1.procs[0] = tavro::Proc(&Sum17);
  gM1.records[0] = KR_ExportInterface("Wide", TypeFor("Wide"), 1);
  KR_ExportProc(gM1.records[0], 0, &gM1.procs[0], 4, 64, 17);
  KR_CommitInstallation();
  Word expected = 0;
  for (int i = 0; i < 17; i++) expected = expected * 3 + Word(100 + i);
  Word got = CallSlot(gM1.records[0], 0, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
                      111, 112, 113, 114, 115, 116);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(gM1.runs, 1);
}

// A descriptor copied while still wrapped keeps working after its program started.
TEST(InstallStart, CopiedTrapOfAStartedProgramCallsTheProcedure) {
  KR_BeginInstallation(0);
  InstallExporter<4>(gM1, "M1", "I", 2, 0);
  KR_ExportProcS(gM1.records[0], &gM1.procs[0], tavro::Packed(4, 8, 1, 2));
  KR_CommitInstallation();
  ProcDescriptor copy = gM1.procs[0];  // the wrapped descriptor, taken before the start
  KR_Start(&gM1);
  EXPECT_EQ(CallDesc(&copy, 1, 2), 4003u);
  EXPECT_EQ(gM1.runs, 1);
}

// A caller loads a wrapped descriptor's code word just before another process starts the
// program and unwraps the descriptor; the stub it then enters must find the descriptor
// unwrapped and call the procedure.
TEST(InstallStart, StubEnteredAfterTheDescriptorWasUnwrappedCallsTheProcedure) {
  KR_BeginInstallation(0);
  InstallExporter<4>(gM1, "M1", "I", 2, 0);
  KR_CommitInstallation();
  using Fn = Word (*)(Word, Word, Word);
  Word stub = gM1.procs[0].code;  // the caller's load, while still wrapped
  ASSERT_EQ(stub, KR_GetStartTrap(4, 8, 2));
  KR_Start(&gM1);  // meanwhile the program starts and unwraps its descriptors
  ASSERT_EQ(gM1.procs[0].code, W(&AddProc<4>));
  EXPECT_EQ(As<Fn>(stub)(1, 2, W(&gM1.procs[0])), 4003u);
  EXPECT_EQ(gM1.runs, 1);
}

}  // namespace

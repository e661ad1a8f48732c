// The runtime-error and signals modules installed and started in a package scope: the
// RuntimeError variables, the procedures of slots 24 and 25, SignalStatistics and the
// six filled slots of PortableTavroRuntimeSupport, reached through an importer's records.
#include <gtest/gtest.h>

#include "runtime/interfaces/PortableTavroRuntimeSupport.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/interfaces/SignalStatistics.h"
#include "runtime/tests/signals_test_util.h"
#include "runtime/unit.h"

extern "C" {
Word KR_install_RuntimeErrorImpl(Word);
Word KR_run_RuntimeErrorImpl(Word);
Word KR_install_SignalsImpl(Word);
Word KR_run_SignalsImpl(Word);
}

using namespace sigtest;
namespace P = PortableTavroRuntimeSupport;
namespace S = SignalStatistics;

namespace {

// Records of the three imported interfaces, filled in by InstallAndStart for the declared importer
// module.
struct Importer {
  InterfaceRecord* runtimeError;
  InterfaceRecord* stats;
  InterfaceRecord* portable;
} gImporter;

constexpr tavro::Module kImporter{"SignalsModuleTestImporter"};

// Installs both modules and an importer in one package and starts them in order.
void InstallAndStart() {
  // Both implementations and the importer are installed inside one named scope, so they form one
  // package.
  KR_PushScope("SignalsModuleTest");
  KR_install_RuntimeErrorImpl(0);
  KR_install_SignalsImpl(0);
  // The imports and imported procedures that follow are made for this declared importer and
  // written into gImporter.
  kImporter.Declare(&gImporter);
  gImporter.runtimeError = tavro::Import(RuntimeError::kInterface);
  tavro::ImportProcs<RuntimeError::RegisterUncaughtSignalHandler,
                     RuntimeError::InformationalSignal>(gImporter.runtimeError);
  gImporter.stats = tavro::Import(S::kInterface);
  tavro::ImportProcs<S::GetStatistics, S::RegisterSignalSpy>(gImporter.stats);
  gImporter.portable = tavro::Import(P::kInterface);
  tavro::ImportProcs<P::PopHandler, P::RaiseSignal, P::RaiseError, P::RaiseBoundsFault,
                     P::RaiseArithmeticFault, P::RaiseAbstractionFault>(gImporter.portable);
  // The controls are added in install order: RuntimeErrorImpl, then SignalsImpl, then the importer
  // that uses them.
  KR_AddControl("RuntimeErrorImpl");
  KR_AddControl("SignalsImpl");
  KR_AddControl("SignalsModuleTestImporter");
  ConfigRep* first = KR_FirstControl();
  KR_PopScope(0);
  // The installation is committed before the package is started from its first control.
  KR_CommitInstallation();
  KR_StartTavroModule(first);
}

TEST(SignalsModule, RuntimeErrorVariablesAreTheIdentities) {
  // The static environment pointer is saved before the start so the test can see that starting
  // publishes a different one.
  Word* staticEnv = KR_SigEnv;
  InstallAndStart();
  const InterfaceRecord* r = gImporter.runtimeError;
  for (Word slot = 0; slot < RuntimeError::kInterface.slots; slot++) {
    if (slot == RuntimeError::RegisterUncaughtSignalHandler.index ||
        slot == RuntimeError::InformationalSignal.index)
      continue;
    // Every slot except the two procedure slots holds an error identity equal to the static
    // identity for that slot number.
    EXPECT_EQ(tavro::ErrorSlot{slot}(r), RuntimeError::StaticId(slot)) << slot;
  }
  // Uncaught and Uncaught2 must be the same identity.
  EXPECT_EQ(RuntimeError::Uncaught(r), RuntimeError::Uncaught2(r));
  // The started module published a signal environment of its own with the same words.
  EXPECT_NE(KR_SigEnv, staticEnv);
  for (int i = 0; i < 24; i++) EXPECT_EQ(KR_SigEnv[i], staticEnv[i]) << i;
  EXPECT_EQ(KR_Unwind, RuntimeError::Unwind(r));
}

TEST(SignalsModule, ProceduresOfTheThreeInterfaces) {
  InstallAndStart();
  // RuntimeError slots 24 and 25.
  uncaughtCalls.clear();
  const ProcDescriptor* old =
      RuntimeError::RegisterUncaughtSignalHandler(gImporter.runtimeError, kRecordingHandler);
  EXPECT_NE(old, nullptr);
  // No handler is enabled, so the raise reaches the recording handler exactly once, with SigA.
  P::RaiseSignal(gImporter.portable, SigA(), nullptr, nullptr);
  ASSERT_EQ(uncaughtCalls.size(), 1u);
  EXPECT_EQ(uncaughtCalls[0].signal, SigA());
  std::vector<std::string> log;
  // The informational signal is caught by the enclosing "O" handler, which exits. The log reads
  // "O:B", and the uncaught handler is not called again.
  Enable(
      [&] {
        RuntimeError::InformationalSignal(gImporter.runtimeError, SigB());
        return Word(0);
      },
      Logging(log, "O", SigB(), kCatchExit, 1));
  EXPECT_EQ(log, (std::vector<std::string>{"O:B"}));
  EXPECT_EQ(uncaughtCalls.size(), 1u);

  // SignalStatistics.
  S::Statistics s0, s1;
  S::GetStatistics(gImporter.stats, &s0);
  KR_RaiseSignal(SigA(), nullptr, nullptr);
  S::GetStatistics(gImporter.stats, &s1);
  EXPECT_EQ(s1.signals - s0.signals, 2u);  // the signal and its Uncaught
  EXPECT_EQ(s1.reserved, 0u);
  // No spy has been registered, so registering null returns null as the previous spy.
  EXPECT_EQ(S::RegisterSignalSpy(gImporter.stats, nullptr), nullptr);

  // PortableTavroRuntimeSupport.
  struct {
    const char* name;
    std::function<void()> raise;
    SignalId expect;
  } const cases[] = {
      {"RaiseError", [] { P::RaiseError(gImporter.portable, SigC(), nullptr); }, SigC()},
      {"RaiseBoundsFault", [] { P::RaiseBoundsFault(gImporter.portable); },
       Id(RuntimeError::BoundsFault)},
      {"RaiseArithmeticFault", [] { P::RaiseArithmeticFault(gImporter.portable); },
       Id(RuntimeError::ArithmeticFault)},
      {"RaiseAbstractionFault", [] { P::RaiseAbstractionFault(gImporter.portable); },
       Id(RuntimeError::AbstractionFault)},
      {"PopHandler over a foreign entry", [] { P::PopHandler(gImporter.portable); },
       Id(RuntimeError::UnnamedError)},
  };
  for (const auto& c : cases) {
    SignalId got = 0;
    // Each case runs under a handler that records the raised signal and exits with 1. A result of
    // 1 shows the raise was caught rather than returning normally.
    Word r = Enable(
        [&] {
          // The innermost entry is not a catch phrase's: PopHandler must refuse it.
          if (c.expect == Id(RuntimeError::UnnamedError)) {
            // A seven-word entry whose word 0 links to the current dynamic environment, so the
            // chain still reaches the real entries. Its other words do not form a catch phrase's
            // entry, so PopHandler raises UnnamedError.
            static Word entry[7] = {0, 0x77, 0, 0, 0, 0, 0};
            entry[0] = reinterpret_cast<Word>(KR_GetDynamicEnvironment());
            KR_SetDynamicEnvironment(entry);
          }
          c.raise();
          return Word(0);
        },
        [&](CatchAnswer* a, SignalId s, void*, void*) {
          // Unwind is ignored, so got holds only the signal under test.
          if (s == KR_Unwind) return;
          got = s;
          a->code = kCatchExit;
          a->value = 1;
        });
    EXPECT_EQ(r, 1u) << c.name;
    EXPECT_EQ(got, c.expect) << c.name;
  }
  // The handler that was in place before the test is restored.
  RuntimeError::RegisterUncaughtSignalHandler(gImporter.runtimeError, old);
}

}  // namespace

// Contract tests of the command registry (Commander, CommanderRegistry), RopeList and
// SystemVersion.
#include <cstdlib>
#include <map>
#include <set>

#include "platform/outside/tests/outside_test_util.h"

namespace outsidetest {
namespace {

// Every test shares the one started world, so registrations outlive their test; each test uses its
// own names.
InterfaceRecord* Cmd() { return Started().commander; }

// A command that does nothing; the registry tests need only a proc to register.
CommandResult Nothing(CommanderHandle) { return {0, nullptr}; }

// The action returns false, so the walk goes through every entry and r.name stays NIL. Without a
// pattern it enumerates through Commander; with one it goes through CommanderRegistry.
std::set<std::string> Names(const char* pattern = nullptr) {
  std::set<std::string> found;
  auto action = basetest::MakeProc<2>([&](Word name, Word) {
    found.insert(S(As<ROPE>(name)));
    return false;
  });
  EnumerateResult r{};
  if (pattern == nullptr)
    Commander::Enumerate(Cmd(), &r, action.proc());
  else
    CommanderRegistry::Enumerate(Started().registry, &r, R(pattern), action.proc());
  EXPECT_EQ(r.name, nullptr);
  return found;
}

// Lookup ignores letter case. A registration under a differently cased name replaces the entry,
// and the enumerated name takes the latest spelling.
TEST(Registry, RegisterLookupReplaceRemove) {
  CommandProc p = MakeCommand(Nothing);
  CommandProc q = MakeCommand(Nothing);
  Word client = W(R("client"));
  Commander::Register(Cmd(), R("Frob"), p, R("first doc"), client, true);
  CommandProcData d = Commander::Lookup(Cmd(), R("Frob"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->proc, p);
  EXPECT_EQ(S(d->doc), "first doc");
  EXPECT_EQ(d->clientData, client);
  EXPECT_EQ(d->interpreted, 1u);
  // Letter case does not matter; the latest registration replaces the earlier one.
  EXPECT_EQ(Commander::Lookup(Cmd(), R("fROB")), d);
  Commander::Register(Cmd(), R("FROB"), q, R("second"), 0, false);
  CommandProcData e = Commander::Lookup(Cmd(), R("frob"));
  EXPECT_EQ(e->proc, q);
  EXPECT_EQ(e->interpreted, 0u);
  EXPECT_EQ(Names().count("FROB"), 1u);
  EXPECT_EQ(Names().count("Frob"), 0u);
  EXPECT_EQ(S(d->doc), "first doc");  // a record handed out earlier does not change
  // Registering a nil proc removes the name, and the empty name is never found.
  Commander::Register(Cmd(), R("frob"), nullptr, nullptr, 0, true);
  EXPECT_EQ(Commander::Lookup(Cmd(), R("Frob")), nullptr);
  EXPECT_EQ(Commander::Lookup(Cmd(), R("")), nullptr);
}

// Enumerate stops at the first action that answers true and reports that name and its data in r.
TEST(Registry, EnumerationStopsAtTrueAndMatchesPatterns) {
  for (const char* n : {"Alpha", "alpine", "Beta", "Gamma"})
    Commander::Register(Cmd(), R(n), MakeCommand(Nothing), R(n), 0, true);
  EXPECT_TRUE(Names().count("alpine") && Names().count("Gamma"));
  // The pattern also ignores case: "al*" takes "Alpha" and "alpine" but not "Beta" or "Gamma".
  EXPECT_EQ(Names("al*"), (std::set<std::string>{"Alpha", "alpine"}));
  EXPECT_EQ(Names("*"), Names());
  EnumerateResult r{};
  auto beta = basetest::MakeProc<2>([](Word name, Word) { return S(As<ROPE>(name)) == "Beta"; });
  Commander::Enumerate(Cmd(), &r, beta.proc());
  EXPECT_EQ(S(r.name), "Beta");
  EXPECT_EQ(S(r.data->doc), "Beta");
}

// Names registered by the action during the walk must not break it, and they are found afterwards.
TEST(Registry, AnActionMayRegisterWhileEnumerating) {
  for (int i = 0; i < 20; i++)
    Commander::Register(Cmd(), R("x" + std::to_string(i)), MakeCommand(Nothing), nullptr, 0, true);
  EnumerateResult r{};
  auto add = basetest::MakeProc<2>([](Word name, Word) {
    Commander::Register(Cmd(), R("new-" + S(As<ROPE>(name))), MakeCommand(Nothing), nullptr, 0,
                        true);
    return false;
  });
  Commander::Enumerate(Cmd(), &r, add.proc());
  EXPECT_NE(Commander::Lookup(Cmd(), R("new-x7")), nullptr);
}

// Four processes each register 300 names three times and remove every third name each round,
// racing on the shared registry.
TEST(Registry, ConcurrentRegistrationsAndLookupsAgree) {
  constexpr int kProcesses = 4, kNames = 300;
  CommandProc p = MakeCommand(Nothing);
  basetest::InProcesses(kProcesses, [&](int k) {
    for (int round = 0; round < 3; round++)
      for (int i = 0; i < kNames; i++) {
        std::string name = "cc" + std::to_string(k) + "-" + std::to_string(i);
        Commander::Register(Cmd(), R(name), p, nullptr, 0, true);
        ASSERT_NE(Commander::Lookup(Cmd(), R(name)), nullptr);
        if (i % 3 == 0) Commander::Register(Cmd(), R(name), nullptr, nullptr, 0, true);
      }
  });
  std::set<std::string> names = Names("cc*");
  // Of 300 names per process, 100 (i = 0, 3, ..., 297) are removed, so 4 * 200 = 800 remain.
  EXPECT_EQ(names.size(), size_t(kProcesses * (kNames - kNames / 3)));
  for (int k = 0; k < kProcesses; k++)
    for (int i = 0; i < kNames; i++) {
      std::string name = "cc" + std::to_string(k) + "-" + std::to_string(i);
      EXPECT_EQ(Commander::Lookup(Cmd(), R(name)) != nullptr, i % 3 != 0) << name;
    }
}

// ---- the property hook --------------------------------------------------------------------------

TEST(Registry, DebugUncaughtAnswersNoForInputThatIsNotATerminal) {
  World& w = Started();
  // With no environment variable, the hook falls back to the input; "script" is not a terminal, so
  // the answer is "n".
  unsetenv("DebugUNCAUGHT");
  CommanderHandle cmd = RootHandle(In("script"), Out());
  auto hook = [&](Word key) { return CommanderRegistry::HandleProperty(w.registry, cmd, key); };
  EXPECT_EQ(S(As<ROPE>(hook(W(R("DebugUNCAUGHT"))))), "n");
  EXPECT_EQ(hook(W(R("Other"))), 0u);
  ATOM atom = Atom::MakeAtom(w.atom, R("DebugUNCAUGHT"), 0, 13);
  EXPECT_EQ(hook(W(atom)), 0u);  // only the text key is answered
  // Without a handle, there is nothing to answer from.
  EXPECT_EQ(CommanderRegistry::HandleProperty(w.registry, nullptr, W(R("DebugUNCAUGHT"))), 0u);
  // The user's environment, then the properties, take precedence.
  setenv("DebugUNCAUGHT", "y", 1);
  EXPECT_EQ(S(As<ROPE>(hook(W(R("DebugUNCAUGHT"))))), "y");
  // A property keyed by the atom on the handle's list overrides the environment variable.
  cmd->propertyList = Atom::PutPropOnList(w.atom, nullptr, W(atom), W(R("?")));
  EXPECT_EQ(S(As<ROPE>(hook(W(R("DebugUNCAUGHT"))))), "?");
  unsetenv("DebugUNCAUGHT");
}

// ---- RopeList and SystemVersion ---------------------------------------------------------------

TEST(RopeList, SortsIgnoringCaseAndReverses) {
  World& w = Started();
  LIST l = nullptr;
  // Nconc1 appends, so the list keeps the order written here.
  for (const char* s : {"beta", "Alpha", "alpha", "Gamma", "ALPHA", "b"})
    l = List::Nconc1(w.list, l, W(R(s)));
  LIST sorted = RopeList::SortList(w.ropeList, l, *RopeList::CompareProc(w.ropeList));
  std::vector<std::string> got;
  for (LIST c = sorted; c != nullptr; c = c->rest) got.push_back(S(As<ROPE>(c->first)));
  // Case is ignored first and then breaks ties: uppercase letters are smaller bytes, so "ALPHA" <
  // "Alpha" < "alpha". "b" sorts before "beta" as its prefix.
  EXPECT_EQ(got, (std::vector<std::string>{"ALPHA", "Alpha", "alpha", "b", "beta", "Gamma"}));
  LIST rev = RopeList::Reversed(w.ropeList, sorted);
  EXPECT_EQ(S(As<ROPE>(rev->first)), "Gamma");
  EXPECT_EQ(S(As<ROPE>(sorted->first)), "ALPHA");  // the argument is left alone
  EXPECT_EQ(List::Length(w.list, rev), 6);
}

// These are the numbers SystemVersionImpl puts in its release record.
TEST(SystemVersion, ReleaseNumbers) {
  const SystemVersion::ReleaseRec* r = SystemVersion::Release(Started().version);
  EXPECT_EQ(r->major, 1u);
  EXPECT_EQ(r->minor, 0u);
  EXPECT_EQ(r->patch, 0u);
}

}  // namespace
}  // namespace outsidetest

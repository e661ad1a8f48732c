// The REF-literal registry: creators per type, replacement, unregistered types, NIL
// literals and a creator that raises.
#include <gtest/gtest.h>

#include "runtime/interfaces/RegisterRefLiteral.h"
#include "runtime/tests/units_test_util.h"

extern "C" Word KR_install_RegisterRefLiteralImpl(Word);
extern "C" Word KR_run_RegisterRefLiteralImpl(Word);

using unittest::Catching;

namespace {

InterfaceRecord* Bind() {
  static InterfaceRecord* r = unittest::InstallAndImport(
      KR_install_RegisterRefLiteralImpl, KR_run_RegisterRefLiteralImpl, "RegisterRefLiteral",
      RegisterRefLiteral::TypeIndex(), RegisterRefLiteral::kSlots);
  return r;
}

constexpr Word kTestType = 0x7001;

// Creators: NIL for NIL, else a new object holding the literal's length plus a tag.
Word MakeWith(Word literal, Word tag) {
  if (literal == 0) return 0;
  auto obj = static_cast<Word*>(KR_NewObject(sizeof(Word), kTestType));
  obj[0] = tavro::TextLength(reinterpret_cast<const void*>(literal)) + tag;
  return reinterpret_cast<Word>(obj);
}
Word CreatorA(Word literal, Word self) { return (void)self, MakeWith(literal, 1000); }
Word CreatorB(Word literal, Word self) { return (void)self, MakeWith(literal, 2000); }
Word CreatorRaises(Word literal, Word self) {
  (void)literal, (void)self;
  KR_RaiseError(unittest::BoundsFault(), nullptr);
}
ProcDescriptor creatorA = {reinterpret_cast<Word>(&CreatorA), 0};
ProcDescriptor creatorB = {reinterpret_cast<Word>(&CreatorB), 0};
ProcDescriptor creatorRaises = {reinterpret_cast<Word>(&CreatorRaises), 0};
ProcDescriptor nested = {reinterpret_cast<Word>(&CreatorB), 1};

// A literal record {length, maxLength, characters}.
const uint8_t kHello[] = {0, 5, 0, 5, 'h', 'e', 'l', 'l', 'o'};

}  // namespace

TEST(RefLiterals, UnregisteredTypeCarriesTypeAndLiteral) {
  InterfaceRecord* r = Bind();
  SignalId unregistered = RegisterRefLiteral::UnregisteredType(r);
  auto c = Catching(unregistered, [&] { KR_GetRefLiteral(kTestType + 1, kHello); }, 2);
  ASSERT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], kTestType + 1);
  EXPECT_EQ(c.args[1], reinterpret_cast<Word>(kHello));
  // Until ConvertUnsafe and AtomPrivate are exported the standard literal types have no
  // creator; a NIL literal of an unregistered type is refused the same way.
  EXPECT_TRUE(Catching(unregistered, [&] { KR_GetRefLiteral(kTestType + 2, nullptr); }).raised);
}

TEST(RefLiterals, RegistrationAndReplacement) {
  InterfaceRecord* r = Bind();
  KR_RegisterRefLiteralCreator(&creatorA, kTestType);
  auto a1 = reinterpret_cast<Word*>(KR_GetRefLiteral(kTestType, kHello));
  auto a2 = reinterpret_cast<Word*>(RegisterRefLiteral::GetRefLiteral(r, kTestType, kHello));
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(a1[0], 1005u);
  EXPECT_NE(a1, a2);  // a new object each time
  EXPECT_EQ(a2[0], 1005u);
  EXPECT_EQ(KR_GetRefLiteral(kTestType, nullptr), 0u);  // NIL literal

  // A later registration replaces the earlier creator.
  RegisterRefLiteral::RegisterRefLiteralCreator(r, &creatorB, kTestType);
  EXPECT_EQ(reinterpret_cast<Word*>(KR_GetRefLiteral(kTestType, kHello))[0], 2005u);
  KR_RegisterRefLiteralCreator(&creatorA, kTestType + 10);
  EXPECT_EQ(reinterpret_cast<Word*>(KR_GetRefLiteral(kTestType, kHello))[0], 2005u);
  EXPECT_EQ(reinterpret_cast<Word*>(KR_GetRefLiteral(kTestType + 10, kHello))[0], 1005u);
}

TEST(RefLiterals, NestedCreatorIsRefusedAndRaisingCreatorLeavesTheMonitor) {
  InterfaceRecord* r = Bind();
  (void)r;
  // Not resumed: nothing is registered.
  SignalId nestedSig = 0;
  {
    // The SafeStorage SIGNAL identity is not bound here; catch anything the check
    // raises by taking the first signal offered.
    struct State {
      SignalId seen = 0;
    } st;
    auto body = [](Word) -> Word {
      KR_RegisterRefLiteralCreator(&nested, kTestType + 20);
      return 0;
    };
    auto catcher = [](CatchAnswer* a, Word data, SignalId s, void*, void* args,
                      const ProcDescriptor*) -> Word {
      reinterpret_cast<State*>(data)->seen = s;
      EXPECT_EQ(static_cast<Word*>(args)[0], reinterpret_cast<Word>(&nested));
      a->code = kCatchExit;
      a->value = 1;
      return 0;
    };
    Word (*b)(Word) = body;
    KR_CatchProc cp = catcher;
    EXPECT_EQ(KR_Enable(reinterpret_cast<Word>(b), reinterpret_cast<Word>(cp),
                        reinterpret_cast<Word>(&st)),
              1u);
    nestedSig = st.seen;
  }
  EXPECT_NE(nestedSig, 0u);
  EXPECT_TRUE(Catching(RegisterRefLiteral::UnregisteredType(Bind()), [&] {
                KR_GetRefLiteral(kTestType + 20, kHello);
              }).raised);

  // A creator that raises: the error passes out and the monitor is free afterwards.
  KR_RegisterRefLiteralCreator(&creatorRaises, kTestType + 30);
  EXPECT_TRUE(Catching(unittest::BoundsFault(), [&] {
                KR_GetRefLiteral(kTestType + 30, kHello);
              }).raised);
  KR_RegisterRefLiteralCreator(&creatorA, kTestType + 30);
  EXPECT_EQ(reinterpret_cast<Word*>(KR_GetRefLiteral(kTestType + 30, kHello))[0], 1005u);
}

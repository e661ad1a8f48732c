// The REF-literal registry: creators per type, replacement, unregistered types, NIL
// literals and a creator that raises.
#include <gtest/gtest.h>

#include <string>

#include "base/interfaces/Atom.h"
#include "base/interfaces/AtomPrivate.h"
#include "base/interfaces/RefText.h"
#include "base/interfaces/Rope.h"
#include "runtime/interfaces/RegisterRefLiteral.h"
#include "runtime/tests/units_test_util.h"
#include "runtime/unit.h"

extern "C" Word KR_install_RegisterRefLiteralImpl(Word);
extern "C" Word KR_run_RegisterRefLiteralImpl(Word);

using unittest::Catching;

namespace {

bool gRegistryStarted = false;  // the registry's main body has run in this process

InterfaceRecord* Bind() {
  gRegistryStarted = true;
  static InterfaceRecord* r =
      unittest::InstallAndImport(KR_install_RegisterRefLiteralImpl, KR_run_RegisterRefLiteralImpl,
                                 RegisterRefLiteral::kInterface);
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
Word CreatorA(Word literal) { return MakeWith(literal, 1000); }
Word CreatorB(Word literal) { return MakeWith(literal, 2000); }
Word CreatorRaises(Word) { KR_RaiseError(unittest::BoundsFault(), nullptr); }
ProcDescriptor& creatorA = tavro::ProcOf<CreatorA>;
ProcDescriptor& creatorB = tavro::ProcOf<CreatorB>;
ProcDescriptor& creatorRaises = tavro::ProcOf<CreatorRaises>;
ProcDescriptor nested = {reinterpret_cast<Word>(&tavro::Adapter<CreatorB>::Call), 1};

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
  // A NIL literal of a type without a creator is refused the same way.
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

// ---- the standard creators, over the core's ConvertUnsafe and AtomPrivate ----------------

namespace {

// The standard literal types, written out byte by byte: ROPE and the flat-text rope are
// types 1256 and 1292 of the Rope interface; REF TEXT is REF RECORD [length: [0..32767],
// text: PACKED SEQUENCE maxLength: [0..32767] OF CHAR]; ATOM is REF to predefined 0xA9.
// A number of a type string in its shortest form: 1, 2, 3 or 5 bytes.
void PutNumber(std::vector<uint8_t>& out, uint32_t v) {
  if (v < 0x40) {
    out.push_back(uint8_t(v));
  } else if (v < 0x4000) {
    out.insert(out.end(), {uint8_t(0x40 | (v >> 8)), uint8_t(v)});
  } else if (v < 0x400000) {
    out.insert(out.end(), {uint8_t(0x80 | (v >> 16)), uint8_t(v >> 8), uint8_t(v)});
  } else {
    out.insert(out.end(),
               {0xC0, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }
}
Word RopeTypeNumbered(uint32_t number) {
  static uint8_t rec[2][24];
  uint8_t* t = rec[number == 1256 ? 0 : 1];
  tavro::VersionStamp s = tavro::StampOf("Rope");
  std::vector<uint8_t> bytes = {0x8E, 0xAF};
  PutNumber(bytes, s.hi);
  PutNumber(bytes, s.lo);
  PutNumber(bytes, number);
  t[0] = 0, t[1] = uint8_t(bytes.size()), t[2] = 0, t[3] = 20;
  std::memcpy(t + 4, bytes.data(), bytes.size());
  return KR_GetTypeIndexS(reinterpret_cast<TypeString>(t));
}
Word RefTextType() {
  static const uint8_t rec[] = {
      0, 43, 0, 43, 0x8E, 0xB0, 7, 6, 'l', 'e', 'n', 'g', 't', 'h', 0x88, 0xA1, 0, 0x80,
      0x7F, 0xFF, 5, 4, 't', 'e', 'x', 't', 0xAC, 0x86, 10, 9, 'm', 'a', 'x', 'L', 'e', 'n',
      'g', 't', 'h', 0x88, 0xA1, 0, 0x80, 0x7F, 0xFF, 0xA3, 0xB1};
  static_assert(sizeof rec == 47);
  return KR_GetTypeIndexS(reinterpret_cast<TypeString>(rec));
}
Word AtomType() {
  static const uint8_t rec[] = {0, 2, 0, 2, 0x8E, 0xA9};
  return KR_GetTypeIndexS(reinterpret_cast<TypeString>(rec));
}

struct CoreRecords {
  InterfaceRecord *rope, *atom, *atomPrivate;
};
// The core, started as the world's loader starts it: its registry registers the standard
// creators when it starts.
const CoreRecords& Core() {
  static CoreRecords r = [] {
    KR_install_TavroCore(0);
    CoreRecords x{tavro::Import(Rope::kInterface), tavro::Import(Atom::kInterface),
                  tavro::Import(AtomPrivate::kInterface)};
    KR_CommitInstallation();
    return x;
  }();
  return r;
}

Word TypeOf(Word ref) { return KR_GetReferentType(reinterpret_cast<void*>(ref)); }
std::string RopeChars(Word rope) {
  std::string s;
  for (int32_t i = 0, n = Rope::Size(Core().rope, tavro::As<ROPE>(rope)); i < n; i++)
    s += char(Rope::Fetch(Core().rope, tavro::As<ROPE>(rope), i));
  return s;
}
std::string TextChars(Word text) {
  auto t = reinterpret_cast<const TextRec*>(text);
  return std::string(reinterpret_cast<const char*>(t->Chars()), t->Length());
}

}  // namespace

TEST(RefLiterals, StandardCreatorsConvertThroughTheCore) {
  // The registry installed at the top level by the other tests must not run beside the
  // core's (ctest gives every test its own process).
  if (gRegistryStarted) GTEST_SKIP() << "the registry already started in this process";
  const CoreRecords& core = Core();
  const Word rope = RopeTypeNumbered(1256), flat = RopeTypeNumbered(1292);
  const Word text = RefTextType(), atom = AtomType();
  const Word ropeRec = KR_GetTypeIndexS(Rope::kRopeRecType.get());
  const Word textRec = KR_GetTypeIndexS(RefText::kTextRecType.get());
  // ROPE and the flat text give a rope, REF TEXT a new TEXT, ATOM the atom of the
  // characters: each a conversion of the literal's characters.
  for (Word type : {rope, flat}) {
    const Word r = KR_GetRefLiteral(type, kHello);
    ASSERT_NE(r, 0u) << type;
    EXPECT_EQ(TypeOf(r), ropeRec) << type;
    EXPECT_EQ(RopeChars(r), "hello") << type;
  }
  const Word t = KR_GetRefLiteral(text, kHello);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(TypeOf(t), textRec);
  EXPECT_EQ(TextChars(t), "hello");
  const Word a = KR_GetRefLiteral(atom, kHello);
  EXPECT_EQ(a, tavro::W(AtomPrivate::UnsafeMakeAtomFromString(
                   core.atomPrivate, reinterpret_cast<const TextRec*>(kHello))));
  EXPECT_EQ(RopeChars(tavro::W(Atom::GetPName(core.atom, tavro::As<ATOM>(a)))), "hello");
  // NIL literals: NIL for ROPE, the flat text and REF TEXT without a conversion; the atom
  // conversion is called with NIL all the same, and gives the empty atom.
  EXPECT_EQ(KR_GetRefLiteral(rope, nullptr), 0u);
  EXPECT_EQ(KR_GetRefLiteral(flat, nullptr), 0u);
  EXPECT_EQ(KR_GetRefLiteral(text, nullptr), 0u);
  EXPECT_EQ(KR_GetRefLiteral(atom, nullptr), tavro::W(Atom::EmptyAtom(core.atom)));
  // Each call makes a new object.
  EXPECT_NE(KR_GetRefLiteral(text, kHello), KR_GetRefLiteral(text, kHello));

  // A second creator for ROPE replaces the first; the flat-text type keeps its own.
  KR_RegisterRefLiteralCreator(&creatorB, rope);
  EXPECT_EQ(reinterpret_cast<Word*>(KR_GetRefLiteral(rope, kHello))[0], 2005u);
  EXPECT_EQ(RopeChars(KR_GetRefLiteral(flat, kHello)), "hello");
}

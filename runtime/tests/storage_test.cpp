// Typed objects, narrowing, procedure checks and zones of the collected heap.
#include <gtest/gtest.h>

#include "runtime/interfaces/SafeStorage.h"
#include "runtime/tests/units_test_util.h"

// Entry points of the SafeStorageImpl module. Bind installs it with the first and starts it with
// the second.
extern "C" Word KR_install_SafeStorageImpl(Word);
extern "C" Word KR_run_SafeStorageImpl(Word);

using unittest::Catching;

namespace {

// InstallAndImport installs, runs, imports and commits. Holding the result in a function-local
// static means only the first test that calls Bind does this, and every later test reuses the same
// record.
InterfaceRecord* Bind() {
  static InterfaceRecord* r = unittest::InstallAndImport(
      KR_install_SafeStorageImpl, KR_run_SafeStorageImpl, SafeStorage::kInterface);
  return r;
}

// The object header sits in the 8 bytes just before the body that a reference points at. Its
// reserved and type words are read through this.
const ObjectHeader* Header(const void* ref) {
  return reinterpret_cast<const ObjectHeader*>(static_cast<const uint8_t*>(ref) - 8);
}

}  // namespace

TEST(SafeStorage, ObjectsCarryTheirTypeAndAZeroBody) {
  // The sizes cover an empty body, bodies that are not a multiple of the word size, and a large
  // one. Each must get a header holding the type and a body that reads zero.
  for (Word bytes : {Word(0), Word(1), Word(7), Word(64), Word(10000)}) {
    auto p = static_cast<uint8_t*>(KR_NewObject(bytes, 4711));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Header(p)->reserved, 0u);
    EXPECT_EQ(Header(p)->type, 4711u);
    EXPECT_EQ(KR_GetReferentType(p), 4711u);
    for (Word i = 0; i < bytes; i++) ASSERT_EQ(p[i], 0) << bytes;
  }
  void* u = KR_NewUntracedObject(24, 99);
  EXPECT_EQ(KR_GetReferentType(u), 99u);
  // The referent type of NIL is 0.
  EXPECT_EQ(KR_GetReferentType(nullptr), 0u);
}

TEST(SafeStorage, AllocationFailureRaisedForImpossibleSizes) {
  InterfaceRecord* r = Bind();
  SignalId failure = SafeStorage::AllocationFailure(r);
  // Adding the 8 header bytes to ~0 or ~0 - 7 would wrap, to 7 and to 0. 2^62 is more than the
  // heap can give. Each size must raise AllocationFailure with no argument record.
  for (Word bytes : {~Word(0), ~Word(0) - 7, Word(1) << 62}) {
    auto c = Catching(failure, [&] { KR_NewObject(bytes, 5); });
    EXPECT_TRUE(c.raised) << bytes;
    EXPECT_FALSE(c.hadArgs);
    EXPECT_TRUE(Catching(failure, [&] { KR_NewUntracedObject(bytes, 5); }).raised);
  }
}

TEST(SafeStorage, Narrow) {
  InterfaceRecord* r = Bind();
  SignalId mismatch = SafeStorage::NarrowMismatch(r);
  void* obj = KR_NewObject(8, 17);
  EXPECT_EQ(KR_Narrow(obj, 17), obj);
  // NIL narrows to any type without raising.
  EXPECT_EQ(KR_Narrow(nullptr, 17), nullptr);
  EXPECT_EQ(SafeStorage::Narrow(r, obj, 17), obj);
  // With two argument words, the copy of the mismatch record holds the object first and then the
  // type that was asked for, 18.
  auto c = Catching(mismatch, [&] { KR_Narrow(obj, 18); }, 2);
  ASSERT_TRUE(c.raised);
  EXPECT_EQ(c.args[0], reinterpret_cast<Word>(obj));
  EXPECT_EQ(c.args[1], 18u);
  EXPECT_TRUE(Catching(mismatch, [&] { SafeStorage::Narrow(r, obj, 3); }).raised);

  // NIL counts as a referent of every type.
  EXPECT_TRUE(SafeStorage::IsReferentType(r, nullptr, 12345));
  EXPECT_TRUE(SafeStorage::IsReferentType(r, obj, 17));
  EXPECT_FALSE(SafeStorage::IsReferentType(r, obj, 16));
  EXPECT_EQ(SafeStorage::GetReferentType(r, obj), 17u);
  EXPECT_EQ(SafeStorage::GetCanonicalReferentType(r, obj), 17u);
  EXPECT_EQ(SafeStorage::GetCanonicalType(r, 42), 42u);
  EXPECT_TRUE(SafeStorage::EquivalentTypes(r, 9, 9));
  EXPECT_FALSE(SafeStorage::EquivalentTypes(r, 9, 10));
}

namespace {
// Resumer counts how often ResumeCatch runs, keeps the first argument word it saw, and holds the
// answer code it gives.
struct Resumer {
  int calls = 0;
  Word seen = 0;
  Word answer = kCatchResume;
};
// The descriptor has env 1, so KR_CheckProc raises NestedProcedureValue. The body returns whatever
// KR_CheckProc hands back.
Word ResumeBody(Word data) {
  (void)data;
  static const ProcDescriptor nested = {1234, 1};
  return reinterpret_cast<Word>(KR_CheckProc(&nested));
}
// Every signal except NestedProcedureValue is rejected, so other raises pass through untouched.
Word ResumeCatch(CatchAnswer* a, Word data, SignalId s, void* results, void* args,
                 const ProcDescriptor* self) {
  (void)results, (void)self;
  auto st = reinterpret_cast<Resumer*>(data);
  if (s != SafeStorage::NestedProcedureValue(Bind())) {
    a->code = kCatchReject;
    return 0;
  }
  st->calls++;
  st->seen = static_cast<Word*>(args)[0];
  a->code = st->answer;
  // With kCatchExit, this value becomes KR_Enable's result.
  a->value = 7;
  return 0;
}
}  // namespace

TEST(SafeStorage, CheckProc) {
  Bind();
  // NIL and a descriptor with env 0 come back unchanged, with no raise.
  EXPECT_EQ(KR_CheckProc(nullptr), nullptr);
  static const ProcDescriptor top = {1234, 0};
  EXPECT_EQ(KR_CheckProc(&top), &top);
  // A nested procedure raises the SIGNAL with its descriptor; resumed, the descriptor
  // comes back all the same.
  Resumer res;
  Word got = KR_Enable(reinterpret_cast<Word>(&ResumeBody), reinterpret_cast<Word>(&ResumeCatch),
                       reinterpret_cast<Word>(&res));
  EXPECT_EQ(res.calls, 1);
  // When resumed, KR_CheckProc returns the nested descriptor itself, which is the same word the
  // signal carried as its argument.
  EXPECT_NE(got, 0u);
  EXPECT_EQ(reinterpret_cast<const ProcDescriptor*>(got)->env, 1u);
  EXPECT_EQ(res.seen, got);
  // Not resumed: the catch leaves the body.
  Resumer ex;
  ex.answer = kCatchExit;
  EXPECT_EQ(KR_Enable(reinterpret_cast<Word>(&ResumeBody), reinterpret_cast<Word>(&ResumeCatch),
                      reinterpret_cast<Word>(&ex)),
            7u);
  EXPECT_EQ(ex.calls, 1);
}

TEST(SafeStorage, Zones) {
  InterfaceRecord* r = Bind();
  SafeStorage::Zone* sys = SafeStorage::GetSystemZone(r);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(SafeStorage::GetPermanentZone(r), sys);
  void* p = SafeStorage::ZoneNew(sys, 40, 33);
  EXPECT_EQ(KR_GetReferentType(p), 33u);
  SafeStorage::ZoneFree(sys, p);  // does nothing
  EXPECT_EQ(KR_GetReferentType(p), 33u);
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] {
                SafeStorage::ZoneNew(sys, Word(-1), 0);
              }).raised);

  SafeStorage::Zone* un = SafeStorage::GetUntracedZone(r);
  ASSERT_NE(un, nullptr);
  // The untraced zone is made on the first call and returned again afterwards.
  EXPECT_EQ(SafeStorage::GetUntracedZone(r), un);  // made once
  EXPECT_NE(un, sys);
  // Leave garbage in freed untraced blocks so reuse would show uncleared words.
  for (int round = 0; round < 50; round++) {
    auto junk = static_cast<uint8_t*>(KR_NewUntracedObject(13, 1));
    std::memset(junk, 0xEE, 13);
  }
  for (Word bytes : {Word(0), Word(3), Word(4), Word(13), Word(100)}) {
    auto q = static_cast<uint8_t*>(SafeStorage::ZoneNew(un, bytes, 21));
    EXPECT_EQ(KR_GetReferentType(q), 21u);
    // Only the size rounded down to a multiple of 4 is checked. For 13 that is the first 12 bytes,
    // and for 3 none.
    for (Word i = 0; i < (bytes & ~Word(3)); i++) ASSERT_EQ(q[i], 0) << bytes;
  }
  EXPECT_TRUE(Catching(unittest::ArithmeticFault(), [&] {
                SafeStorage::ZoneNew(un, Word(-8), 0);
              }).raised);
}

TEST(SafeStorage, StatisticsAndCollection) {
  InterfaceRecord* r = Bind();
  Word before = SafeStorage::TotalObjectCount(r);
  for (int i = 0; i < 100; i++) KR_NewObject(16, 1);
  // GE rather than EQ, because other allocations can add to the count.
  EXPECT_GE(SafeStorage::TotalObjectCount(r), before + 100);
  EXPECT_GT(SafeStorage::HeapSize(r), 0u);
  EXPECT_GT(SafeStorage::TotalByteCount(r), 0u);
  SafeStorage::ReclaimCollectibleObjects(r, 0, 0);
  (void)SafeStorage::CurrentByteCount(r);
  (void)SafeStorage::CurrentObjectCount(r);
  Word previous = SafeStorage::SetCollectionInterval(r, 1 << 20);
  // SetCollectionInterval returns the interval it replaces. Restoring the old one must therefore
  // give back 2^20.
  EXPECT_EQ(SafeStorage::SetCollectionInterval(r, previous), Word(1 << 20));
}

TEST(SafeStorage, AssignRefs) {
  Word slot = 0;
  KR_AssignRef(&slot, 0x1234);
  EXPECT_EQ(slot, 0x1234u);
  KR_AssignRefInit(&slot, 0x5678);
  EXPECT_EQ(slot, 0x5678u);
  Word src[3] = {1, 2, 3}, dst[4] = {9, 9, 9, 9};
  // Three words are copied, and dst[3] keeps its 9.
  KR_AssignRefComposite(dst, src, 0, 3);
  EXPECT_EQ(dst[0], 1u);
  EXPECT_EQ(dst[2], 3u);
  EXPECT_EQ(dst[3], 9u);
  Word dst2[3] = {};
  // Only two words are copied, so dst2[2] stays 0.
  KR_AssignRefCompositeInit(dst2, src, 0, 2);
  EXPECT_EQ(dst2[1], 2u);
  EXPECT_EQ(dst2[2], 0u);
}

// RopeImpl: the module of ropes. Its global frame, install procedure and main body; the
// procedures themselves are in rope_impl_build.cpp (constructors), rope_impl_access.cpp (reading
// and conversion), rope_impl_compare.cpp (comparison and search) and rope_impl_balance.cpp.
#include "base/rope/rope_impl.h"
#include "runtime/unit.h"

namespace tavro::rope {

Frame RF;

void ExportBuild(InterfaceRecord* r);
void ExportAccess(InterfaceRecord* r);
void ExportCompare(InterfaceRecord* r);
void ExportBalance(InterfaceRecord* r);

namespace {

[[gnu::used]] constexpr Module kModule{"RopeImpl"};
// The constant rope's data record and the balancer's part-array chunk.
constexpr UnitTypeString kConstDataType = kModule.Type(1);
constexpr UnitTypeString kPartsType = kModule.Type(2);

void MainBody() {
  RF.zone = SafeStorage::GetUntracedZone(RF.safeStorage);
  // The shared empty text: length 0, capacity 0 (a fresh object is zero).
  RF.emptyText = static_cast<TextRope>(KR_NewObject(sizeof(RopeRec), RF.ropeType));
}

}  // namespace

}  // namespace tavro::rope

using tavro::rope::RF;

extern "C" Word KR_install_RopeImpl(Word x) {
  using namespace tavro;
  RF.ropeType = KR_GetTypeIndexS(Rope::kRopeRecType.get());
  RF.constType = KR_GetTypeIndexS(rope::kConstDataType.get());
  RF.textType = KR_GetTypeIndexS(RefText::kTextRecType.get());
  RF.partsType = KR_GetTypeIndexS(rope::kPartsType.get());
  rope::kModule.Declare<rope::MainBody>(&RF);
  RF.refText = Import(RefText::kInterface);
  ImportProcs<RefText::ObtainScratch, RefText::ReleaseScratch>(RF.refText);
  RF.safeStorage = Import(SafeStorage::kInterface);
  ImportProcs<SafeStorage::GetUntracedZone>(RF.safeStorage);
  RF.rope = Export(Rope::kInterface);
  ExportVar(RF.rope, Rope::Malformed, &RF.malformed);
  rope::ExportBuild(RF.rope);
  rope::ExportAccess(RF.rope);
  rope::ExportCompare(RF.rope);
  rope::ExportBalance(RF.rope);
  ExportVar(RF.rope, Rope::InvariantBroken, &RF.invariantBroken);
  return x;
}

TAVRO_MODULE_RUN(RopeImpl, RF)

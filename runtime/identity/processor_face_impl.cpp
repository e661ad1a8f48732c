// Faces: the package of ProcessorFaceImpl, which exports the processor identifier and the
// processor types with their names as atoms; and the hand-written routines that give the
// host number and the processor type.
//
// The atoms are made when the module starts if the atom package is there; otherwise on the
// first call that needs them.
#include <cstring>

#include "base/interfaces/AtomPrivate.h"
#include "runtime/interfaces/ProcessorFace.h"
#include "runtime/unit.h"

using ProcessorFace::ProcessorID;

extern "C" uint8_t* KR_getztnhostid(uint8_t* six) {
  if (six == nullptr) return nullptr;
  for (uint8_t i = 0; i < 6; i++) six[i] = i;  // a fixed number
  return six;
}

extern "C" Word KR_GetProcessorType(void) { return 1; }

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"ProcessorFaceImpl"};

constexpr uint32_t kLastType = 3;
constexpr uint32_t kUnknown = 4;  // index of "unknown" among the names

constexpr auto kSun3 = tavro::TextLit("sun3");
constexpr auto kSun4 = tavro::TextLit("sun4");
constexpr auto kRs6000 = tavro::TextLit("rs6000");
constexpr auto kDecstation = tavro::TextLit("decstation");
constexpr auto kUnknownName = tavro::TextLit("unknown");

struct Frame {
  ProcessorID processorId;
  Word names[kUnknown + 1];  // ATOMs by type, then "unknown"; 0 until made
  InterfaceRecord* atomPrivate;
  InterfaceRecord* processorFace;
} F;

// Makes the five atoms, in the order "decstation", "rs6000", "sun3", "sun4", "unknown".
// FALSE while no atom package is bound.
bool MakeNames() {
  if (F.names[kUnknown] != 0) return true;
  if (!tavro::Bound<AtomPrivate::UnsafeMakeAtomFromString>(F.atomPrivate)) return false;
  auto make = [](const auto& text) {
    auto* record = reinterpret_cast<const TextRec*>(&text);
    return tavro::W(AtomPrivate::UnsafeMakeAtomFromString(F.atomPrivate, record));
  };
  F.names[3] = make(kDecstation);
  F.names[2] = make(kRs6000);
  F.names[0] = make(kSun3);
  F.names[1] = make(kSun4);
  F.names[kUnknown] = make(kUnknownName);
  return true;
}

void GetProcessorID() {
  uint8_t buffer[8] = {};
  KR_getztnhostid(buffer);
  std::memcpy(F.processorId.bytes, buffer, sizeof buffer);
}

int32_t GetProcessorType() { return int32_t(KR_GetProcessorType()); }

Word GetProcessorTypeName(uint32_t type) {
  MakeNames();
  return F.names[type > kLastType ? kUnknown : type];
}

int32_t ProcessorTypeFromName(Word atom) {
  if (!MakeNames()) return -1;
  for (uint32_t t = 0; t <= kLastType; t++)
    if (F.names[t] == atom) return int32_t(t);
  return -1;
}

int32_t LastProcessorType() { return int32_t(kLastType); }

void MainBody() {
  GetProcessorID();
  MakeNames();
}

}  // namespace

extern "C" Word KR_install_ProcessorFaceImpl(Word x) {
  kModule.Declare<MainBody>(&F);
  F.atomPrivate = tavro::Import(AtomPrivate::kInterface);
  tavro::ImportProcs<AtomPrivate::UnsafeMakeAtomFromString>(F.atomPrivate);
  namespace I = ProcessorFace;
  F.processorFace = tavro::Export(I::kInterface);
  tavro::ExportVar(F.processorFace, I::ProcessorId, &F.processorId);
  tavro::ExportProc<I::GetProcessorType, GetProcessorType>(F.processorFace);
  tavro::ExportProc<I::GetProcessorTypeName, GetProcessorTypeName>(F.processorFace);
  tavro::ExportProc<I::ProcessorTypeFromName, ProcessorTypeFromName>(F.processorFace);
  tavro::ExportProc<I::LastProcessorType, LastProcessorType>(F.processorFace);
  return x;
}

TAVRO_MODULE_RUN(ProcessorFaceImpl, F)

TAVRO_PACKAGE(Faces) {
  return tavro::InstallPackage("Faces", {"AtomPrivate", "ProcessorFace"},
                               {KR_install_ProcessorFaceImpl}, {"ProcessorFaceImpl"});
}

// UXStringsImpl: NUL-terminated byte strings made from ropes and TEXTs, ropes made from
// them, and a pool of scratch buffers in two size classes.
//
// Each class keeps a free list and an in-use list of nodes {buffer, next}, each headed by a
// sentinel; a free buffer begins with a 0 byte. When a class has no free buffer, the one
// handed out longest ago is taken back for the new holder with a fresh buffer; the old
// buffer stays with its holder, who can no longer return it.
#include "base/interfaces/RefText.h"
#include "base/interfaces/Rope.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

namespace {

using namespace tavro;

[[gnu::used]] constexpr Module kModule{"UXStringsImpl"};
constexpr UnitTypeString kStringType = kModule.Type(1);
constexpr UnitTypeString kNodeType = kModule.Type(2);

struct Node {
  char* buffer;
  Node* next;
};

// Buffer sizes asked for and buffers made at start, per class.
constexpr int32_t kClassSize[2] = {100, 512};
constexpr int kClassCount[2] = {8, 2};

struct Frame {
  MonitorLock lock;
  Node* freeList[2];   // sentinels
  Node* inUse[2];      // sentinels; newest first
  KR_TypeIndex ropeType, textType, stringType, nodeType;
  Word scratchInUse;   // ERROR UXStrings.ScratchInUse {0}
  InterfaceRecord* rope;
  InterfaceRecord* uxStrings;
} F;

Node* NewNode(char* buffer, Node* next) {
  auto n = static_cast<Node*>(KR_NewObject(sizeof(Node), F.nodeType));
  *n = Node{buffer, next};
  return n;
}

char* CreateSpace(int32_t n) {
  if (n < 0) KR_RaiseArithmeticFault();
  return static_cast<char*>(KR_NewObject((Word(n) + 1 + 3) & ~Word(3), F.stringType));
}

// The characters of a ROPE or REF TEXT, told apart by the referent's type, into dst
// (obtained for their count), followed by a 0 byte.
template <typename Dest>
char* CopyOut(ROPE ref, Dest dst) {
  if (ref == nullptr) {
    char* d = dst(0);
    d[0] = 0;
    return d;
  }
  Word type = KR_GetReferentType(ref);
  if (type == F.ropeType && (ref->head[0] & 0x80) == 0) {
    int32_t n = Rope::Length(F.rope, ref);
    char* d = dst(n);
    for (int32_t i = 0; i < n; i++) d[i] = char(Rope::Fetch(F.rope, ref, i));
    d[n] = 0;
    return d;
  }
  if (type == F.textType) {
    auto t = static_cast<const TextRec*>(ref);
    if (ref->head[0] & 0x80) KR_RaiseBoundsFault();
    int32_t n = t->Length();
    if (n > t->MaxLength()) KR_RaiseBoundsFault();
    char* d = dst(n);
    std::memcpy(d, t->Chars(), size_t(n));
    d[n] = 0;
    return d;
  }
  KR_RaiseUnnamedError();
}

char* Create(ROPE r) {
  return CopyOut(r, [](int32_t n) { return CreateSpace(n); });
}

void CopyRefToString(ROPE r, char* dest) {
  CopyOut(r, [dest](int32_t) { return dest; });
}

// The generator Rope.FromProc calls for each character in order.
struct CharsOf {
  ProcDescriptor desc{W(&Next), 1};
  const char* p;
  static Word Next(Word self) { return uint8_t(*As<CharsOf*>(self)->p++); }
};

ROPE ToRope(const char* s, int32_t max) {
  if (s == nullptr) return nullptr;
  int32_t n = 0;
  while (n < max && s[n] != 0) n++;
  if (n == 0) return nullptr;
  CharsOf gen;
  gen.p = s;
  return Rope::FromProc(F.rope, n, &gen.desc, Rope::kMaxInt);
}

char* ViewRefText(TEXT t) { return t == nullptr ? nullptr : reinterpret_cast<char*>(t->Chars()); }

// ---- the scratch pool -------------------------------------------------------------------

char* ObtainScratch(int32_t n) {
  int c = n <= kClassSize[0] ? 0 : n <= kClassSize[1] ? 1 : -1;
  if (c < 0) return CreateSpace(n);  // not pooled
  char* buffer = WithMonitor(&F.lock, [c]() -> char* {
    Node* node = F.freeList[c]->next;
    if (node != nullptr) {
      F.freeList[c]->next = node->next;
    } else {
      // Take back the buffer handed out longest ago: the last of the in-use list.
      Node* prev = F.inUse[c];
      while (prev->next->next != nullptr) prev = prev->next;
      node = prev->next;
      prev->next = nullptr;
      node->buffer = CreateSpace(kClassSize[c]);
    }
    node->next = F.inUse[c]->next;
    F.inUse[c]->next = node;
    return node->buffer;
  });
  if (buffer[0] != 0) {
    Word code = 0;
    KR_RaiseError(W(&F.scratchInUse), &code);
  }
  return buffer;
}

char* CreateScratch(ROPE r) {
  return CopyOut(r, [](int32_t n) { return ObtainScratch(n); });
}

void ReleaseScratch(char* b) {
  if (b == nullptr) return;
  WithMonitor(&F.lock, [b] {
    for (int c = 0; c < 2; c++)
      for (Node* prev = F.inUse[c]; prev->next != nullptr; prev = prev->next)
        if (prev->next->buffer == b) {
          Node* node = prev->next;
          prev->next = node->next;
          node->next = F.freeList[c]->next;
          F.freeList[c]->next = node;
          b[0] = 0;
          return;
        }
    // not found: a buffer taken back from its holder, or one that never came from here
  });
}

void MainBody() {
  WithMonitor(&F.lock, [] {
    for (int c = 0; c < 2; c++) {
      F.freeList[c] = NewNode(nullptr, nullptr);
      F.inUse[c] = NewNode(nullptr, nullptr);
      for (int i = 0; i < kClassCount[c]; i++)
        F.freeList[c]->next = NewNode(CreateSpace(kClassSize[c]), F.freeList[c]->next);
    }
  });
}

}  // namespace

extern "C" Word KR_install_UXStringsImpl(Word x) {
  F.stringType = KR_GetTypeIndexS(kStringType.get());
  F.nodeType = KR_GetTypeIndexS(kNodeType.get());
  F.ropeType = KR_GetTypeIndexS(Rope::kRopeRecType.get());
  F.textType = KR_GetTypeIndexS(RefText::kTextRecType.get());
  kModule.Declare<MainBody>(&F);
  F.rope = Import(Rope::kInterface);
  ImportProcs<Rope::Fetch, Rope::Length, Rope::FromProc>(F.rope);
  F.uxStrings = Export(UXStrings::kInterface);
  ExportVar(F.uxStrings, UXStrings::ScratchInUse, &F.scratchInUse);
  ExportProc<UXStrings::Create, Create>(F.uxStrings);
  ExportProc<UXStrings::CreateSpace, CreateSpace>(F.uxStrings);
  ExportProc<UXStrings::ToRope, ToRope>(F.uxStrings);
  ExportProc<UXStrings::ViewRefText, ViewRefText>(F.uxStrings);
  ExportProc<UXStrings::CreateScratch, CreateScratch>(F.uxStrings);
  ExportProc<UXStrings::ObtainScratch, ObtainScratch>(F.uxStrings);
  ExportProc<UXStrings::ReleaseScratch, ReleaseScratch>(F.uxStrings);
  ExportProc<UXStrings::CopyRefToString, CopyRefToString>(F.uxStrings);
  return x;
}

TAVRO_MODULE_RUN(UXStringsImpl, F)

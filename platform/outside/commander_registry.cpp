// CommanderImpl: the command registry (Commander) and its pattern enumeration and property
// hook (CommanderRegistry). A chained hash table keyed by the name with ASCII letters folded
// to lower case, held in collected memory and guarded by the module's monitor. Enumeration
// takes a snapshot under the lock and calls the action outside it, so an action may
// register or look up commands.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/interfaces/Atom.h"
#include "base/interfaces/List.h"
#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/interfaces/CommanderRegistry.h"
#include "platform/outside/interfaces/CommanderSys.h"
#include "platform/outside/interfaces/ProcessProps.h"
#include "platform/outside/io_private.h"
#include "platform/outside/outside_util.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

using tavro::As;
using tavro::W;

namespace {

[[gnu::used]] constexpr tavro::Module kModule{"CommanderImpl"};
constexpr tavro::UnitTypeString kEntryType = kModule.Type(1);
constexpr tavro::UnitTypeString kBucketsType = kModule.Type(2);
constexpr tavro::UnitTypeString kKeyType = kModule.Type(3);

// One registration in a bucket chain. The name keeps the spelling it was registered with, while
// lookups compare only key, the folded copy. The hash is stored so that Find can skip most key
// comparisons and Grow can rehash without reading the key again.
struct Entry {
  Entry* next;
  ROPE name;
  CommandProcData data;
  // Allocated with at least one byte, so an empty name still gets an object; keyLength gives the
  // real length.
  const char* key;  // the name with letters in lower case (untraced)
  Word keyLength;
  Word hash;
};

struct Frame {
  InterfaceRecord* commander;
  InterfaceRecord* registry;
  InterfaceRecord* rope;
  InterfaceRecord* atom;
  InterfaceRecord* list;
  InterfaceRecord* processProps;
  InterfaceRecord* commanderSys;
  InterfaceRecord* ioPrivate;
  MonitorLock lock;
  // After each insertion count is at most 2 * nBuckets, because Register calls Grow as soon as
  // that bound is passed.
  Entry** buckets;  // a collected array of nBuckets chains
  Word nBuckets, count;
  Word entryType, bucketsType, keyType, procDataType;
  ROPE debugName, no;  // "DebugUNCAUGHT" and "n"
  ATOM debugAtom;
  outside::CoreTypes types;
} F;

constexpr char kDebugName[] = "DebugUNCAUGHT";

// Only the bytes A-Z are folded; every other byte, including those above 127, is kept as it is, so
// "LS" and "ls" share a key but accented letters do not.
std::string KeyOf(ROPE name) {
  std::string k = outside::RopeString(F.rope, name);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return k;
}

// FNV-1a over the folded bytes, with the standard 32-bit offset basis and prime.
Word HashOf(std::string_view k) {
  uint32_t h = 2166136261u;
  for (unsigned char c : k) h = (h ^ c) * 16777619u;
  return h;
}

Entry** NewBuckets(Word n) {
  return static_cast<Entry**>(KR_NewObject(n * sizeof(Entry*), F.bucketsType));
}

// The link that holds the entry for key (or the end of its chain). Inside the monitor.
Entry** Find(std::string_view key, Word hash) {
  // Returns the link itself rather than the entry, so the caller can unlink the match or insert at
  // that spot without walking the chain again.
  Entry** link = &F.buckets[hash % F.nBuckets];
  for (; *link != nullptr; link = &(*link)->next)
    if ((*link)->hash == hash && std::string_view((*link)->key, (*link)->keyLength) == key) break;
  return link;
}

// Runs inside the monitor. Entries are relinked into the new array, not copied, and each is pushed
// onto the front of its new chain. Bucket counts go 61, 123, 247, and the old array is simply
// dropped.
void Grow() {
  Word n = F.nBuckets * 2 + 1;
  Entry** b = NewBuckets(n);
  for (Word i = 0; i < F.nBuckets; i++)
    for (Entry* e = F.buckets[i]; e != nullptr;) {
      Entry* next = e->next;
      e->next = b[e->hash % n];
      b[e->hash % n] = e;
      e = next;
    }
  F.buckets = b;
  F.nBuckets = n;
}

// ---- Commander -------------------------------------------------------------------------------

void Register(ROPE name, CommandProc proc, ROPE doc, Word clientData, bool interpreted) {
  // Everything is allocated before the monitor is taken, so only the relinking happens under the
  // lock.
  proc = KR_CheckProc(proc);
  std::string key = KeyOf(name);
  Word hash = HashOf(key);
  Entry* fresh = nullptr;
  // A NIL proc leaves fresh null, so the call below only removes any existing entry for the name.
  if (proc != nullptr) {
    auto* d = static_cast<CommandProcData>(KR_NewObject(sizeof(CommandProcDataRec), F.procDataType));
    *d = CommandProcDataRec{proc, doc, clientData, Word(interpreted)};
    auto* k = static_cast<char*>(KR_NewUntracedObject(std::max<size_t>(key.size(), 1), F.keyType));
    std::memcpy(k, key.data(), key.size());
    fresh = static_cast<Entry*>(KR_NewObject(sizeof(Entry), F.entryType));
    *fresh = Entry{nullptr, name, d, k, key.size(), hash};
  }
  tavro::WithMonitor(&F.lock, [&] {
    Entry** link = Find(key, hash);
    // A duplicate key is unlinked, which leaves link pointing at its successor. The fresh entry
    // then takes the old one's place in the chain.
    if (*link != nullptr) {  // replace or remove
      Entry* old = *link;
      *link = old->next;
      F.count--;
    }
    if (fresh != nullptr) {
      fresh->next = *link;
      *link = fresh;
      // With 61 buckets, the 123rd entry makes count exceed 122 and triggers the first Grow.
      if (++F.count > 2 * F.nBuckets) Grow();
    }
  });
}

CommandProcData Lookup(ROPE name) {
  std::string key = KeyOf(name);
  Word hash = HashOf(key);
  return tavro::WithMonitor(&F.lock, [&]() -> CommandProcData {
    Entry* e = *Find(key, hash);
    return e == nullptr ? nullptr : e->data;
  });
}

// The registered names and data, two words each, taken under the lock.
struct Snapshot {
  Word* words;
  Word n;
};
// The array is sized from count read without the lock. If entries were added before the lock is
// taken, the array is too small, so it is dropped and allocated again at the new size. max(n, 1)
// gives an empty table a real object, and it returns n = 0.
Snapshot Take() {
  for (;;) {
    Word n = F.count;
    auto* w = static_cast<Word*>(KR_NewObject(std::max<Word>(n, 1) * 2 * sizeof(Word), F.bucketsType));
    bool fits = tavro::WithMonitor(&F.lock, [&] {
      // The table may also have shrunk, so n is recounted from the chains rather than trusted.
      if (F.count > n) return false;
      n = 0;
      for (Word i = 0; i < F.nBuckets; i++)
        for (Entry* e = F.buckets[i]; e != nullptr; e = e->next) {
          w[2 * n] = W(e->name);
          w[2 * n + 1] = W(e->data);
          n++;
        }
      return true;
    });
    if (fits) return {w, n};
  }
}

void EnumerateMatching(EnumerateResult* out, ROPE pattern, bool all, const ProcDescriptor* action) {
  *out = EnumerateResult{nullptr, nullptr};
  // The action runs on the snapshot, so it sees exactly the names registered when Take ran, even
  // ones it removes during the walk. Names it adds are not visited.
  Snapshot s = Take();
  for (Word i = 0; i < s.n; i++) {
    ROPE name = As<ROPE>(s.words[2 * i]);
    auto data = As<CommandProcData>(s.words[2 * i + 1]);
    if (!all && !Rope::Match(F.rope, pattern, name, false)) continue;
    // The first TRUE ends the walk with that pair. If no action answers TRUE, out keeps the NIL
    // pair set above.
    if (tavro::CallAs<bool(ROPE, CommandProcData)>(action, name, data)) {
      *out = EnumerateResult{name, data};
      return;
    }
  }
}

void Enumerate(EnumerateResult* out, const ProcDescriptor* action) {
  EnumerateMatching(out, nullptr, true, action);
}

// ---- CommanderRegistry -------------------------------------------------------------------------

void RegistryEnumerate(EnumerateResult* out, ROPE pattern, const ProcDescriptor* action) {
  EnumerateMatching(out, pattern, false, action);
}

// A property whose value is not a rope counts as absent, so the next source is tried.
Word RopeOrNil(Word v) { return F.types.IsRope(v) ? v : 0; }

Word HandleProperty(CommanderHandle cmd, Word key) {
  // Any key other than the rope "DebugUNCAUGHT" gets 0. The sources below are tried in order: the
  // handle's property list, the process properties, then the environment.
  if (!F.types.IsRope(key) || outside::RopeString(F.rope, As<ROPE>(key)) != kDebugName) return 0;
  Word v = 0;
  if (cmd != nullptr) v = RopeOrNil(List::Assoc(F.list, W(F.debugAtom), cmd->propertyList));
  if (v == 0) v = RopeOrNil(ProcessProps::GetProperty(F.processProps, W(F.debugAtom)));
  if (v == 0) v = W(CommanderSys::GetEnv(F.commanderSys, F.debugName));
  // The final fallback is "n", given only for a handle whose input stream is not a terminal;
  // otherwise the result stays 0.
  if (v == 0 && cmd != nullptr && !IOPrivate::IsTerminal(F.ioPrivate, cmd->in)) v = W(F.no);
  return v;
}

void MainBody() {
  F.buckets = NewBuckets(F.nBuckets = 61);
  F.debugName = outside::MakeRope(F.rope, kDebugName);
  F.no = outside::MakeRope(F.rope, "n");
  // The atom is made from the same rope as debugName, so the atom and the key compared in
  // HandleProperty have the same characters.
  F.debugAtom = Atom::MakeAtom(F.atom, F.debugName, 0, int32_t(std::strlen(kDebugName)));
}

}  // namespace

extern "C" Word KR_install_CommanderImpl(Word x) {
  F.entryType = KR_GetTypeIndexS(kEntryType.get());
  F.bucketsType = KR_GetTypeIndexS(kBucketsType.get());
  F.keyType = KR_GetTypeIndexS(kKeyType.get());
  F.procDataType = KR_GetTypeIndexS(Commander::kProcDataType.get());
  F.types.Register();
  kModule.Declare<MainBody>(&F);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Size, Rope::UnsafeMoveChars, Rope::NewText, Rope::Concat,
                     Rope::Match>(F.rope);
  F.atom = tavro::Import(Atom::kInterface);
  tavro::ImportProcs<Atom::MakeAtom>(F.atom);
  F.list = tavro::Import(List::kInterface);
  tavro::ImportProcs<List::Assoc>(F.list);
  F.processProps = tavro::Import(ProcessProps::kInterface);
  tavro::ImportProcs<ProcessProps::GetProperty>(F.processProps);
  F.commanderSys = tavro::Import(CommanderSys::kInterface);
  tavro::ImportProcs<CommanderSys::GetEnv>(F.commanderSys);
  F.ioPrivate = tavro::Import(IOPrivate::kInterface);
  tavro::ImportProcs<IOPrivate::IsTerminal>(F.ioPrivate);

  F.commander = tavro::Export(Commander::kInterface);
  tavro::ExportProc<Commander::Register, Register>(F.commander);
  tavro::ExportProc<Commander::Enumerate, Enumerate>(F.commander);
  tavro::ExportProc<Commander::Lookup, Lookup>(F.commander);
  F.registry = tavro::Export(CommanderRegistry::kInterface);
  tavro::ExportProc<CommanderRegistry::Enumerate, RegistryEnumerate>(F.registry);
  tavro::ExportProc<CommanderRegistry::HandleProperty, HandleProperty>(F.registry);
  return x;
}
TAVRO_MODULE_RUN(CommanderImpl, F)

// InstallationScopesImpl: the world's configs and programs, installation transactions and
// their locks, name resolution in nested configs, and the interface records with their
// environments.
#include "base/interfaces/RefTab.h"
#include "base/interfaces/RefTabBackdoor.h"
#include "runtime/installation/installation_scopes_impl.h"
#include "runtime/interfaces/UXStrings.h"

using namespace tavro;

namespace tavro::inst {

// The single frame of the module. As a namespace-scope object it starts zeroed, which EnsureTypes,
// EnsureWorld and the lazily made lookupKey rely on to detect their first use.
ScopesFrame SF;

namespace {

// Type numbers of the module's records.
enum : uint32_t {
  // Each value is the type number passed to kScopesModule.Type, and kTCount sizes kTypeStrings. An
  // entry added before kTCount therefore gets its type string with no further change.
  kTFrame = 0, kTConfig, kTProgram, kTEnvironment, kTEnvCell, kTChildCell, kTInterface,
  kTBinding, kTProcExport, kTProcImport, kTVarExport, kTExportedSlot, kTTypeExport,
  kTTypeClash, kTRecordCell, kTProgramCell, kTStartTrap, kTUnboundDescriptor,
  kTUnboundBlockCell, kTProblemCell, kTRopeList, kTCount
};

// The block of 337 unbound-trap descriptors: an array indexed 0..336 of the descriptor type.
struct BlockTypeString {
  // The constructor fills hdr: hdr[1] with the number of bytes written and hdr[3] with the
  // capacity of bytes, 24.
  uint8_t hdr[4];
  uint8_t bytes[24];
  constexpr BlockTypeString() : hdr{}, bytes{} {
    size_t i = 0;
    bytes[i++] = 0x85;
    bytes[i++] = 0x88;
    bytes[i++] = 0xA2;
    i = EncodeNumber(bytes, i, 0);
    // The upper index is one less than the block size, so the array holds exactly
    // kUnboundBlockSize descriptors.
    i = EncodeNumber(bytes, i, uint32_t(kUnboundBlockSize - 1));
    bytes[i++] = 0xAF;
    i = EncodeNumber(bytes, i, kScopesModule.stamp.hi);
    i = EncodeNumber(bytes, i, kScopesModule.stamp.lo);
    i = EncodeNumber(bytes, i, kTUnboundDescriptor);
    hdr[1] = uint8_t(i);
    hdr[3] = uint8_t(sizeof bytes);
  }
  // Returns a pointer to the object itself, header first, as the type string.
  TypeString get() const { return reinterpret_cast<TypeString>(this); }
};
constexpr BlockTypeString kBlockType;

template <size_t... N>
constexpr std::array<UnitTypeString, sizeof...(N)> MakeTypeStrings(std::index_sequence<N...>) {
  return {kScopesModule.Type(uint32_t(N))...};
}
constexpr auto kTypeStrings = MakeTypeStrings(std::make_index_sequence<kTCount>());

// Turns type number n into the runtime's type index by way of its type string.
Word TypeOf(uint32_t n) { return KR_GetTypeIndexS(kTypeStrings[n].get()); }

// Waits on cond under the module monitor until the flag is clear, then sets it. The loop rechecks
// because a broadcast wakes every waiter and only one of them can take the lock.
void TakeLock(Word* flag, Condition* cond) {
  WithMonitor(&SF.monitor, [&] {
    while (*flag) KR_Wait(&SF.monitor, cond);
    *flag = 1;
  });
}
void GiveLock(Word* flag, Condition* cond) {
  // Clears the flag and wakes all waiters, who then race for the lock in TakeLock.
  WithMonitor(&SF.monitor, [&] {
    *flag = 0;
    KR_Broadcast(cond);
  });
}

ConfigRep* NewConfig(ConfigRep* parent, const char* name, Environment* env) {
  auto* c = static_cast<ConfigRep*>(NewRecord(sizeof(ConfigRep), SF.configType));
  c->parent = parent;
  c->name = name;
  c->environment = env;
  return c;
}

Environment* NewListEnvironment() {
  auto* e = static_cast<Environment*>(NewRecord(sizeof(Environment), SF.environmentType));
  e->kind = kEnvList;
  return e;
}

void PushChild(ConfigRep* c, Word kind, void* ref) {
  auto* cell = static_cast<ChildCell*>(NewRecord(sizeof(ChildCell), SF.childCellType));
  cell->object = {kind, ref};
  cell->next = c->children;
  c->children = cell;
}

// The config whose lists receive what is declared in `c`: the pending config stands in for
// the global config until the commit.
ConfigRep* DeclarationTarget(ConfigRep* c) {
  return c == SF.globalConfig ? SF.pendingConfig : c;
}

// Type 0 on either side acts as a wildcard. For example, ("A", 0) matches ("A", 7), while ("A", 3)
// and ("A", 7) do not match.
bool KeyMatch(const char* nameA, Word typeA, const char* nameB, Word typeB) {
  return NamesEqual(nameA, nameB) && (typeA == 0 || typeB == 0 || typeA == typeB);
}

// Finds a record by name and type in either kind of environment. A list is scanned newest first
// and the first match wins. A table is probed with the shared lookupKey, refilled with the wanted
// name and type.
InterfaceRecord* Lookup(Environment* env, const char* name, Word type) {
  if (env == nullptr) return nullptr;
  if (env->kind == kEnvList) {
    for (auto* c = As<EnvCell*>(env->value); c; c = c->next)
      if (KeyMatch(c->iface->name, c->iface->type, name, type)) return c->iface;
    return nullptr;
  }
  if (SF.lookupKey == nullptr) SF.lookupKey = NewInterfaceRecord(nullptr, 0, 0);
  SF.lookupKey->name = name;
  SF.lookupKey->type = type;
  RefTab::FetchResult r;
  RefTab::Fetch(SF.refTab, &r, TableOf(env), W(SF.lookupKey));
  return r.found ? As<InterfaceRecord*>(r.val) : nullptr;
}

// Walks from s toward the root. A config that hides names decides: it returns a found record with
// slots, or creates one in its declaration target when nothing is found and a type is given. Any
// other config gets a slotless placeholder and passes the search upward. For example, importing X
// (type 5, 3 slots) under the global config leaves a 0-slot X locally and returns a new 3-slot X
// from the pending environment.
InterfaceRecord* Resolve(ConfigRep* s, const char* name, Word type, Word slotCount) {
  while (s != nullptr) {
    InterfaceRecord* found = nullptr;
    // At the global config the pending environment is searched first, so interfaces declared in
    // the open transaction are found before they are committed.
    if (s == SF.globalConfig) found = Lookup(SF.pendingConfig->environment, name, type);
    if (found == nullptr) found = Lookup(s->environment, name, type);
    if (s->hideNames) {
      if (found == nullptr) {
        if (type == 0) return nullptr;
        InterfaceRecord* r = NewInterfaceRecord(name, type, slotCount);
        EnvironmentInsert(DeclarationTarget(s)->environment, r);
        return r;
      }
      // A found record with no slots, such as a placeholder, does not end the search. The walk
      // continues with the parent, and the result is null once no parent is left.
      if (found->slotCount != 0) return found;
    } else if (found == nullptr) {
      EnvironmentInsert(s->environment, NewInterfaceRecord(name, type, 0));
    }
    s = s->parent;
  }
  return nullptr;
}

// The equality and hash of a table environment's keys.
bool InterfaceMatch(const InterfaceRecord* x, const InterfaceRecord* y) {
  return KeyMatch(x->name, x->type, y->name, y->type);
}
// Sums the bytes of the name and leaves the type out, because records that match through a type-0
// wildcard must land in the same bucket. For example, "AB" hashes to 65 + 66 = 131, and a null
// name hashes to 0.
Word InterfaceHash(const InterfaceRecord* r) {
  uint32_t h = 0;
  for (const char* p = r->name; p && *p; ++p) h += uint8_t(*p);
  return h;
}
// Creates a table keyed by interface records, compared by InterfaceMatch and hashed by
// InterfaceHash.
RefTab::Ref NewInterfaceTable() {
  return RefTab::Create(SF.refTab, 17, &ProcOf<InterfaceMatch>, &ProcOf<InterfaceHash>);
}

}  // namespace

// ---- records -----------------------------------------------------------------------------

void EnsureTypes() {
  // A nonzero configType means an earlier call has already filled all the type fields.
  if (SF.configType != 0) return;
  TypeOf(kTFrame);  // the frame's type comes first, as in every module's install
  SF.configType = TypeOf(kTConfig);
  SF.programType = TypeOf(kTProgram);
  SF.environmentType = TypeOf(kTEnvironment);
  SF.envCellType = TypeOf(kTEnvCell);
  SF.childCellType = TypeOf(kTChildCell);
  SF.interfaceType = TypeOf(kTInterface);
  SF.bindingType = TypeOf(kTBinding);
  SF.procExportType = TypeOf(kTProcExport);
  SF.procImportType = TypeOf(kTProcImport);
  SF.varExportType = TypeOf(kTVarExport);
  SF.exportedSlotType = TypeOf(kTExportedSlot);
  SF.typeExportType = TypeOf(kTTypeExport);
  SF.typeClashType = TypeOf(kTTypeClash);
  SF.recordCellType = TypeOf(kTRecordCell);
  SF.programCellType = TypeOf(kTProgramCell);
  SF.startTrapType = TypeOf(kTStartTrap);
  // The unbound-descriptor block uses its own array type string rather than an entry of
  // kTypeStrings. No field takes the index of kTUnboundDescriptor itself; that type number is
  // referenced only from inside the block's string.
  SF.unboundBlockType = KR_GetTypeIndexS(kBlockType.get());
  SF.unboundBlockCellType = TypeOf(kTUnboundBlockCell);
  SF.problemCellType = TypeOf(kTProblemCell);
  SF.ropeListType = TypeOf(kTRopeList);
}

// Every allocation of the module goes through here, so EnsureTypes runs before the first object is
// made.
void* NewRecord(size_t bytes, Word type) {
  EnsureTypes();
  return KR_NewObject(bytes, type);
}

bool NamesEqual(const char* a, const char* b) {
  // Identical pointers, including two nulls, are equal. A single null never equals a name.
  if (a == b) return true;
  if (!a || !b) return false;
  return std::strcmp(a, b) == 0;
}

Word RopeOf(const char* name) {
  // A null name has no rope and gives 0.
  if (name == nullptr) return 0;
  // Before the first commit binds UXStrings (the core's own first check) there is no
  // conversion yet.
  if (!Committed<UXStrings::ToRope>(SF.uxStrings)) return 0;
  return W(UXStrings::ToRope(SF.uxStrings, name, 2147483647));
}

Environment* NewEnvironment() {
  // Environments made before scopesStarted are lists, and later ones are tables. The global and
  // pending environments built by EnsureWorld are lists, and ConvertToRefTab later turns only the
  // global one into a table.
  if (!SF.scopesStarted) return NewListEnvironment();
  auto* e = static_cast<Environment*>(NewRecord(sizeof(Environment), SF.environmentType));
  e->value = W(NewInterfaceTable());
  e->kind = kEnvTable;
  return e;
}

void EnvironmentInsert(Environment* env, InterfaceRecord* r) {
  // A null environment or record raises an error instead of being stored.
  if (env == nullptr || r == nullptr) KR_RaiseError(KR_UnnamedError, nullptr);
  // A list gets the record at its head, so Lookup finds the newest of equal keys first. A table
  // stores the record as both key and value.
  if (env->kind == kEnvList) {
    auto* cell = static_cast<EnvCell*>(NewRecord(sizeof(EnvCell), SF.envCellType));
    cell->iface = r;
    cell->next = As<EnvCell*>(env->value);
    env->value = W(cell);
  } else {
    RefTab::Store(SF.refTab, TableOf(env), W(r), W(r));
  }
}

InterfaceRecord* NewInterfaceRecord(const char* name, Word type, Word slotCount) {
  // A count that is negative as a 32-bit value, or above 0x7FFFFFFF, raises an arithmetic fault
  // before anything is allocated.
  if (int32_t(slotCount) < 0 || slotCount > 0x7FFFFFFF) KR_RaiseArithmeticFault();
  auto* r = static_cast<InterfaceRecord*>(
      NewRecord(InterfaceRecordBytes(slotCount), SF.interfaceType));
  r->name = name;
  r->type = type;
  r->slotCount = slotCount;
  // A record with no slots gets no binding table, so EntryOf rejects every slot of it.
  if (slotCount > 0) {
    auto* b = static_cast<BindingTable*>(NewRecord(BindingTableBytes(slotCount), SF.bindingType));
    b->count = slotCount;
    r->binding = b;
  }
  return r;
}

namespace {
// One enumeration of a table environment. The action's descriptor comes first, so the
// action finds its enumeration through the descriptor it is called with: inspection may run
// in several processes at once, and nothing is shared between their enumerations.
struct EachPairCall {
  ProcDescriptor action;
  void (*f)(InterfaceRecord*, Word);
  Word data;
};
// Recovers its enumeration from self, the address of the action descriptor that is the first field
// of EachPairCall. It then passes each key, an interface record, to f.
Word EachPair(Word key, Word val, Word self) {
  (void)val;
  auto* call = As<EachPairCall*>(self);
  call->f(As<InterfaceRecord*>(key), call->data);
  return 0;
}
}  // namespace

// Calls f with data on every interface of env, and does nothing for a null env. For a table, the
// caller chooses the monitored enumeration or the backdoor's unmonitored one. call lives on this
// frame only for the length of the enumeration.
void ForEachInterface(Environment* env, bool monitored, void (*f)(InterfaceRecord*, Word),
                      Word data) {
  if (env == nullptr) return;
  if (env->kind == kEnvList) {
    for (auto* c = As<EnvCell*>(env->value); c; c = c->next) f(c->iface, data);
    return;
  }
  EachPairCall call{Proc(&EachPair), f, data};
  if (monitored)
    RefTab::Pairs(SF.refTab, TableOf(env), &call.action);
  else
    RefTabBackdoor::UnmonitoredPairs(SF.refTabBackdoor, TableOf(env), &call.action);
}

// ---- the world and its transactions ----------------------------------------------------

void EnsureWorld() {
  // The global and pending configs are both roots with no parent. Both hide names and count as
  // started. The current config starts out as the global one.
  if (SF.worldBegun) return;
  SF.globalConfig = NewConfig(nullptr, nullptr, NewListEnvironment());
  SF.globalConfig->hideNames = 1;
  SF.globalConfig->started = 1;
  SF.pendingConfig = NewConfig(nullptr, nullptr, NewListEnvironment());
  SF.pendingConfig->hideNames = 1;
  SF.pendingConfig->started = 1;
  SF.currentConfig = SF.globalConfig;
  SF.worldBegun = 1;
}

void TakeInstallationLock() { TakeLock(&SF.installationLocked, &SF.installationFree); }
void GiveInstallationLock() { GiveLock(&SF.installationLocked, &SF.installationFree); }
void TakeInspectionLock() { TakeLock(&SF.inspectionLocked, &SF.inspectionFree); }
void GiveInspectionLock() { GiveLock(&SF.inspectionLocked, &SF.inspectionFree); }

// A program declared directly in the global config is committed as soon as the next scope or
// global frame is declared. That commit gives back the installation lock, and the program stops
// being current.
void AutomaticCommit() {
  if (SF.worldBegun && SF.currentConfig == SF.globalConfig && SF.currentProgram != nullptr) {
    KR_CommitInstallation();
    SF.currentProgram = nullptr;
  }
}

// Gives the locks back in the reverse of the order in which they are taken.
void GiveBothLocks() {
  GiveInspectionLock();
  GiveInstallationLock();
}

// Replaces the global list environment with a table holding the same records, under both locks. A
// new Environment is installed rather than the old one changed, so anyone holding the old pointer
// still sees the list. An environment that is already a table is left alone.
void ConvertToRefTab() {
  TakeInstallationLock();
  TakeInspectionLock();
  auto convert = [&] {
    Environment* env = SF.globalConfig->environment;
    if (env->kind == kEnvList) {
      RefTab::Ref table = NewInterfaceTable();
      for (auto* c = As<EnvCell*>(env->value); c; c = c->next)
        RefTab::Insert(SF.refTab, table, W(c->iface), W(c->iface));
      auto* e = static_cast<Environment*>(NewRecord(sizeof(Environment), SF.environmentType));
      e->kind = kEnvTable;
      e->value = W(table);
      SF.globalConfig->environment = e;
    }
  };
  Guarded(convert, GiveBothLocks);
  GiveBothLocks();
}

}  // namespace tavro::inst

using namespace tavro::inst;

extern "C" {

// Opens a transaction by taking the installation lock, which commit or abort gives back, and
// returns x unchanged.
Word KR_BeginInstallation(Word x) {
  TakeInstallationLock();
  EnsureWorld();
  return x;
}

// Begins the world and a transaction on first use, and commits a pending top-level program first.
// The new config's child entry goes to the declaration target, so a scope pushed at top level
// joins the global config only at commit.
const char* KR_PushScope(const char* name) {
  if (!SF.worldBegun) KR_BeginInstallation(0);
  AutomaticCommit();
  Environment* env = NewEnvironment();
  ConfigRep* c = NewConfig(SF.currentConfig, name, env);
  PushChild(DeclarationTarget(SF.currentConfig), kKindConfig, c);
  SF.currentConfig = c;
  SF.currentProgram = nullptr;
  return name;
}

Word KR_PopScope(Word x) {
  // Popping a root raises an error; the global config has no parent, so it can never be popped.
  if (SF.currentConfig == nullptr || SF.currentConfig->parent == nullptr)
    KR_RaiseError(KR_UnnamedError, nullptr);
  SF.currentConfig = SF.currentConfig->parent;
  SF.currentProgram = nullptr;
  return x;
}

Word KR_HideNames(Word x) {
  if (SF.currentConfig == nullptr) KR_RaiseError(KR_UnnamedError, nullptr);
  SF.currentConfig->hideNames = 1;
  return x;
}

// Declares a program in the current config. Its main body is checked by KR_CheckProc, and the
// program is added to allPrograms at once, newest first. It then becomes current, so later exports
// are attributed to it.
const char* KR_DeclareGlobalFrame(const char* name, void* frame, Word frameType,
                                  ProcDescriptor* mainBody) {
  EnsureWorld();
  AutomaticCommit();
  auto* checked = const_cast<ProcDescriptor*>(KR_CheckProc(mainBody));
  auto* p = static_cast<ProgramRep*>(NewRecord(sizeof(ProgramRep), SF.programType));
  p->name = name;
  p->globalFrame = frame;
  p->frameType = frameType;
  p->mainBody = checked;
  p->config = SF.currentConfig;
  PushChild(DeclarationTarget(SF.currentConfig), kKindProgram, p);
  auto* cell = static_cast<ProgramCell*>(NewRecord(sizeof(ProgramCell), SF.programCellType));
  cell->program = p;
  cell->next = SF.allPrograms;
  SF.allPrograms = cell;
  SF.currentProgram = p;
  return name;
}

InterfaceRecord* KR_ImportInterface(const char* name, Word type, Word slotCount) {
  EnsureWorld();
  return Resolve(SF.currentConfig, name, type, slotCount);
}

// Exporting an interface resolves it exactly as importing does.
InterfaceRecord* KR_ExportInterface(const char* name, Word type, Word slotCount) {
  return KR_ImportInterface(name, type, slotCount);
}

Word KR_PushRename(Word x) { return x; }
Word KR_PopRename(Word x) { return x; }

// Null and the descriptors made by NewUnboundDescriptor, whose env is 2, count as unbound.
// Forwarding sets only target, so such a descriptor stays unbound here even after an export is
// bound.
Word KR_IsBound(const ProcDescriptor* p) { return (p == nullptr || p->env == 2) ? 0 : 1; }

}  // extern "C"

// SignalsImpl: raising SIGNALs and ERRORs, catch frames and unwinding.
//
// A catch phrase is a pair of entries on the process's dynamic environment: a handler
// entry naming the catch procedure, and under it a frame entry whose unwinder record lets
// the kernel give the catch UNWIND when an exit passes it. A raise walks the chain on top
// of the raiser's stack, calling catches innermost first; nothing is unwound until a
// catch answers exit. Then the kernel calls the unwinders of the frames in between and
// transfers control to the KR_Enable frame that established the exiting catch: one
// forced unwind that runs the C++ destructors between the raise and that frame and lands
// there, caught and rethrown by no frame on the way.
#include "runtime/signals/signals_impl.h"

#include <atomic>

#include "platform/kernel/dynenv.h"
#include "runtime/interfaces/PortableTavroRuntimeSupport.h"
#include "runtime/interfaces/RuntimeError.h"
#include "runtime/interfaces/SignalStatistics.h"
#include "runtime/signals/runtime_error_impl.h"
#include "runtime/unit.h"

using namespace tavro;

namespace {
[[gnu::used]] constexpr Module kModule{"SignalsImpl"};
// The types of the records this module allocates.
constexpr UnitTypeString kFrameNodeType = kModule.Type(1);
constexpr UnitTypeString kHandlerNodeType = kModule.Type(2);
constexpr UnitTypeString kUnwinderRecordType = kModule.Type(3);
constexpr UnitTypeString kSignalEnvironmentType = kModule.Type(4);

struct Frame {
  InterfaceRecord* runtimeError;        // imported: the identities
  InterfaceRecord* runtimeErrorProcs;   // exported: slots 24 and 25
  InterfaceRecord* portableSupport;
  InterfaceRecord* signalStatistics;
} F;

// ---- records on the dynamic environment ---------------------------------------------

// Word indexes of a handler entry, a frame entry and an unwinder record.
enum : int { hLink = 0, hKind = 1, hJumpBuffer = 3, hCatch = 4, hData = 5, hActive = 6 };
enum : int { fLink = 0, fKey = 1, fUnwinder = 2, fZero = 3 };
constexpr Word kHandlerWords = 7, kFrameWords = 4, kUnwinderWords = 2;

inline Word* Link(const Word* e) { return reinterpret_cast<Word*>(e[0]); }
inline const ProcDescriptor* CatchOf(const Word* h) {
  return reinterpret_cast<const ProcDescriptor*>(h[hCatch]);
}

static_assert(sizeof(EnableRecords::handler) == kHandlerWords * sizeof(Word) &&
              sizeof(EnableRecords::frame) == kFrameWords * sizeof(Word) &&
              sizeof(EnableRecords::unwinder) == kUnwinderWords * sizeof(Word));

// ---- module state: world-wide words ---------------------------------------------------

// Stops the world in the debugger with the signal recorded in the process.
[[noreturn]] void InitialUCSHandler(void* args, SignalId signal, Word zero) {
  (void)zero;
  KR_ProcessRecord* p = kr_current_process();
  p->lastSignal = signal;
  p->lastArgs = args;
  KR_CallDebugger(5);
}
constexpr const ProcDescriptor* kInitialUCSHandler = &ProcOf<InitialUCSHandler>;

std::atomic<const ProcDescriptor*> gUncaughtHandler{kInitialUCSHandler};
std::atomic<const ProcDescriptor*> gSpy{nullptr};
}  // namespace

// The unwind frame key, read by KR_Enable's assembly too.
extern "C" {
__attribute__((visibility("hidden"))) Word kr_enable_frame_key = kUnwindFrameKeyValue;
}

namespace {

// The identities this module raises and answers: the static ones from load time on, the
// imported record's once the module starts.
Word gAbstractionFault, gArithmeticFault, gBoundsFault, gErrorResumed, gResumeHandled,
    gCurrentSignalQuery, gUnwindExit, gUnnamedError;
const struct {
  Word* word;
  ErrorSlot slot;
} kOwnIdentities[] = {{&gAbstractionFault, RuntimeError::AbstractionFault},
                      {&gArithmeticFault, RuntimeError::ArithmeticFault},
                      {&gBoundsFault, RuntimeError::BoundsFault},
                      {&gErrorResumed, RuntimeError::ErrorResumed},
                      {&gResumeHandled, RuntimeError::ResumeHandled},
                      {&gCurrentSignalQuery, RuntimeError::CurrentSignalQuery},
                      {&gUnwindExit, RuntimeError::UnwindExit},
                      {&gUnnamedError, RuntimeError::UnnamedError}};
template <typename IdOf>
void SetOwnIdentities(IdOf idOf) {
  for (const auto& own : kOwnIdentities) *own.word = idOf(own.slot);
}
[[maybe_unused]] const bool kStaticIdentitiesSet =
    (SetOwnIdentities([](ErrorSlot s) { return RuntimeError::StaticId(s); }), true);

// The counters are kept per process and summed when read (the reserved one is always 0):
// only the process itself writes its counts, so concurrent catches share no cache line.
inline void Count(KR_ProcessRecord* p, int k) {
  std::atomic<Word>& c = p->signalCounts[k];
  c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Type indexes of the allocated records, registered on first need.
std::atomic<Word> gTypeIndex[4];
Word TypeIndexOf(int k) {
  Word t = gTypeIndex[k].load(std::memory_order_relaxed);
  if (t == 0) {
    static const TypeString kTypes[4] = {kFrameNodeType.get(), kHandlerNodeType.get(),
                                         kUnwinderRecordType.get(),
                                         kSignalEnvironmentType.get()};
    t = KR_GetTypeIndexS(kTypes[k]);
    gTypeIndex[k].store(t, std::memory_order_relaxed);
  }
  return t;
}

// ---- the signal search ---------------------------------------------------------------

// One search's state. The first nine words are the record the design fixes (the two
// markers are written and never read); the rest is this implementation's.
struct SignalContext {
  Word marker0 = 0xFF00FF00;
  Word* first = nullptr;   // innermost handler entry when the raise began
  SignalId signal = 0;
  Word* current = nullptr; // the entry whose catch is being called
  Word* cursor = nullptr;  // the next entry to visit
  Word* stop = nullptr;    // the entry whose catch exited
  Word unused = 0;
  Word unwinding = 0;
  Word marker1 = 0xFF11FF11;
  void* args = nullptr;
  void* results = nullptr;
  Word exitValue = 0;
  KR_SearchLink link{};  // on the process's chain of running searches
};

// Links a search on its process's chain of running searches. The chain is kept without
// any clean-up on the exit path: a search that returns unlinks itself, an exit unlinks
// the searches it leaves (LeaveSearches), and any other exception passing a KR_Enable
// frame drops those below that frame.
void EnterSearch(KR_ProcessRecord* p, SignalContext& ctx) {
  KR_SearchLink* outer = p->signalSearch;
  ctx.link = KR_SearchLink{outer, outer == nullptr ? 1 : outer->depth + 1, p->dynamicEnvironment};
  if (ctx.link.depth > Word(kMaxSignalNesting)) {
    KR_FPrintF(2,
               "tavro: signals raised inside signal handling nest more than %d deep "
               "(a catch, the signal spy or the uncaught handler keeps raising)\n",
               kMaxSignalNesting);
    KR_CallDebugger(5);
  }
  p->signalSearch = &ctx.link;
}

// Before the exit to `target`: every search that began while `target` was on the chain
// runs in a frame the exit leaves. The innermost, the one exiting, always does.
void LeaveSearches(KR_ProcessRecord* p, SignalContext& ctx, const Word* target) {
  KR_SearchLink* s = ctx.link.outer;
  auto beganInside = [target](const KR_SearchLink* l) {
    for (const Word* e = l->environment; e != nullptr; e = Link(e))
      if (e == target) return true;
    return false;
  };
  while (s != nullptr && beganInside(s)) s = s->outer;
  p->signalSearch = s;
}

// What one protected catch call needs: the catch and what it is called with, what a
// CurrentSignalQuery raised meanwhile is answered with, and the answer.
struct CatchCall {
  const ProcDescriptor* catchDesc;
  Word catchData;
  SignalId signal;            // passed to the catch and reported to queries
  void* results;
  void* args;
  SignalContext* mark;        // marks the protective entry (NIL: no mark)
  Word resumeHandledExit;     // the protective exit taken on ResumeHandled
  CatchAnswer answer;
};

// Body of the protective KR_Enable: calls the catch.
Word CallCatchBody(Word data) {
  CatchCall* c = reinterpret_cast<CatchCall*>(data);
  // The innermost entry is this call's own protective entry: a search for the same
  // signal started inside the catch resumes from where this search stands.
  if (c->mark != nullptr) CurrentEnvironment()[hActive] = reinterpret_cast<Word>(c->mark);
  auto fn = reinterpret_cast<KR_CatchProc>(c->catchDesc->code);
  fn(&c->answer, c->catchData, c->signal, c->results, c->args, c->catchDesc);
  return 0;
}

// Catch of the protective KR_Enable: answers a query for the signal being handled, and
// abandons the running catch on ResumeHandled. Every other signal passes.
Word ProtectiveCatch(CatchAnswer* answer, Word data, SignalId signal, void* results,
                     void* args, const ProcDescriptor* self) {
  (void)args;
  (void)self;
  CatchCall* c = reinterpret_cast<CatchCall*>(data);
  if (signal == gCurrentSignalQuery) {
    if (results != nullptr) {
      auto* q = static_cast<RuntimeError::SignalQueryResults*>(results);
      q->signal = c->signal;
      q->args = c->args;
      q->results = c->results;
    }
    answer->code = kCatchResume;
  } else if (signal == gResumeHandled) {
    answer->code = kCatchExit;
    answer->value = c->resumeHandledExit;
  }
  return 0;
}

// Calls one catch under the protective entry; gives the code (resume when the catch
// raised ResumeHandled) and leaves the answer in c.answer.
Word ProtectedCatchCall(CatchCall& c) {
  c.answer = CatchAnswer{kCatchReject, 0};
  Word r = KR_Enable(reinterpret_cast<Word>(&CallCatchBody),
                     reinterpret_cast<Word>(&ProtectiveCatch), reinterpret_cast<Word>(&c));
  return r == c.resumeHandledExit ? kCatchResume : c.answer.code;
}

inline bool NegativeExitValue(Word v) {
  return static_cast<intptr_t>(v) < 0 || static_cast<int32_t>(v) < 0;
}

void CallUncaughtHandler(void* args, SignalId signal) {
  const ProcDescriptor* h = gUncaughtHandler.load(std::memory_order_relaxed);
  if (h == nullptr) h = kInitialUCSHandler;
  CallAs<void(void*, SignalId, Word)>(h, args, signal, Word(0));
}

// Offers the signal to the catches; returns when one resumed it or none took it.
void SignalHandler(SignalId signal, void* args, void* results, bool informational) {
  KR_ProcessRecord* p = kr_current_process();
  SignalContext ctx;
  ctx.signal = signal;
  ctx.args = args;
  ctx.results = results;
  EnterSearch(p, ctx);
  if (const ProcDescriptor* spy = gSpy.load(std::memory_order_relaxed)) CallAs<void()>(spy);

  Word* first = KR_LookupInDynamicEnvironment(kHandlerKind, CurrentEnvironment());
  ctx.first = ctx.current = ctx.cursor = first;
  while (ctx.cursor != ctx.stop && ctx.unwinding == 0) {
    Word* current = ctx.current = ctx.cursor;
    auto* active = reinterpret_cast<SignalContext*>(current[hActive]);
    if (active != nullptr && active->signal == signal)
      ctx.cursor = active->cursor;  // skip what the outer search for it has visited
    else
      ctx.cursor = KR_LookupInDynamicEnvironment(kHandlerKind, Link(current));
    const ProcDescriptor* catchDesc = CatchOf(current);
    if (catchDesc == nullptr) continue;
    CatchCall call{catchDesc, current[hData], signal, results, args, &ctx, 2, {}};
    Word code = ProtectedCatchCall(call);
    if (code == kCatchResume) {
      p->signalSearch = ctx.link.outer;
      return;
    }
    if (code == kCatchExit && !informational) {
      ctx.stop = current;
      ctx.exitValue = call.answer.value;
      ctx.unwinding = 1;
    }
  }

  if (ctx.unwinding == 0) {
    if (!informational && signal != KR_Uncaught) {
      RuntimeError::UncaughtArgs u{signal, args};
      KR_RaiseSignal(KR_Uncaught, nullptr, &u);
      CallUncaughtHandler(args, signal);
    }
    p->signalSearch = ctx.link.outer;
    return;
  }

  KR_UnwindTo(ctx.stop);
  Word token = KR_GetNextHandlee(0);
  if (NegativeExitValue(ctx.exitValue)) KR_RaiseArithmeticFault();
  LeaveSearches(p, ctx, ctx.stop);
  KR_RestartHandlee(token, reinterpret_cast<void*>(ctx.stop[hJumpBuffer]), ctx.exitValue);
}

// Fills a handler entry, its frame entry and unwinder record, and pushes them.
inline void LinkHandler(KR_ProcessRecord* p, Word data, const ProcDescriptor* catchDesc,
                        Word* handler, Word* frame, Word* unwinder, void* jumpBuffer) {
  handler[hLink] = reinterpret_cast<Word>(frame);
  handler[hKind] = kHandlerKind;
  handler[hJumpBuffer] = reinterpret_cast<Word>(jumpBuffer);
  handler[hCatch] = reinterpret_cast<Word>(catchDesc);
  handler[hData] = data;
  handler[hActive] = 0;
  frame[fLink] = reinterpret_cast<Word>(p->dynamicEnvironment);
  frame[fKey] = kr_enable_frame_key;
  frame[fUnwinder] = reinterpret_cast<Word>(unwinder);
  frame[fZero] = 0;
  unwinder[0] = reinterpret_cast<Word>(&KR_LurmUnwinder);
  unwinder[1] = reinterpret_cast<Word>(handler);
  p->dynamicEnvironment = handler;
}

// ---- procedures reached through interface records --------------------------------------

void GetStatistics(SignalStatistics::Statistics* out) { *out = GetSignalStatistics(); }

// ---- start-up ---------------------------------------------------------------------------

// The identity of a RuntimeError slot from the imported record once it is bound.
SignalId ImportedId(ErrorSlot s) { return RuntimeError::BoundId(F.runtimeError, s); }

void MainBody() {
  gUncaughtHandler.store(kInitialUCSHandler, std::memory_order_relaxed);
  kr_enable_frame_key = KR_GetUnwindFrameKey();
  SetOwnIdentities(&ImportedId);

  auto* env = static_cast<SignalEnvironment*>(
      KR_NewObject(sizeof(SignalEnvironment), TypeIndexOf(3)));
  FillSignalEnvironment(env, &ImportedId);
  KR_SetSignalEnvironment(reinterpret_cast<Word*>(env));
}

}  // namespace

// ---- C++ entry points -------------------------------------------------------------------

const ProcDescriptor* tavro::RegisterUncaughtSignalHandler(const ProcDescriptor* handler) {
  const ProcDescriptor* checked = KR_CheckProc(handler);
  const ProcDescriptor* old = gUncaughtHandler.exchange(checked, std::memory_order_relaxed);
  return KR_CheckProc(old);
}

const ProcDescriptor* tavro::RegisterSignalSpy(const ProcDescriptor* spy) {
  const ProcDescriptor* checked = KR_CheckProc(spy);
  const ProcDescriptor* old = gSpy.exchange(checked, std::memory_order_relaxed);
  return KR_CheckProc(old);
}

void tavro::InformationalSignal(SignalId signal) { SignalHandler(signal, nullptr, nullptr, true); }

SignalStatistics::Statistics tavro::GetSignalStatistics() {
  SignalStatistics::Statistics s;
  s.collectedPushes = kr_sum_signal_count(kCountCollectedPushes);
  s.stackPushes = kr_sum_signal_count(kCountStackPushes);
  s.reserved = 0;
  s.errors = kr_sum_signal_count(kCountErrors);
  s.signals = kr_sum_signal_count(kCountSignals);
  return s;
}

// ---- linker entry points ----------------------------------------------------------------

extern "C" {

// KR_Enable: kr_enable.cpp.

void KR_RaiseError(SignalId signal, void* args) {
  Count(kr_current_process(), kCountErrors);
  SignalHandler(signal, args, nullptr, false);
  if (signal == gErrorResumed) {
    // An ERROR cannot be resumed: ErrorResumed itself came back, from a catch that
    // resumed it or from an uncaught-signal handler that returned.
    KR_FPrintF(2, "tavro: an ERROR was resumed and RuntimeError.ErrorResumed was not "
                  "caught; stopping\n");
    KR_ProcessRecord* p = kr_current_process();
    p->lastSignal = signal;
    p->lastArgs = args;
    KR_CallDebugger(5);
  }
  KR_RaiseError(gErrorResumed, nullptr);
}

void KR_RaiseSignal(SignalId signal, void* results, void* args) {
  Count(kr_current_process(), kCountSignals);
  SignalHandler(signal, args, results, false);
}

void KR_RaiseUnnamedError(void) {
  KR_RaiseError(gUnnamedError, nullptr);
}
Word KR_RaiseArithmeticFault(void) { KR_RaiseError(gArithmeticFault, nullptr); }
Word KR_RaiseBoundsFault(void) { KR_RaiseError(gBoundsFault, nullptr); }
void KR_RaiseAbstractionFault(void) { KR_RaiseError(gAbstractionFault, nullptr); }

void KR_SetupPushHandler(Word data, const ProcDescriptor* catchDesc, Word* handler,
                         Word* frame, Word* unwinder, void* jumpBuffer) {
  KR_ProcessRecord* p = kr_current_process();
  LinkHandler(p, data, catchDesc, handler, frame, unwinder, jumpBuffer);
  Count(p, kCountStackPushes);
}

Word KR_PushAllocedHandler(Word data, const ProcDescriptor* catchDesc, void* jumpBuffer) {
  Word* frame = static_cast<Word*>(KR_NewObject(kFrameWords * sizeof(Word), TypeIndexOf(0)));
  Word* handler =
      static_cast<Word*>(KR_NewObject(kHandlerWords * sizeof(Word), TypeIndexOf(1)));
  Word* unwinder =
      static_cast<Word*>(KR_NewObject(kUnwinderWords * sizeof(Word), TypeIndexOf(2)));
  KR_ProcessRecord* p = kr_current_process();
  LinkHandler(p, data, catchDesc, handler, frame, unwinder, jumpBuffer);
  Count(p, kCountCollectedPushes);
  return 0;
}

void KR_PopHandler(void) {
  KR_ProcessRecord* p = kr_current_process();
  Word* h = p->dynamicEnvironment;
  if (h == nullptr || (h[hKind] != kHandlerKind && h[hKind] != kHandlerKind + 1))
    KR_RaiseUnnamedError();
  Word* frame = Link(h);
  if (frame == nullptr || frame[fKey] != kr_enable_frame_key) KR_RaiseUnnamedError();
  p->dynamicEnvironment = Link(frame);
}

Word KR_LurmUnwinder(Word* unwinderRecord) {
  Word* h = reinterpret_cast<Word*>(unwinderRecord[1]);
  const ProcDescriptor* catchDesc = CatchOf(h);
  if (catchDesc == nullptr) return 0;
  // Queries answer {Unwind, NIL, NIL} while the catch cleans up.
  CatchCall call{catchDesc, h[hData], KR_Unwind, nullptr, nullptr, nullptr, 3, {}};
  Word code = ProtectedCatchCall(call);
  if (code == kCatchResume) KR_RaiseError(gErrorResumed, nullptr);
  if (code == kCatchExit) KR_RaiseError(gUnwindExit, nullptr);
  return 0;
}

Word KR_GetUnwindFrameKey(void) { return KR_UnwindFrameKey; }

void KR_SetSignalEnvironment(Word* signalEnvironment) {
  if (signalEnvironment == nullptr) KR_RaiseUnnamedError();
  const Word* env = signalEnvironment;
  auto id = [env](ErrorSlot s) { return env[SignalEnvironmentWord(s)]; };
  KR_SigEnv = signalEnvironment;
  KR_Aborted = id(RuntimeError::Aborted);
  KR_InvalidProcess = id(RuntimeError::InvalidProcess);
  KR_NarrowFault = id(RuntimeError::NarrowFault);
  KR_NarrowRefFault = id(RuntimeError::NarrowRefFault);
  KR_Uncaught = id(RuntimeError::Uncaught);
  KR_UnnamedError = id(RuntimeError::UnnamedError);
  KR_UnnamedSignal = id(RuntimeError::UnnamedSignal);
  KR_Unwind = id(RuntimeError::Unwind);
}

}  // extern "C"

extern "C" Word KR_install_SignalsImpl(Word x) {
  for (int k = 0; k < 4; k++) TypeIndexOf(k);
  kModule.Declare<MainBody>(&F);

  F.runtimeError = Import(RuntimeError::kInterface);
  F.runtimeErrorProcs = Export(RuntimeError::kInterface);
  ExportProc<RuntimeError::RegisterUncaughtSignalHandler, tavro::RegisterUncaughtSignalHandler>(
      F.runtimeErrorProcs);
  ExportProc<RuntimeError::InformationalSignal, tavro::InformationalSignal>(F.runtimeErrorProcs);

  namespace P = PortableTavroRuntimeSupport;
  F.portableSupport = Export(P::kInterface);
  ExportProc<P::PopHandler, KR_PopHandler>(F.portableSupport);
  ExportProc<P::RaiseSignal, KR_RaiseSignal>(F.portableSupport);
  ExportProc<P::RaiseError, KR_RaiseError>(F.portableSupport);
  ExportProc<P::RaiseBoundsFault, KR_RaiseBoundsFault>(F.portableSupport);
  ExportProc<P::RaiseArithmeticFault, KR_RaiseArithmeticFault>(F.portableSupport);
  ExportProc<P::RaiseAbstractionFault, KR_RaiseAbstractionFault>(F.portableSupport);

  namespace S = SignalStatistics;
  F.signalStatistics = Export(S::kInterface);
  ExportProc<S::GetStatistics, GetStatistics>(F.signalStatistics);
  ExportProc<S::RegisterSignalSpy, tavro::RegisterSignalSpy>(F.signalStatistics);
  return x;
}

TAVRO_MODULE_RUN(SignalsImpl, F)

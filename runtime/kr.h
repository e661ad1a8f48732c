// Tavro core: the shared records and the linker-level entry points of the module runtime.
//
// Everything compiled code of any deliverable touches directly is declared here: the
// word type, procedure descriptors, interface records, the installation and binding
// entry points, raising and catching, allocation and narrowing, word/field/bit moves,
// REF literals and environment variables. All entry points have C linkage and exactly
// the names below; docs/architecture.md explains how they map onto x86-64.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/kernel.h"

extern "C" {

// ---------------------------------------------------------------------------------------
// Words and procedure values
// ---------------------------------------------------------------------------------------

// A procedure value is the address of its descriptor. Every call passes the descriptor as
// a hidden last argument after the procedure's own argument words.
//   env == 0: a module's top-level procedure; env == 1: a nested procedure;
//   env == 2: an unbound-trap descriptor; otherwise the address of a StartTrapRecord.
struct ProcDescriptor {
  Word code;
  Word env;
};

// Bytes per word in packed words and argument/result sizes: the sizes stay as the
// compiler writes them (4 per word) even though a Word is 8 bytes here.
enum : Word { kSizeUnit = 4 };

// Binding state of one interface slot.
enum SlotState : Word { kSlotEmpty = 0, kSlotUnboundTrap = 1, kSlotStartTrap = 2, kSlotBound = 3 };
enum SlotPending : Word { kPendNone = 0, kPendProcExports = 1, kPendVarExports = 2, kPendImports = 3 };

struct BindingEntry {
  Word state;    // SlotState
  Word pending;  // SlotPending
  void* list;    // newest-first ProcExport / ProcImport / VarExport list
};

struct BindingTable {
  Word count;
  BindingEntry entries[1];  // really `count` entries
};

// An interface record: four header words followed by one word per slot. Slot k holds
// the address of a ProcDescriptor (procedure slot) or of a variable (variable slot; for
// an ERROR or SIGNAL the slot's content is itself the SignalId).
struct InterfaceRecord {
  const char* name;
  Word type;              // KR_TypeIndex; 0 matches any type
  BindingTable* binding;  // NIL when slotCount == 0
  Word slotCount;         // a 32-bit count held in a word
  Word slots[1];          // really `slotCount` slots
};

struct ConfigRep;
struct ProgramRep;

// Type strings: a text record {length:16, maxLength:16 (big-endian), bytes}.
struct TypeStringRec {
  uint8_t lengthHi, lengthLo, maxHi, maxLo;
  uint8_t bytes[1];
};
typedef const TypeStringRec* TypeString;
typedef uint32_t KR_TypeIndex;

// ---------------------------------------------------------------------------------------
// Installation: scopes, programs, transactions
// ---------------------------------------------------------------------------------------
const char* KR_PushScope(const char* name);
Word KR_PopScope(Word x);
Word KR_HideNames(Word x);
const char* KR_DeclareGlobalFrame(const char* name, void* frame, Word frameType,
                                  ProcDescriptor* mainBody);
Word KR_BeginInstallation(Word x);
void KR_CommitInstallation(void);
void KR_AbortInstallation(void);
void KR_VerboseCommit(void);

// Interface records, export and import binding
InterfaceRecord* KR_ImportInterface(const char* name, Word type, Word slotCount);
InterfaceRecord* KR_ExportInterface(const char* name, Word type, Word slotCount);
InterfaceRecord* KR_ExportProc(InterfaceRecord* r, Word slot, ProcDescriptor* d,
                               Word resultBytes, Word argumentBytes, Word parameterCount);
void KR_ImportProc(InterfaceRecord* r, Word slot, Word resultBytes, Word argumentBytes,
                   Word parameterCount);
void KR_ExportVar(InterfaceRecord* r, Word slot, void* address);
const char* KR_ExportType(const char* name, Word opaqueType, Word concreteType);
Word KR_PushRename(Word x);
Word KR_PopRename(Word x);
Word KR_IsBound(const ProcDescriptor* p);

// Packed-word forms and declaration forms
void KR_ImportProcS(InterfaceRecord* r, Word packed);
InterfaceRecord* KR_ExportProcS(InterfaceRecord* r, ProcDescriptor* d, Word packed);
void KR_ImportInterfaceX(const char* name, Word unused, Word type, Word slotCount);
void KR_ImportProgramX(const char* name, Word unused, Word type, Word slotCount);
void KR_ExportInterfaceX(const char* name, Word unused, Word type, Word slotCount);

// Controls, start order, start traps and unbound traps
void KR_AddControl(const char* name);
ConfigRep* KR_FirstControl(void);
void KR_StartTavroModule(ConfigRep* c);
void KR_Start(void* globalFrame);
void KR_StartModule(Word unused, void* globalFrame);
void KR_StartProgram(ProgramRep* p);
Word KR_GetStartTrap(Word resultBytes, Word argumentBytes, Word parameterCount);
Word KR_GetUnboundTrap(Word resultBytes, Word argumentBytes, Word parameterCount);
struct UnboundTrapDescriptor {
  Word code;
  Word env;     // 2 while it is a trap
  Word target;  // NIL, or the descriptor that later bound the slot
};
void KR_RaiseUnbound(UnboundTrapDescriptor* d);
ProcDescriptor* KR_RegisterUnboundSignaller(ProcDescriptor* p);
[[noreturn]] Word KR_Unload(ConfigRep* c);

// Type registry
KR_TypeIndex KR_GetTypeIndex(TypeString s, Word mustBeZero, TypeString referent);
KR_TypeIndex KR_GetTypeIndexS(TypeString s);

// REF literals
Word KR_GetRefLiteral(Word type, const void* literal);
void KR_RegisterRefLiteralCreator(ProcDescriptor* creator, Word type);

// ---------------------------------------------------------------------------------------
// Signals, catch frames and unwinding
// ---------------------------------------------------------------------------------------
typedef Word SignalId;  // address of a unique word

// The answer a catch procedure writes: code 0 reject, 1 resume, 2 exit with value.
struct CatchAnswer {
  Word code;
  Word value;
};
enum : Word { kCatchReject = 0, kCatchResume = 1, kCatchExit = 2 };

// body(data) -> result; catch(answer, data, signal, results, args, self).
typedef Word (*KR_BodyProc)(Word data);
typedef Word (*KR_CatchProc)(CatchAnswer* answer, Word data, SignalId signal, void* results,
                             void* args, const ProcDescriptor* self);

Word KR_Enable(Word body, Word catchCode, Word data);
[[noreturn]] void KR_RaiseError(SignalId signal, void* args);
void KR_RaiseSignal(SignalId signal, void* results, void* args);
[[noreturn]] void KR_RaiseUnnamedError(void);
[[noreturn]] Word KR_RaiseArithmeticFault(void);
[[noreturn]] Word KR_RaiseBoundsFault(void);
[[noreturn]] void KR_RaiseAbstractionFault(void);
void KR_SetupPushHandler(Word data, const ProcDescriptor* catchDesc, Word* handler,
                         Word* frame, Word* unwinder, void* jumpBuffer);
Word KR_PushAllocedHandler(Word data, const ProcDescriptor* catchDesc, void* jumpBuffer);
void KR_PopHandler(void);
Word KR_LurmUnwinder(Word* unwinderRecord);
Word KR_GetUnwindFrameKey(void);
void KR_SetSignalEnvironment(Word* signalEnvironment);

// Raise and call helpers with up to three argument words / five arguments.
void KR_RaiseSignal0(SignalId s);
void KR_RaiseSignal1(SignalId s, Word a);
void KR_RaiseSignal2(SignalId s, Word a, Word b);
void KR_RaiseSignal3(SignalId s, Word a, Word b, Word c);
[[noreturn]] void KR_RaiseError0(SignalId s);
[[noreturn]] void KR_RaiseError1(SignalId s, Word a);
[[noreturn]] void KR_RaiseError2(SignalId s, Word a, Word b);
[[noreturn]] void KR_RaiseError3(SignalId s, Word a, Word b, Word c);
Word KR_CallProc0(Word p);
Word KR_CallProc1(Word a, Word p);
Word KR_CallProc2(Word a, Word b, Word p);
Word KR_CallProc3(Word a, Word b, Word c, Word p);
Word KR_CallProc4(Word a, Word b, Word c, Word d, Word p);
Word KR_CallProc5(Word a, Word b, Word c, Word d, Word e, Word p);

// Shared identity words: static from load time, so monitors and raises work before the
// signals module starts (they hold the addresses of RuntimeErrorImpl's identity words).
extern Word* KR_SigEnv;
extern Word KR_Aborted;
extern Word KR_InvalidProcess;
extern Word KR_NarrowFault;
extern Word KR_NarrowRefFault;
extern Word KR_Uncaught;
extern Word KR_UnnamedError;
extern Word KR_UnnamedSignal;
extern Word KR_Unwind;

// ---------------------------------------------------------------------------------------
// Safe storage
// ---------------------------------------------------------------------------------------
// Object header: {uint32 reserved (zero), uint32 type index}; a REF points just past it.
struct ObjectHeader {
  uint32_t reserved;
  uint32_t type;
};
void* KR_NewObject(Word bytes, Word type);
void* KR_NewUntracedObject(Word bytes, Word type);
Word KR_GetReferentType(const void* ref);
void* KR_Narrow(void* ref, Word type);
const ProcDescriptor* KR_CheckProc(const ProcDescriptor* p);
void KR_AssignRef(Word* address, Word ref);
void KR_AssignRefInit(Word* address, Word ref);
void KR_AssignRefComposite(Word* dst, const Word* src, Word type, Word wordCount);
void KR_AssignRefCompositeInit(Word* dst, const Word* src, Word type, Word wordCount);

// ---------------------------------------------------------------------------------------
// Processes: WAIT inside a monitor
// ---------------------------------------------------------------------------------------
void KR_Wait(MonitorLock* lock, Condition* cond);

// ---------------------------------------------------------------------------------------
// Word, byte, field and bit moves. Memory is an MSB-first bit stream; a 32-bit word in
// such memory is big-endian. "count" of words counts 32-bit words (4 bytes).
// ---------------------------------------------------------------------------------------
void Basics_CopyWords(void* dst, const void* src, Word count);
void Basics_MoveWords(void* dst, const void* src, Word count);
void Basics_MoveWords_Soft(void* dst, const void* src, Word count);
void Basics_FillWords(void* dst, Word count, Word value);
void Basics_FillWords_Soft(void* dst, Word count, Word value);
void Basics_CopyBytes(void* dst, Word dstOffset, const void* src, Word srcOffset, Word count);
void Basics_MoveBytes(void* dst, Word dstOffset, const void* src, Word srcOffset, Word count);
void Basics_FillBytes(void* dst, Word dstOffset, Word count, Word byte);
const ProcDescriptor* Basics_RegisterLogMisalign(const ProcDescriptor* hook);
void Basics_CopyBits(void* dst, Word dstBit, const void* src, Word srcBit, Word count);
void Basics_CopyBitsDecreasing(void* dst, Word dstBit, const void* src, Word srcBit,
                               Word count);
void Basics_MoveBits(void* dst, Word dstBit, const void* src, Word srcBit, Word count);
void Basics_FillBits(void* dst, Word dstBit, Word count, Word pattern);
Word Basics_CompareBits(const void* a, Word aBit, const void* b, Word bBit, Word count);
Word Basics_BITSHIFT(Word value, Word count);
struct ByteBlock {
  void* base;
  Word start;
  Word stop;
};
Word Basics_ByteBlt(const ByteBlock* to, const ByteBlock* from);

void KR_MoveWords(void* dst, const void* src, Word count);
void KR_MoveWordsDisjoint(void* dst, const void* src, Word count);
Word KR_EqualWords(const void* a, const void* b, Word count);
void KR_MoveBytes(void* dst, const void* src, Word count);
void KR_MoveBytesDisjoint(void* dst, const void* src, Word count);
Word KR_ExtractField(const void* base, Word bitOffset, Word bitCount);
void KR_DepositField(void* base, Word bitOffset, Word bitCount, Word value);
void KR_MoveField(void* dst, Word dstBit, const void* src, Word srcBit, Word count);
Word KR_EqualFields(const void* a, Word aBit, const void* b, Word bBit, Word count);
void KR_FillFields(void* dst, Word dstBit, Word bitCount, Word times, Word value);
void KR_FillLongFields(void* dst, Word dstBit, const void* src, Word srcBit, Word bitCount,
                       Word times);
void KR_FillWords(void* dst, Word count, Word value);
void KR_FillLongWords(void* dst, const void* item, Word wordsPerItem, Word times);

// ---------------------------------------------------------------------------------------
// Pre-basics: environment variables, debug output, extension storage
// ---------------------------------------------------------------------------------------
extern char** KR_environ;
const char* KR_findenv(const char* name, Word* indexOut);
const char* KR_getenv(const char* name);
Word KR_DebugPutChar(Word c);
void* KR_ExtensionAlloc(Word n);

}  // extern "C"

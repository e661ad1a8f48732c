// HighlightProof: the command "HighlightProof" (registration, usage, switches and their
// messages, the mapping-table file, the master) and the module's installation. The pages of
// each file are rendered by highlight_pages.cpp.
#include "highlight/highlight_proof.h"

#include <cmath>

#include "base/interfaces/List.h"
#include "base/interfaces/RefTab.h"
#include "base/interfaces/RefText.h"
#include "floatingpoint/interfaces/Real.h"
#include "platform/imager/interfaces/DecomposerRegistry.h"
#include "platform/imager/interfaces/Imager.h"
#include "platform/imager/interfaces/ImagerBackdoor.h"
#include "platform/imager/interfaces/ImagerColor.h"
#include "platform/imager/interfaces/ImagerError.h"
#include "platform/imager/interfaces/ImagerHighlightContext.h"
#include "platform/imager/interfaces/ImagerHighlightContextBackdoor.h"
#include "platform/imager/interfaces/ImagerOmbrafax.h"
#include "platform/imager/interfaces/ImagerPixel.h"
#include "platform/imager/interfaces/ImagerPixelArray.h"
#include "platform/imager/interfaces/ImagerSample.h"
#include "platform/imager/interfaces/ImagerSys.h"
#include "platform/imager/interfaces/QuarnCompress.h"
#include "platform/outside/interfaces/BasicTime.h"
#include "platform/outside/interfaces/Commander.h"
#include "platform/outside/interfaces/Convert.h"
#include "runtime/interfaces/Process.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

namespace highlightproof {

Frame F;

namespace {

using tavro::W;

// gnu::used keeps the module record emitted. Its name is the one its types and declaration are
// made under.
[[gnu::used]] constexpr tavro::Module kModule{"HighlightProof"};
// The module's three own types are the table record, the decomposer input and the feedback record.
// They become type indices at install.
constexpr tavro::UnitTypeString kTableRecordType = kModule.Type(1), kInputType = kModule.Type(2),
                                kFeedbackType = kModule.Type(3);

// ---- catching ------------------------------------------------------------------------------

struct CatchState {
  // CatchBody and CatchTake share this through KR_Enable's data word. It holds the signals to take
  // and their count, the number of argument words to copy, the body with its data, and the Taken
  // that receives the arguments.
  const SignalId* signals;
  size_t count;
  Word argWords;
  void (*body)(void*);
  void* data;
  Taken* taken;
};

Word CatchBody(Word data) {
  auto st = reinterpret_cast<CatchState*>(data);
  st->body(st->data);
  return 0;
}

Word CatchTake(CatchAnswer* answer, Word data, SignalId signal, void*, void* args,
               const ProcDescriptor*) {
  auto st = reinterpret_cast<CatchState*>(data);
  // Rejected unless the signal is in the list; KR_Unwind is never taken.
  answer->code = kCatchReject;
  for (size_t i = 0; i < st->count; i++) {
    if (signal == KR_Unwind || signal != st->signals[i]) continue;
    // Copies argWords words. Callers that ask for 2 read args[1] as the explanation rope.
    if (args != nullptr) std::memcpy(st->taken->args, args, st->argWords * sizeof(Word));
    answer->code = kCatchExit;
    // Exits with i + 1, so 0 stays free for a body that returned normally. CatchSignals subtracts
    // the one.
    answer->value = i + 1;
    return 0;
  }
  return 0;
}

// ---- the command ---------------------------------------------------------------------------

CommandResult Failure(ROPE msg) { return {W(F.aFailure), msg}; }

// The switch name is the pattern and arg is the text matched against it.
bool Is(ROPE arg, ROPE name) { return Rope::Match(F.rope, name, arg, false); }

// -copies and -spi: a decimal INT in [1, max], else the message and the default. An
// unacceptable count of copies is shown as a CARD (-5 as 4294967291), an spi as typed.
int32_t Count(Run& run, ROPE value, int32_t max, int32_t fallback, ROPE parseMsg, ROPE rangeMsg,
              bool card) {
  int32_t n = 0;
  // A ConversionFailed is taken with no argument words. For example, '-spi 2400' parses but
  // exceeds 1200, so the range message shows 2400 and 300 is used.
  Taken t = Catch({Convert::ConversionFailed(F.convert)}, 0,
                  [&] { n = Convert::RopeToInt(F.convert, value, Convert::kDecimal); });
  if (t.index >= 0) {
    IO::WriteRope(F.io, run.cmd->out, parseMsg, 0, Rope::kMaxInt);
    return fallback;
  }
  if (n < 1 || n > max) {
    // card shows the value as unsigned, which is why -5 prints as 4294967291.
    Write(run.cmd->out, rangeMsg, card ? IO::CardValue(uint32_t(n)) : IO::IntValue(n));
    return fallback;
  }
  return n;
}

// A REAL switch value: the number, or the message and the default.
float RealValue(Run& run, ROPE value, float fallback, ROPE parseMsg, bool* ok) {
  float v = 0;
  Taken t = Catch({Convert::ConversionFailed(F.convert)}, 0,
                  [&] { v = Convert::RopeToReal(F.convert, value); });
  *ok = t.index < 0;
  if (!*ok) IO::WriteRope(F.io, run.cmd->out, parseMsg, 0, Rope::kMaxInt);
  return *ok ? v : fallback;
}

// -table name: the 524,288-byte mapping table.
void ReadTable(Run& run, ROPE name) {
  Word stream = 0;
  // A FileError's second argument word is its explanation, and it becomes the command's failure
  // message. CommandFailed raises, so nothing after it runs.
  Taken t = Catch({ImagerSys::FileError(F.imagerSys)}, 2,
                  [&] { stream = ImagerSys::OpenInputFile(F.imagerSys, name); });
  if (t.index >= 0) CommandFailed(reinterpret_cast<ROPE>(t.args[1]));
  // A zero stream without a raise means the file is missing.
  if (stream == 0) CommandFailed(Cat(name, F.mFileMissing));
  constexpr int32_t kBytes = 524288;
  auto table = static_cast<uint8_t*>(KR_NewUntracedObject(kBytes, 0));
  Rope::ByteBlock block{table, 0, kBytes};
  int32_t got = IO::ReadBlock(F.io, reinterpret_cast<IO::Stream>(stream), &block);
  IO::CloseStream(F.io, reinterpret_cast<IO::Stream>(stream), false);
  // The stream is closed before the length check, so a short table still releases its stream.
  if (got < kBytes) CommandFailed(Cat(name, F.mTooShort));
  auto rec = static_cast<ImagerTableRecord*>(KR_NewObject(sizeof(ImagerTableRecord), F.tableRecordType));
  *rec = {Atom::MakeAtom(F.atom, name, 0, Rope::kMaxInt), W(table), W(table)};
  run.table = rec;
}

// The switches that take the next argument as their value.
bool TakesValue(ROPE arg) {
  for (ROPE s : {F.sTable, F.sOut, F.sHeight, F.sWidth, F.sCopies, F.sSpi, F.sIot, F.sPph})
    if (Is(arg, s)) return true;
  return false;
}

// Whether a master named `name` would replace one of the command's input files: a file to
// proof or a mapping table, anywhere on the line, however it is spelled.
bool ReplacesAnInput(ArgumentVector argv, ROPE name) {
  // Every argument on the line is checked, including those before and after the current -out.
  for (Word i = 1; i < argv->length; i++) {
    ROPE arg = argv->elements[i], input = nullptr;
    if (Rope::Length(F.rope, arg) == 0) continue;
    if (!Rope::Match(F.rope, F.pSwitch, arg, true)) {
      input = arg;
    } else if (TakesValue(arg)) {
      // A value-taking switch consumes the next argument, and only -table's value is an input. For
      // example, '-out m -table t.bin a.ps' checks t.bin and a.ps but not m.
      if (++i < argv->length && Is(arg, F.sTable)) input = argv->elements[i];
    }
    if (input != nullptr && Rope::Length(F.rope, input) > 0 &&
        ImagerOmbrafax::Replaces(F.ombrafax, name, input))
      return true;
  }
  return false;
}

// -out name: a new master for the next file; one still open, which received no file, is
// closed first. A master that would replace an input file is refused before anything is
// written; one that cannot be opened ends the command with its explanation.
bool OpenMaster(Run& run, ArgumentVector argv, ROPE name, CommandResult* result) {
  // Bye with kKeep closes the previous master and frees the buffers. A FileError while closing
  // ends the command with its explanation.
  Taken closing = Catch({ImagerSys::FileError(F.imagerSys)}, 2, [&] { Bye(run, MasterEnd::kKeep); });
  if (closing.index >= 0) {
    *result = Failure(reinterpret_cast<ROPE>(closing.args[1]));
    return false;
  }
  // An empty name skips the replacement test and goes straight to Open.
  if (Rope::Length(F.rope, name) > 0 && ReplacesAnInput(argv, name)) {
    *result = Failure(Cat(name, F.mOutIsInput));
    return false;
  }
  Word master = 0;
  // Either a FileError or an Imager.Error from Open is taken with two argument words, and the
  // second becomes the failure message.
  Taken t = Catch({ImagerSys::FileError(F.imagerSys), Imager::Error(F.imager)}, 2,
                  [&] { master = ImagerOmbrafax::Open(F.ombrafax, name, 0); });
  if (t.index >= 0) {
    *result = Failure(reinterpret_cast<ROPE>(t.args[1]));
    return false;
  }
  run.master = master;
  return true;
}

// The arguments from left to right. False with the result when the command ends early.
bool Arguments(Run& run, ArgumentVector argv, CommandResult* result) {
  Word next = 1;
  // take returns nullptr once the arguments run out, for example after '-spi' given last.
  auto take = [&]() -> ROPE { return next < argv->length ? argv->elements[next++] : nullptr; };
  while (next < argv->length) {
    ROPE arg = take();
    if (Rope::Length(F.rope, arg) == 0) continue;
    if (!Rope::Match(F.rope, F.pSwitch, arg, true)) {
      // Files are proofed as they are met, so switches act only on later files: 'a.ps -spi 600
      // b.ps' proofs a.ps at 300 spi and b.ps at 600. A FileError from opening the input or
      // closing the master discards the master and ends the command.
      Taken t = Catch({ImagerSys::FileError(F.imagerSys)}, 2, [&] { ProofFile(run, arg); });
      if (t.index >= 0) {
        Bye(run, MasterEnd::kDiscard);
        *result = Failure(reinterpret_cast<ROPE>(t.args[1]));
        return false;
      }
      continue;
    }
    // -ps, -ox, -corlan, -auto, -monitor and -switch are accepted but change nothing here. An
    // unknown switch ends the command with the usage text.
    if (Is(arg, F.sDebug)) {
      run.debug = true;
    } else if (Is(arg, F.sTimes)) {
      run.times = true;
    } else if (Is(arg, F.sNoTimes)) {
      run.times = false;
    } else if (Is(arg, F.sPs) || Is(arg, F.sOx) || Is(arg, F.sCorlan) || Is(arg, F.sAuto)) {
    } else if (Is(arg, F.sPortrait)) {
      run.portrait = true;
    } else if (Is(arg, F.sMonitor)) {
    } else if (Is(arg, F.sHb)) {
      // Each highlight switch sets a pure RGB primary; red is set by PrintCommand before any
      // switch is read.
      run.highlight = ImagerColor::ColorFromRGB(F.imagerColor, 0, 0, 1);
    } else if (Is(arg, F.sHg)) {
      run.highlight = ImagerColor::ColorFromRGB(F.imagerColor, 0, 1, 0);
    } else if (Is(arg, F.sHr)) {
      run.highlight = ImagerColor::ColorFromRGB(F.imagerColor, 1, 0, 0);
    } else if (Is(arg, F.sTable)) {
      // -table is read at once, so a missing or short table ends the command before any later
      // file.
      ReadTable(run, take());
    } else if (Is(arg, F.sCombined)) {
      run.combined = true;
    } else if (Is(arg, F.sSeparate)) {
      run.combined = false;
    } else if (Is(arg, F.sSwitch)) {
    } else if (Is(arg, F.sOut)) {
      // -out opens its master now. Only the next file goes into it, since ProofFile ends the
      // master when that file ends.
      if (!OpenMaster(run, argv, take(), result)) return false;
    } else if (Is(arg, F.sHeight) || Is(arg, F.sWidth)) {
      const bool height = Is(arg, F.sHeight);
      bool ok;
      // A value that fails to parse falls back to 11.0 inches for -height or 8.5 for -width. A
      // parsed value is stored as it is, and PageGeometry refuses sizes it cannot hold.
      float v = RealValue(run, take(), height ? 11.0f : 8.5f,
                          height ? F.mHeightParse : F.mWidthParse, &ok);
      (height ? run.height : run.width) = v;
    } else if (Is(arg, F.sCopies)) {
      // Copies are limited to F.maxCopies, set to 100 at install, with 1 as the fallback. spi is
      // limited to 1200, with 300 as the fallback.
      run.copies =
          Count(run, take(), int32_t(F.maxCopies), 1, F.mCopiesParse, F.mCopiesRange, true);
    } else if (Is(arg, F.sSpi)) {
      run.spi = Count(run, take(), 1200, 300, F.mSpiParse, F.mSpiRange, false);
    } else if (Is(arg, F.sIot)) {
      run.iot = take();
    } else if (Is(arg, F.sPph)) {
      bool ok;
      float v = RealValue(run, take(), 10.0f, F.mPphParse, &ok);
      // The negated range test makes a NaN fail as well, so it becomes 10.0.
      if (ok && !(v >= 0.1f && v <= 1000.0f)) {
        Write(run.cmd->out, F.mPphRange, IO::RealValue(v));
        v = 10.0f;
      }
      run.pph = v;
    } else {
      CommandFailed(run.cmd->procData->doc);
    }
  }
  return true;
}

// The registered command procedure. It makes a Run with the clock started and red highlight,
// processes the arguments left to right, then chooses the result.
void PrintCommand(CommandResult* out, CommanderHandle cmd) {
  Run run;
  run.cmd = cmd;
  run.startPulses = BasicTime::ClockPulses(F.basicTime);
  run.highlight = ImagerColor::ColorFromRGB(F.imagerColor, 1, 0, 0);
  ArgumentVector argv = nullptr;
  // A CommandFailed from parsing is taken with one argument word, its message.
  Taken t = Catch({CommanderOps::CommandFailed(F.commanderOps)}, 1,
                  [&] { argv = CommanderOps::Parse(F.commanderOps, cmd, 0); });
  if (t.index >= 0) {
    *out = Failure(reinterpret_cast<ROPE>(t.args[0]));
    return;
  }
  // A line with nothing after the command name raises the usage text.
  if (argv->length <= 1) CommandFailed(cmd->procData->doc);
  CommandResult result{0, nullptr};
  // Every way out frees the buffers, a raise included. A master still open here received
  // no file, or the command ended early: it is discarded and its file left as it was.
  bool whole = tavro::Guarded([&] { return Arguments(run, argv, &result); },
                              [&] { Bye(run, MasterEnd::kDiscard); });
  // This Bye finds master zero, or discards a master still open. It frees nothing twice, because
  // FreeBuffer nulls each handle.
  Bye(run, MasterEnd::kDiscard);
  // An early end reports its own result. Otherwise any failed file makes the command fail with
  // mNotAllProofed.
  if (!whole) {
    *out = result;
  } else if (run.failedFiles > 0) {
    *out = Failure(F.mNotAllProofed);
  } else {
    *out = {0, nullptr};
  }
}

void MainBody() {
  // ImageSeparation reads these two tables, one for high bits and one for low bits.
  MakeByteTable(true, F.tableHigh);
  MakeByteTable(false, F.tableLow);
  MakeFeedback();
  // PrintCommand is registered under the command name with the usage text as its documentation.
  Commander::Register(F.commander, F.name, &tavro::ProcOf<PrintCommand>, F.usage, 0, true);
}

}  // namespace

// Runs body under KR_Enable with CatchTake as handler. index is -1 when body finished, otherwise
// the signal's position in the list; for example, the second signal makes KR_Enable return 2,
// giving index 1.
Taken CatchSignals(std::initializer_list<SignalId> signals, Word argWords, void (*body)(void*),
                   void* data) {
  Taken taken;
  CatchState st{signals.begin(), signals.size(), argWords, body, data, &taken};
  Word r = KR_Enable(W(&CatchBody), W(&CatchTake), W(&st));
  taken.index = int(r) - 1;
  return taken;
}

// Raises CommanderOps.CommandFailed with msg and never returns, so callers need no return after
// it.
void CommandFailed(ROPE msg) {
  CommanderOps::CommandFailedArgs args{msg};
  KR_RaiseError(CommanderOps::CommandFailed(F.commanderOps), &args);
}

IO::Value RopeV(ROPE r) { return IO::RopeValue(r); }
void Write(IO::Stream s, ROPE format, IO::Value v) { IO::WriteFormat1(F.io, s, format, &v); }
ROPE Cat(ROPE a, ROPE b) { return Rope::Concat(F.rope, a, b); }

}  // namespace highlightproof

using namespace highlightproof;

extern "C" Word KR_install_HighlightProof(Word x) {
  // The type indices are set here, before any object of these types is allocated.
  F.tableRecordType = KR_GetTypeIndexS(kTableRecordType.get());
  F.inputType = KR_GetTypeIndexS(kInputType.get());
  F.feedbackType = KR_GetTypeIndexS(kFeedbackType.get());
  F.attributeType = KR_GetTypeIndexS(DecomposerRegistry::kAttributeType.get());
  F.cellType = KR_GetTypeIndexS(List::kCellType.get());
  F.ropeRecType = KR_GetTypeIndexS(Rope::kRopeRecType.get());
  F.textRecType = KR_GetTypeIndexS(RefText::kTextRecType.get());
  // The upper limit Count applies to -copies.
  F.maxCopies = 100;
  // REF literals.
  const KR_TypeIndex atomType = KR_GetTypeIndexS(Atom::kAtomType.get());
  const KR_TypeIndex ropeType = KR_GetTypeIndexS(Rope::kRopeType.get());
// Each literal is a static constexpr text turned into a REF literal of the atom or rope type and
// stored in F.
#define ATOM_LITERAL(field, text)                                   \
  {                                                                 \
    static constexpr auto lit = tavro::TextLit(text);               \
    F.field = tavro::As<ATOM>(KR_GetRefLiteral(atomType, lit.get())); \
  }
#define ROPE_LITERAL(field, text)                                   \
  {                                                                 \
    static constexpr auto lit = tavro::TextLit(text);               \
    F.field = tavro::As<ROPE>(KR_GetRefLiteral(ropeType, lit.get())); \
  }
  ATOM_LITERAL(aFailure, "Failure");
  ATOM_LITERAL(aPrint, "Print");
  ATOM_LITERAL(aIOTSpecificPSSetup, "IOTSpecificPSSetup");
  ROPE_LITERAL(name, "HighlightProof");
  ROPE_LITERAL(usage,
               "HighlightProof {switch | filename}\n"
               "  -spi      # of spots per inch (default: 300)\n"
               "  -copies   # of copies to make (default: 1)\n"
               "  -times    show per page times\n"
               "  -notimes  don't show per page times\n"
               "  -ps       force PostScript interpretation\n"
               "  -ox       force Ombrafax interpretation\n"
               "  -portrait portrait scan order [slow: down, fast: right]\n"
               "  -height   page height in inches (default 11.0)\n"
               "  -width    page width in inches (default 8.5)\n"
               "  -out <F>  specify output file name as <F>\n"
               "  -combined combined black & highlight output (default)\n"
               "  -separate put out separations\n"
               "  -switch   switch black & highlight\n"
               "  -Hr       make highlight color red (default)\n"
               "  -Hg       make highlight color green\n"
               "  -Hb       make highlight color blue\n"
               "  -table <filename> use table-driven mapping\n"
               "  -auto     automatically determine file type (default)\n"
               "  -debug    allow errors to remain uncaught\n"
               "  -iot ($(cat LIB/IOTSpecific.ps))    use IOT-specific PS setup\n"
               "  ");
  ROPE_LITERAL(pSwitch, "-*");
  ROPE_LITERAL(sDebug, "-debug");
  ROPE_LITERAL(sTimes, "-times");
  ROPE_LITERAL(sNoTimes, "-notimes");
  ROPE_LITERAL(sPs, "-ps");
  ROPE_LITERAL(sOx, "-ox");
  ROPE_LITERAL(sCorlan, "-corlan");
  ROPE_LITERAL(sAuto, "-auto");
  ROPE_LITERAL(sPortrait, "-portrait");
  ROPE_LITERAL(sMonitor, "-monitor");
  ROPE_LITERAL(sHb, "-Hb");
  ROPE_LITERAL(sHg, "-Hg");
  ROPE_LITERAL(sHr, "-Hr");
  ROPE_LITERAL(sTable, "-table");
  ROPE_LITERAL(sCombined, "-combined");
  ROPE_LITERAL(sSeparate, "-separate");
  ROPE_LITERAL(sSwitch, "-switch");
  ROPE_LITERAL(sOut, "-out");
  ROPE_LITERAL(sHeight, "-height");
  ROPE_LITERAL(sWidth, "-width");
  ROPE_LITERAL(sCopies, "-copies");
  ROPE_LITERAL(sSpi, "-spi");
  ROPE_LITERAL(sIot, "-iot");
  ROPE_LITERAL(sPph, "-pph");
  // The range messages print the refused value in place of %g.
  ROPE_LITERAL(mCopiesParse, "Can't parse nCopies number, 1 used\n");
  ROPE_LITERAL(mCopiesRange, "Unacceptable nCopies (%g), 1 used\n");
  ROPE_LITERAL(mSpiParse, "Can't parse spi number, 300 used\n");
  ROPE_LITERAL(mSpiRange, "Unacceptable spi (%g), 300 used\n");
  ROPE_LITERAL(mPphParse, "Can't parse pph number, 10.0 used\n");
  ROPE_LITERAL(mPphRange, "Unacceptable pph (%g), 10.0 used\n");
  ROPE_LITERAL(mHeightParse, "Can't parse height number, 11.0 used\n");
  ROPE_LITERAL(mWidthParse, "Can't parse width number, 8.5 used\n");
  ROPE_LITERAL(mPageSize, "Unacceptable page size (%g by %g inches at %g spi)");
  ROPE_LITERAL(mPageSize2, ", %g not proofed\n");
  ROPE_LITERAL(mFileMissing, " file missing");
  ROPE_LITERAL(mTooShort, ": table file is too short");
  ROPE_LITERAL(mNotAllProofed, "Not every file was proofed");
  ROPE_LITERAL(mOutIsInput, ": the master would replace an input file");
  ROPE_LITERAL(fElapsed, "%4.2f elapsed seconds to alloc map and open");
  ROPE_LITERAL(fName, " %g\n");
  ROPE_LITERAL(fFile, "file: %g");
  ROPE_LITERAL(fSpi, ", spi: %g");
  ROPE_LITERAL(fCopies, ", copies: %g\n");
  ROPE_LITERAL(fCopy, "Copy %g: ");
  ROPE_LITERAL(fPage, " [%g");
  ROPE_LITERAL(fTimes, " (%4.2f)");
  ROPE_LITERAL(fDone, "Done");
  ROPE_LITERAL(fIn, " in %4.2f seconds");
  ROPE_LITERAL(fPpm, " (ppm: %3.1f)");
  ROPE_LITERAL(fEnd, ".\n\n");
  ROPE_LITERAL(fWarning, "-- Imager.Warning: %g, %g\n");
  ROPE_LITERAL(fError, "\n** Imager.Error: %g, %g\n");
  ROPE_LITERAL(fIOError, "\n** Unknown IO Error\n");
  ROPE_LITERAL(fFileError, "\n** ImagerSys.FileError inside of master: %g, %g\n");
  ROPE_LITERAL(mGuess, "could not guess file type of ");
  ROPE_LITERAL(mOpen, "Failed to open");
  ROPE_LITERAL(pOx, "*.ox*");
  ROPE_LITERAL(pOmbrafax, "*.ombrafax*");
  ROPE_LITERAL(pCox, "*.cox*");
  ROPE_LITERAL(pPs, "*.ps*");
  ROPE_LITERAL(rRequire, "Require Tavro ");
  ROPE_LITERAL(rBlank, " ");
  ROPE_LITERAL(rOXRegister, "OXRegister");
  ROPE_LITERAL(rPSRegister, "PSRegister");
  ROPE_LITERAL(fbLead, "\n *** ");
  ROPE_LITERAL(fbNewline, "\n");
  // The looks lBold and lBoldOff go in the two %L places, around the message object's address
  // printed as eight hex digits.
  ROPE_LITERAL(fbObject, " !(%L%08xH%L) ");
  ROPE_LITERAL(lBold, "b");
  ROPE_LITERAL(lBoldOff, "B");
#undef ATOM_LITERAL
#undef ROPE_LITERAL

  // MainBody is declared as the module's body, with F as its frame.
  kModule.Declare<MainBody>(&F);
  // Each interface is bound to an F field, and then the procedures this module calls through it
  // are imported.
  F.refTab = tavro::Import(RefTab::kInterface);
  tavro::ImportProcs<RefTab::Create, RefTab::Fetch, RefTab::Store>(F.refTab);
  F.registry = tavro::Import(DecomposerRegistry::kInterface);
  tavro::ImportProcs<DecomposerRegistry::Decomposers>(F.registry);
  F.atom = tavro::Import(Atom::kInterface);
  tavro::ImportProcs<Atom::MakeAtom>(F.atom);
  F.basicTime = tavro::Import(BasicTime::kInterface);
  tavro::ImportProcs<BasicTime::ClockPulses, BasicTime::PulsesToSecs>(F.basicTime);
  F.commander = tavro::Import(Commander::kInterface);
  tavro::ImportProcs<Commander::Register>(F.commander);
  F.commanderOps = tavro::Import(CommanderOps::kInterface);
  tavro::ImportProcs<CommanderOps::Parse, CommanderOps::DoCommand>(F.commanderOps);
  F.convert = tavro::Import(Convert::kInterface);
  tavro::ImportProcs<Convert::RopeToInt, Convert::RopeToReal>(F.convert);
  F.countedVM = tavro::Import(CountedVM::kInterface);
  tavro::ImportProcs<CountedVM::SimpleAllocate, CountedVM::Free>(F.countedVM);
  F.imager = tavro::Import(Imager::kInterface);
  tavro::ImportProcs<Imager::SetPriorityImportant, Imager::PutProp, Imager::DoSave,
                     Imager::ConcatT, Imager::SetColor, Imager::SetGray, Imager::MaskPixelArray,
                     Imager::SetToner, Imager::ClipRectangle>(F.imager);
  F.imagerError = tavro::Import(ImagerError::kInterface);
  tavro::ImportProcs<ImagerError::AtomFromErrorCode>(F.imagerError);
  F.imagerBackdoor = tavro::Import(ImagerBackdoor::kInterface);
  tavro::ImportProcs<ImagerBackdoor::GetBounds, ImagerBackdoor::GetTransformation>(F.imagerBackdoor);
  F.imagerColor = tavro::Import(ImagerColor::kInterface);
  tavro::ImportProcs<ImagerColor::ColorFromRGB>(F.imagerColor);
  F.highlight = tavro::Import(ImagerHighlightContext::kInterface);
  tavro::ImportProcs<ImagerHighlightContext::Create, ImagerHighlightContext::SetSampleMap>(F.highlight);
  F.highlightBackdoor = tavro::Import(ImagerHighlightContextBackdoor::kInterface);
  tavro::ImportProcs<ImagerHighlightContextBackdoor::SetColorLookupTable>(F.highlightBackdoor);
  F.ombrafax = tavro::Import(ImagerOmbrafax::kInterface);
  tavro::ImportProcs<ImagerOmbrafax::Open, ImagerOmbrafax::Replaces, ImagerOmbrafax::DoPage,
                     ImagerOmbrafax::Close, ImagerOmbrafax::Discard>(F.ombrafax);
  F.pixel = tavro::Import(ImagerPixel::kInterface);
  tavro::ImportProcs<ImagerPixel::MakePixelMap>(F.pixel);
  F.pixelArray = tavro::Import(ImagerPixelArray::kInterface);
  tavro::ImportProcs<ImagerPixelArray::FromPixelMap>(F.pixelArray);
  F.sample = tavro::Import(ImagerSample::kInterface);
  tavro::ImportProcs<ImagerSample::ObtainUnsafeDescriptor, ImagerSample::Clear>(F.sample);
  F.io = tavro::Import(IO::kInterface);
  tavro::ImportProcs<IO::ReadBlock, IO::WriteChar, IO::CloseStream, IO::WriteFormat,
                     IO::WriteFormat1, IO::WriteRope, IO::WriteRefText>(F.io);
  F.imagerSys = tavro::Import(ImagerSys::kInterface);
  tavro::ImportProcs<ImagerSys::OpenInputFile, ImagerSys::FileInfoOf>(F.imagerSys);
  F.process = tavro::Import(Process::kInterface);
  tavro::ImportProcs<Process::CheckForAbort>(F.process);
  F.rope = tavro::Import(Rope::kInterface);
  tavro::ImportProcs<Rope::Concat, Rope::Length, Rope::Match>(F.rope);
  F.quarn = tavro::Import(QuarnCompress::kInterface);
  tavro::ImportProcs<QuarnCompress::CompressPixelArray>(F.quarn);
  F.real = tavro::Import(Real::kInterface);
  tavro::ImportProcs<Real::Ceiling>(F.real);
  // The install argument is returned unchanged.
  return x;
}
TAVRO_MODULE_RUN(HighlightProof, F)

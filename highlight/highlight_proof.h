// HighlightProof: the module's frame, one run's state, and the procedures its two files
// share. highlight_proof.cpp is the command line and set-up; highlight_pages.cpp renders
// each file's pages into separations and writes them to the master.
#pragma once

#include <initializer_list>
#include <type_traits>

#include "base/interfaces/Atom.h"
#include "base/interfaces/Rope.h"
#include "commander/interfaces/CommanderOps.h"
#include "platform/imager/interfaces/ImagerTypes.h"
#include "platform/outside/interfaces/IO.h"
#include "runtime/interfaces/CountedVM.h"
#include "runtime/kr.h"

namespace highlightproof {

struct Frame {
  // The 24 imported interfaces.
  InterfaceRecord *refTab, *registry, *atom, *basicTime, *commander, *commanderOps, *convert,
      *countedVM, *imager, *imagerError, *imagerBackdoor, *imagerColor, *highlight,
      *highlightBackdoor, *ombrafax, *pixel, *pixelArray, *sample, *io, *imagerSys, *process,
      *rope, *quarn, *real;
  MonitorLock lock;       // buffers, sample maps, the unrecognised-feedback list
  uint8_t tableHigh[256];  // made by the main body
  uint8_t tableLow[256];
  LIST unrecognised;  // feedback objects that were neither ROPE nor TEXT
  Word maxCopies;     // 100
  KR_TypeIndex tableRecordType, inputType, feedbackType, cellType, ropeRecType, textRecType,
      attributeType, refTabType;
  DecomposerFeedback* feedback;  // the record every input record refers to
  // ATOM literals.
  ATOM aFailure, aPrint, aIOTSpecificPSSetup;
  // ROPE literals: the switches, patterns, formats and messages.
  ROPE name, usage, pSwitch, sDebug, sTimes, sNoTimes, sPs, sOx, sCorlan, sAuto, sPortrait, sMonitor,
      sHb, sHg, sHr, sTable, sCombined, sSeparate, sSwitch, sOut, sHeight, sWidth, sCopies,
      sSpi, sIot, sPph;
  ROPE mCopiesParse, mCopiesRange, mSpiParse, mSpiRange, mPphParse, mPphRange, mHeightParse,
      mWidthParse, mPageSize, mPageSize2, mFileMissing, mTooShort, mNotAllProofed, mOutIsInput;
  ROPE fElapsed, fName, fFile, fSpi, fCopies, fCopy, fPage, fTimes, fDone, fIn, fPpm, fEnd,
      fWarning, fError, fIOError, fFileError, mGuess, mOpen;
  ROPE pOx, pOmbrafax, pCox, pPs, rRequire, rBlank, rOXRegister, rPSRegister;
  ROPE fbLead, fbNewline, fbObject, lBold, lBoldOff;
};
extern Frame F;

// One command's settings and page state: everything lives in the run, none in the frame,
// so two commands in two processes share nothing.
struct Run {
  CommanderHandle cmd;
  bool debug = false, times = false, portrait = false, combined = true;
  Word highlight = 0;  // colour
  const ImagerTableRecord* table = nullptr;
  Word master = 0;
  float height = 11.0f, width = 8.5f;
  int32_t copies = 1, spi = 300;
  ROPE iot = nullptr;
  float pph = 10.0f;
  uint32_t startPulses = 0;
  CountedVM::Handle* buffers[2] = {nullptr, nullptr};
  int failedFiles = 0;  // files that ended with an error
};

// Runs body under a catch of the given signals. When one of them is raised and `take`
// (signal, args) answers true, the raise ends the body and its index is returned; a false
// answer lets it pass on. -1 when the body returned.
struct Taken {
  int index = -1;
  Word args[4] = {0, 0, 0, 0};
};
Taken CatchSignals(std::initializer_list<SignalId> signals, Word argWords, void (*body)(void*),
                   void* data);
template <typename F>
Taken Catch(std::initializer_list<SignalId> signals, Word argWords, F&& body) {
  using B = std::remove_reference_t<F>;
  return CatchSignals(signals, argWords, [](void* d) { (*static_cast<B*>(d))(); }, &body);
}

// The two-word values of formatted output.
IO::Value RopeV(ROPE r);
void Write(IO::Stream s, ROPE format, IO::Value v);
ROPE Cat(ROPE a, ROPE b);

// Ends the master and frees the page buffers; the master is forgotten first, so it is never
// ended twice. Kept, the master is closed and takes its file's place, and a failed close
// raises ImagerSys.FileError (the buffers already freed); otherwise it is discarded and the
// file named by -out stays as it was.
enum class MasterEnd { kKeep, kDiscard };
void Bye(Run& run, MasterEnd end);

[[noreturn]] void CommandFailed(ROPE msg);

// Renders one file (highlight_pages.cpp) and ends the master: kept when the file was
// proofed whole, discarded when it failed. ImagerSys.FileError from opening the file or
// closing the master leaves it; refusals raise CommanderOps.CommandFailed.
void ProofFile(Run& run, ROPE name);

// The feedback record's procedures and the byte tables (highlight_pages.cpp).
void MakeFeedback();
void MakeByteTable(bool high, uint8_t* table);

}  // namespace highlightproof

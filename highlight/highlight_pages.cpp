// HighlightProof: one file's pages. The page is sized from the run's settings, a 2-bit page
// and a 1-bit separation buffer are taken from counted blocks, a highlight context is made
// over the 2-bit page, the decomposer guessing highest images the pages, and each page is
// split into its black and highlight separations, packed and written to the master.
#include <cmath>
#include <cstring>

#include "base/interfaces/List.h"
#include "base/interfaces/RefTab.h"
#include "floatingpoint/interfaces/Real.h"
#include "highlight/highlight_proof.h"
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
#include "runtime/interfaces/Process.h"
#include "runtime/local_proc.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

namespace highlightproof {

namespace {

using tavro::W;

// The largest page buffers a run takes, in 32-bit words for both together: 1 GiB.
constexpr int64_t kMaxBufferWords = int64_t(1) << 28;

// ---- buffers and sample maps -----------------------------------------------------------------

CountedVM::Handle* AllocBuffer(int32_t words) {
  // Counted blocks are only allocated and freed under F.lock.
  return tavro::WithMonitor(&F.lock, [&] { return CountedVM::SimpleAllocate(F.countedVM, words); });
}

// A null handle is passed over, and each handle is nulled after freeing, so a later Bye on the
// same Run frees nothing twice.
void FreeBuffer(CountedVM::Handle*& h) {
  tavro::WithMonitor(&F.lock, [&] {
    if (h != nullptr) CountedVM::Free(F.countedVM, h);
    h = nullptr;
  });
}

ImagerSampleMap MakeSampleMap(CountedVM::Handle* buffer, int32_t rows, int32_t columns, int32_t b) {
  return tavro::WithMonitor(&F.lock, [&] {
    // Lines are padded to whole 32-bit words. For example, 3328 columns at 2 bits are 6656 bits,
    // which is 208 words a line.
    const int64_t bitsPerLine = int64_t(columns) * b;
    const int64_t wordsPerLine = (bitsPerLine + 31) / 32;
    // Raises when the block holds fewer than rows full lines. ProofFile sizes its blocks to
    // exactly this product.
    if (int64_t(buffer->words) < wordsPerLine * rows) KR_RaiseUnnamedError();
    ImagerBox box{0, 0, Word(rows), Word(columns)};
    ImagerBitAddress base{W(buffer->block), 0};
    // The descriptor covers rows by columns samples of b bits, starting at bit 0 of the block,
    // with bitsPerLine as the line stride. The map is cleared before it is returned.
    ImagerSampleMap map = ImagerSample::ObtainUnsafeDescriptor(
        F.sample, &box, Word(b), Word(bitsPerLine), &base, W(buffer), buffer->words, false);
    ImagerSample::Clear(F.sample, map);
    return map;
  });
}

Word HighlightContextFromSampleMap(ImagerSampleMap map, int32_t spi, Word highlight,
                                   const ImagerTableRecord* table, ROPE iot, Word scanMode) {
  // The context's size is the map's slow extent (sMax - sMin) and its fast extent, in device
  // pixels.
  ImagerHighlightContext::Size size{Word(int32_t(map->box.sMax) - int32_t(map->box.sMin)),
                                    Word(int32_t(map->box.fMax) - int32_t(map->box.fMin))};
  const float resolution = float(spi);
  // spi serves as the resolution in both directions.
  ImagerHighlightContext::Resolution res{W(resolution), W(resolution)};
  Word context = ImagerHighlightContext::Create(F.highlight, &size, scanMode, &res, false,
                                                F.aPrint, highlight);
  ImagerSample::Clear(F.sample, map);
  // The context draws into map through the run's colour lookup table. It starts in gray 1.0 and is
  // clipped to the bounds the backdoor reports for it.
  ImagerHighlightContext::SetSampleMap(F.highlight, context, map);
  ImagerHighlightContextBackdoor::SetColorLookupTable(F.highlightBackdoor, context, table);
  Imager::SetGray(F.imager, context, 1.0f);
  Imager::SetPriorityImportant(F.imager, context, true);
  Imager::Rectangle bounds;
  ImagerBackdoor::GetBounds(F.imagerBackdoor, &bounds, context);
  Imager::ClipRectangle(F.imager, context, &bounds, false);
  // The IOT setup rope is attached under the IOTSpecificPSSetup atom only when -iot gave one.
  if (iot != nullptr) Imager::PutProp(F.imager, context, W(F.aIOTSpecificPSSetup), W(iot));
  return context;
}

// ---- separations -----------------------------------------------------------------------------

// The page state the page actions and separations read.
struct Page {
  Run* run;
  // twoBit receives the rendered page. oneBit is refilled for each separation.
  ImagerSampleMap twoBit, oneBit;
  ImagerTransformation t;
};

// Splits the 2-bit page into one 1-bit separation and masks it onto context in its current colour
// or toner. high takes each pixel's high bit, and low takes its low bit.
void ImageSeparation(Word context, bool high, ImagerSampleMap twoBit, ImagerSampleMap oneBit) {
  Word pixelMap = ImagerPixel::MakePixelMap(F.pixel, oneBit, nullptr, nullptr, nullptr, nullptr);
  Word pixelArray = ImagerPixelArray::FromPixelMap(F.pixelArray, pixelMap, &oneBit->box,
                                                   Imager::kScanSlowRightFastUp, false);
  const Word srcBytes = twoBit->bitsPerLine / 8, dstBytes = oneBit->bitsPerLine / 8;
  // Strides round a line's bytes up to a multiple of 4. With the check below, both lines are whole
  // words, so each stride equals its byte count.
  const Word srcStride = (srcBytes + 3) & ~Word(3), dstStride = (dstBytes + 3) & ~Word(3);
  // Each destination byte needs two source bytes, since 8 one-bit pixels come from 16 bits of four
  // 2-bit pixels per byte.
  if (srcBytes < 2 * dstBytes || twoBit->bitsPerLine % 32 != 0 || oneBit->bitsPerLine % 32 != 0)
    KR_RaiseUnnamedError();
  ImagerSample::Clear(F.sample, oneBit);
  const uint8_t* table = high ? F.tableHigh : F.tableLow;
  auto src = reinterpret_cast<const uint8_t*>(twoBit->base);
  auto dst = reinterpret_cast<uint8_t*>(oneBit->base);
  const Word lines = Word(int32_t(oneBit->box.sMax) - int32_t(oneBit->box.sMin));
  for (Word line = 0; line < lines; line++) {
    const uint8_t* s = src + line * srcStride;
    uint8_t* d = dst + line * dstStride;
    // The first source byte fills the high nibble. For example, source bytes 0x9C, 0x00 give 0xA0
    // through tableHigh and 0x60 through tableLow.
    for (Word j = 0; j < dstBytes; j++) d[j] = uint8_t(table[s[2 * j]] << 4 | table[s[2 * j + 1]]);
  }
  // The pixel array over oneBit is compressed and masked onto the context.
  Imager::MaskPixelArray(F.imager, context, QuarnCompress::CompressPixelArray(F.quarn, pixelArray));
}

// Writes the imaged page to the master. Without a master nothing is written. Combined mode puts
// both separations on one master page; separate mode writes one page for each.
void DoSeparations(Page& p) {
  Run& run = *p.run;
  if (run.master == 0) return;
  if (run.combined) {
    // Combined: the high-bit separation is drawn in gray 1.0 first, then the low-bit one in the
    // highlight colour, both within a single DoPage.
    auto action1 = [&](Word context) {
      Imager::ConcatT(F.imager, context, p.t);
      Imager::SetGray(F.imager, context, 1.0f);
      ImageSeparation(context, true, p.twoBit, p.oneBit);
      Imager::SetColor(F.imager, context, run.highlight);
      ImageSeparation(context, false, p.twoBit, p.oneBit);
    };
    // LocalProc wraps the capturing lambda as a procedure value that DoPage calls back with its
    // context.
    tavro::LocalProc<void(Word)> pageAction1(action1);
    ImagerOmbrafax::DoPage(F.ombrafax, run.master, pageAction1.value(), 1.0f);
    return;
  }
  // Separate: each separation gets its own master page, high bit first, with toner 0. The action
  // reads which during its own DoPage call.
  for (bool which : {true, false}) {
    auto action2 = [&](Word context) {
      Imager::ConcatT(F.imager, context, p.t);
      Imager::SetToner(F.imager, context, 0);
      ImageSeparation(context, which, p.twoBit, p.oneBit);
    };
    tavro::LocalProc<void(Word)> pageAction2(action2);
    ImagerOmbrafax::DoPage(F.ombrafax, run.master, pageAction2.value(), 1.0f);
  }
}

// ---- progress --------------------------------------------------------------------------------

float Seconds(uint32_t pulses) { return BasicTime::PulsesToSecs(F.basicTime, pulses); }

// Writes 'Done', then ' in s seconds' when time was measured, then ' (ppm: n)' when pages were
// imaged. For example, 12 pages in 30 seconds give 12*60/30 = 24.0. pages is at most 999998, so
// pages*60 fits in int32.
void PerfLine(IO::Stream s, uint32_t pulses, int32_t pages) {
  const float seconds = Seconds(pulses);
  IO::WriteRope(F.io, s, F.fDone, 0, Rope::kMaxInt);
  if (seconds > 0.0f) {
    Write(s, F.fIn, IO::RealValue(seconds));
    if (pages > 0) Write(s, F.fPpm, IO::RealValue(float(pages * 60) / seconds));
  }
  IO::WriteRope(F.io, s, F.fEnd, 0, Rope::kMaxInt);
}

// ---- feedback --------------------------------------------------------------------------------

void NVFeedbackProc(Word self, Word ignored, Word severity, Word message) {
  (void)ignored;
  // The second word of self holds the DecomposerInput, whose err stream receives every message.
  auto input = reinterpret_cast<DecomposerInput*>(reinterpret_cast<Word*>(self)[1]);
  auto err = reinterpret_cast<IO::Stream>(input->err);
  // A null message prints nothing, but an abort severity still raises below.
  if (message != 0) {
    const Word type = KR_GetReferentType(reinterpret_cast<void*>(message));
    // Ropes and texts are printed between fbLead and a newline. Any other object is recorded and
    // shown by its address, set off in bold looks.
    if (type == F.ropeRecType) {
      IO::WriteRope(F.io, err, F.fbLead, 0, Rope::kMaxInt);
      IO::WriteRope(F.io, err, reinterpret_cast<ROPE>(message), 0, Rope::kMaxInt);
      IO::WriteRope(F.io, err, F.fbNewline, 0, Rope::kMaxInt);
    } else if (type == F.textRecType) {
      IO::WriteRope(F.io, err, F.fbLead, 0, Rope::kMaxInt);
      IO::WriteRefText(F.io, err, reinterpret_cast<TEXT>(message));
      IO::WriteRope(F.io, err, F.fbNewline, 0, Rope::kMaxInt);
    } else {
      // The object is pushed onto F.unrecognised under F.lock, newest first.
      tavro::WithMonitor(&F.lock, [&] {
        auto cell = static_cast<ListCell*>(KR_NewObject(sizeof(ListCell), F.cellType));
        *cell = {message, F.unrecognised};
        F.unrecognised = cell;
      });
      IO::Value looks = RopeV(F.lBold), address = IO::IntValue(int32_t(message)),
                lookOff = RopeV(F.lBoldOff);
      IO::WriteFormat(F.io, err, F.fbObject, &looks, &address, &lookOff);
    }
  }
  // The abort is raised only after the message has been written.
  if (severity == kFeedbackAbort) KR_RaiseError(KR_Aborted, nullptr);
}

// Returns 0 when the input has no attribute table, or one not of the RefTab type recorded by
// MakeFeedback. Otherwise it returns the fetched value narrowed to the decomposer attribute type.
Word NVGetAttrProc(DecomposerInput* input, Word key) {
  if (input->attributes == 0 ||
      KR_GetReferentType(reinterpret_cast<void*>(input->attributes)) != F.refTabType)
    return 0;
  RefTab::FetchResult r;
  RefTab::Fetch(F.refTab, &r, reinterpret_cast<RefTab::Ref>(input->attributes), key);
  return W(KR_Narrow(reinterpret_cast<void*>(r.val), F.attributeType));
}

// Stores only into a table of that same type; otherwise the pair is dropped.
void NVSetAttrProc(DecomposerInput* input, Word key, Word value) {
  if (input->attributes != 0 &&
      KR_GetReferentType(reinterpret_cast<void*>(input->attributes)) == F.refTabType)
    RefTab::Store(F.refTab, reinterpret_cast<RefTab::Ref>(input->attributes), key, value);
}

// ---- one file ----------------------------------------------------------------------------------

// Runs "Require Tavro p p" as a command of the run's handle; its result is not looked at.
void Require(Run& run, ROPE p) {
  // For example, p = OXRegister gives the line 'Require Tavro OXRegister OXRegister'.
  ROPE line = Cat(Cat(Cat(F.rRequire, p), F.rBlank), p);
  CommanderOps::DoCommand(F.commanderOps, line, run.cmd);
}

struct Geometry {
  // wordsWide is the number of 32-bit words per 1-bit line, and pixelsPerLine is 32*wordsWide.
  // words is wordsWide*scanLines, the size of the 1-bit map; the 2-bit map takes twice that.
  int32_t wordsWide, pixelsPerLine, scanLines;
  int64_t words;
};

// The page in single precision as the settings say; false for a page no buffer can hold
// (not positive, not finite, or beyond 1 GiB of buffers), sizes taken in 64 bits.
bool PageGeometry(const Run& run, Geometry* g) {
  // Without -portrait, the fast direction runs along the page height.
  const float fast = run.portrait ? run.width : run.height;
  const float slow = run.portrait ? run.height : run.width;
  const float fastSpots = float(run.spi) * fast, slowSpots = float(run.spi) * slow;
  // The test is written negated so that NaN sizes fail as well. The 1e9 limit keeps both ceilings
  // within INT range.
  if (!(fastSpots > 0.0f && slowSpots > 0.0f && fastSpots < 1e9f && slowSpots < 1e9f)) return false;
  const int64_t fastPixels = Real::Ceiling(F.real, fastSpots);
  // For example, 8.5 by 11 inches at 300 spi, not portrait: fast 3300 spots, wordsWide 104,
  // pixelsPerLine 3328, scanLines 2550, words 265,200.
  g->wordsWide = int32_t((fastPixels + 31) / 32);
  g->pixelsPerLine = 32 * g->wordsWide;
  g->scanLines = Real::Ceiling(F.real, slowSpots);
  g->words = int64_t(g->wordsWide) * g->scanLines;
  // The two maps need 2*words plus words. The 2^28 limit also keeps 2*words within the int32 that
  // AllocBuffer takes.
  return 3 * g->words <= kMaxBufferWords;
}

// Asks every registered decomposer for a guess and keeps the first one with the highest positive
// guess. Returns null when no decomposer is registered or every guess is 0 or below.
Decomposer ChooseDecomposer(DecomposerInput* input) {
  float best = 0.0f;
  Decomposer chosen = nullptr;
  for (LIST l = DecomposerRegistry::Decomposers(F.registry); l != nullptr; l = l->rest) {
    auto d = reinterpret_cast<Decomposer>(l->first);
    float guess = tavro::CallAs<float(Decomposer, DecomposerInput*)>(d->procs->guess, d, input);
    // A strict comparison, so a tie keeps the earlier decomposer and a guess of 0 is never chosen.
    if (guess > best) best = guess, chosen = d;
  }
  return chosen;
}

// The copies and pages of an opened file, with progress lines.
void PageLoop(Run& run, Page& p, Word context, DecomposerInstance inst, ROPE name) {
  IO::Stream out = run.cmd->out;
  Write(out, F.fFile, RopeV(name));
  Write(out, F.fSpi, IO::IntValue(run.spi));
  Write(out, F.fCopies, IO::IntValue(run.copies));
  // Each copy runs the decomposer again from page 1 with inst->copy set, and the page count
  // restarts.
  for (int32_t copy = 1; copy <= run.copies; copy++) {
    Write(out, F.fCopy, IO::IntValue(copy));
    inst->copy = Word(copy);
    int32_t pages = 0;
    // Pages run until the decomposer reports its last page, up to 999998 pages.
    for (int32_t page = 1; page <= 999998; page++) {
      const uint32_t pulses = BasicTime::ClockPulses(F.basicTime);
      // Abort is checked once per page, before the 2-bit map is cleared for that page.
      Process::CheckForAbort(F.process);
      ImagerSample::Clear(F.sample, p.twoBit);
      inst->page = Word(page);
      int32_t status = 0;
      // The decomposer draws on the context that DoSave passes in, which is recorded in
      // inst->context, and returns its status bits.
      auto image = [&](Word c) {
        inst->context = c;
        status = tavro::CallAs<int32_t(DecomposerInstance, int32_t, int32_t)>(inst->procs->imagePage,
                                                                              inst, page, copy);
      };
      tavro::LocalProc<void(Word)> action(image);
      Imager::DoSave(F.imager, context, action.value());
      // Only a page reported as imaged is counted, separated and bracketed as ' [n]'. Its own time
      // is added when -times is on.
      if (status & kDecomposerPageImaged) {
        Write(out, F.fPage, IO::IntValue(page));
        pages++;
        DoSeparations(p);
        IO::WriteChar(F.io, out, ']');
        if (run.times)
          Write(out, F.fTimes, IO::RealValue(Seconds(BasicTime::ClockPulses(F.basicTime) - pulses)));
      }
      if (status & kDecomposerLastPage) break;
    }
    IO::WriteChar(F.io, out, '\n');
    // A copy's time runs from run.startPulses, which is the end of opening or of the previous
    // copy, and restarts here.
    const uint32_t now = BasicTime::ClockPulses(F.basicTime);
    PerfLine(out, now - run.startPulses, pages);
    run.startPulses = now;
  }
  // finish is called once after all copies, and is reached only when no raise leaves the loop.
  tavro::CallAs<void(DecomposerInstance)>(inst->procs->finish, inst);
}

// The page loop under its catch: warnings are shown and resumed; an imaging, stream or
// master error is shown and ends the file (unless debug). True when the file ended well.
bool CaughtPageLoop(Run& run, Page& p, Word context, DecomposerInstance inst, ROPE name) {
  IO::Stream out = run.cmd->out;
  const SignalId warning = Imager::Warning(F.imager), error = Imager::Error(F.imager),
                 streamEnd = IO::StreamEnd(F.io), streamFailure = IO::StreamFailure(F.io),
                 fileError = ImagerSys::FileError(F.imagerSys);
  // The catch body and handler are capture-free lambdas, turned into plain functions with unary +.
  // State carries what they need through KR_Enable's data word.
  struct State {
    Run* run;
    Page* p;
    Word context;
    DecomposerInstance inst;
    ROPE name;
    SignalId warning, error, streamEnd, streamFailure, fileError;
  } st{&run, &p, context, inst, name, warning, error, streamEnd, streamFailure, fileError};
  auto body = [](Word data) -> Word {
    auto s = reinterpret_cast<State*>(data);
    PageLoop(*s->run, *s->p, s->context, s->inst, s->name);
    return 0;
  };
  auto handler = [](CatchAnswer* answer, Word data, SignalId signal, void*, void* args,
                    const ProcDescriptor*) -> Word {
    auto s = reinterpret_cast<State*>(data);
    // Rejected by default, so unwinding and any signal not listed below pass on unchanged.
    answer->code = kCatchReject;
    if (signal == KR_Unwind) return 0;
    IO::Stream o = s->run->cmd->out;
    auto a = static_cast<Word*>(args);
    if (signal == s->warning || signal == s->error) {
      IO::Value code = IO::AtomValue(ImagerError::AtomFromErrorCode(F.imagerError, a[0]));
      IO::Value why = RopeV(reinterpret_cast<ROPE>(a[1])), none = IO::NoValue();
      IO::WriteFormat(F.io, o, signal == s->warning ? F.fWarning : F.fError, &code, &why, &none);
      // Only a warning resumes, so imaging continues after its message.
      if (signal == s->warning) answer->code = kCatchResume;
    } else if (signal == s->streamEnd || signal == s->streamFailure) {
      IO::WriteRope(F.io, o, F.fIOError, 0, Rope::kMaxInt);
    } else if (signal == s->fileError) {
      IO::Value code = IO::AtomValue(reinterpret_cast<ATOM>(a[0]));
      IO::Value why = RopeV(reinterpret_cast<ROPE>(a[1])), none = IO::NoValue();
      IO::WriteFormat(F.io, o, F.fFileError, &code, &why, &none);
    } else {
      return 0;
    }
    // An error, stream failure or file error that has been shown exits the catch with 1. That
    // makes KR_Enable's result nonzero and the file count as failed. Under -debug the signal stays
    // rejected and propagates.
    if (answer->code == kCatchReject && !s->run->debug) answer->code = kCatchExit, answer->value = 1;
    return 0;
  };
  (void)out;
  // True only when PageLoop returned normally. The second lambda is the guard's Bye, which
  // discards the master when a raise passes through.
  return tavro::Guarded([&] { return KR_Enable(W(+body), W(+handler), W(&st)) == 0; },
                        [&] { Bye(run, MasterEnd::kDiscard); });
}

}  // namespace

// Bit k of table[i] is bit 2k+1 of i when high is set, and bit 2k otherwise, so one byte of four
// 2-bit pixels yields four bits. For example, 0x9C gives 0xA high and 0x6 low.
void MakeByteTable(bool high, uint8_t* table) {
  for (int i = 0; i < 256; i++) {
    uint8_t v = 0;
    for (int k = 0; k < 4; k++)
      if (i & (1 << (2 * k + (high ? 1 : 0)))) v |= uint8_t(1 << k);
    table[i] = v;
  }
}

void MakeFeedback() {
  // A single feedback record, shared by every input, names the three NV procedures.
  F.feedback = static_cast<DecomposerFeedback*>(KR_NewObject(sizeof(DecomposerFeedback), F.feedbackType));
  *F.feedback = {&tavro::ProcOf<NVFeedbackProc>, &tavro::ProcOf<NVGetAttrProc>,
                 &tavro::ProcOf<NVSetAttrProc>};
  // The type of the attribute tables this module makes, for NVGetAttrProc's test.
  F.refTabType = KR_GetReferentType(RefTab::Create(F.refTab, 17, nullptr, nullptr));
}

// Ends the run's master, keeping or discarding its file, and frees both page buffers.
void Bye(Run& run, MasterEnd end) {
  const Word master = run.master;
  // run.master is zeroed before closing, so a Close or Discard that raises leaves nothing for a
  // later Bye to close again. Both buffers are freed even when there is no master.
  run.master = 0;
  FreeBuffer(run.buffers[0]);
  FreeBuffer(run.buffers[1]);
  if (master == 0) return;
  if (end == MasterEnd::kKeep) ImagerOmbrafax::Close(F.ombrafax, master);
  else ImagerOmbrafax::Discard(F.ombrafax, master);
}

// Proofs one input file into the current master, if there is one, and ends that master: it is kept
// when every page ended well and discarded otherwise.
void ProofFile(Run& run, ROPE name) {
  Geometry g;
  // An unusable page size is reported with its height, width and spi. The file counts as failed
  // and the run moves on.
  if (!PageGeometry(run, &g)) {
    IO::Value h = IO::RealValue(run.height), w = IO::RealValue(run.width),
              spi = IO::IntValue(run.spi);
    IO::WriteFormat(F.io, run.cmd->out, F.mPageSize, &h, &w, &spi);
    Write(run.cmd->out, F.mPageSize2, RopeV(name));
    run.failedFiles++;
    Bye(run, MasterEnd::kDiscard);  // the master was this file's
    return;
  }
  // The 2-bit map takes 2*words and the 1-bit map takes words. PageGeometry bounded 3*words by
  // 2^28, so both casts fit.
  run.buffers[0] = AllocBuffer(int32_t(2 * g.words));
  run.buffers[1] = AllocBuffer(int32_t(g.words));
  Page p{&run, MakeSampleMap(run.buffers[0], g.scanLines, g.pixelsPerLine, 2),
         MakeSampleMap(run.buffers[1], g.scanLines, g.pixelsPerLine, 1), nullptr};
  // Portrait scans slow down and fast right; otherwise the scan is slow right and fast up.
  const Word scanMode = run.portrait ? Imager::kScanSlowDownFastRight : Imager::kScanSlowRightFastUp;
  Word context = HighlightContextFromSampleMap(p.twoBit, run.spi, run.highlight, run.table,
                                               run.iot, scanMode);
  // The transformation is read once here and concatenated at the start of every separation page
  // action.
  p.t = ImagerBackdoor::GetTransformation(F.imagerBackdoor, context, ImagerBackdoor::kDevice,
                                          ImagerBackdoor::kClient);
  Word stream = ImagerSys::OpenInputFile(F.imagerSys, name);
  auto closeStream = [&] { IO::CloseStream(F.io, reinterpret_cast<IO::Stream>(stream), false); };
  auto input = static_cast<DecomposerInput*>(KR_NewObject(sizeof(DecomposerInput), F.inputType));
  input->stream = stream;
  input->out = W(run.cmd->out);
  input->err = W(run.cmd->err);
  input->fileName = name;
  input->fileInfo = ImagerSys::FileInfoOf(F.imagerSys, stream);
  input->feedback = F.feedback;
  // Each file gets a fresh attribute table, of the RefTab type that NVGetAttrProc and
  // NVSetAttrProc accept.
  input->attributes = W(RefTab::Create(F.refTab, 17, nullptr, nullptr));

  // Names matching *.ox*, *.ombrafax* or *.cox* require OXRegister, and *.ps* requires PSRegister,
  // all before any decomposer is asked for a guess.
  if (Rope::Match(F.rope, F.pOx, name, false)) Require(run, F.rOXRegister);
  if (Rope::Match(F.rope, F.pOmbrafax, name, false)) Require(run, F.rOXRegister);
  if (Rope::Match(F.rope, F.pCox, name, false)) Require(run, F.rOXRegister);
  if (Rope::Match(F.rope, F.pPs, name, false)) Require(run, F.rPSRegister);

  Decomposer d = ChooseDecomposer(input);
  // With no decomposer, the master is discarded, the stream closed and CommandFailed raised; the
  // call does not return.
  if (d == nullptr) {
    Bye(run, MasterEnd::kDiscard);
    closeStream();
    CommandFailed(Cat(F.mGuess, name));
  }
  auto inst = tavro::CallAs<DecomposerInstance(Decomposer, DecomposerInput*)>(d->procs->open, d, input);
  if (inst == nullptr) {
    Bye(run, MasterEnd::kDiscard);
    closeStream();
    CommandFailed(F.mOpen);
  }
  inst->w4 = 1;
  inst->copy = 1;
  inst->w6 = Word(-1);
  // start is called once before the page loop; finish is called at the end of PageLoop.
  tavro::CallAs<void(DecomposerInstance)>(inst->procs->start, inst);

  // The elapsed line covers buffers, context and opening, measured from the last reset of
  // run.startPulses.
  const uint32_t now = BasicTime::ClockPulses(F.basicTime);
  Write(run.cmd->out, F.fElapsed, IO::RealValue(Seconds(now - run.startPulses)));
  Write(run.cmd->out, F.fName, RopeV(name));
  run.startPulses = now;

  // whole is false when a caught error ended the file.
  const bool whole = CaughtPageLoop(run, p, context, inst, name);
  closeStream();
  if (!whole) run.failedFiles++;
  // A master that fails as it closes ends the command, as a file that cannot be read does.
  Bye(run, whole ? MasterEnd::kKeep : MasterEnd::kDiscard);
}

}  // namespace highlightproof

// Records the imaging interfaces pass, shared by the stand-in that exports them and the
// modules that import them. Records are laid out in words; a REAL field holds its 32-bit
// pattern in its word (tavro::W(float), tavro::As<float>(w)).
//
// Coordinates (docs/imager-standin.md): a context's client space is in points (1/72 inch)
// from the page's lower-left corner, x to the right, y up. Its device space is (s, f):
// s counts scan lines, f pixels along a line; pixel (i, j) covers [i, i+1) x [j, j+1).
// A scan mode says how the two meet: 6 is slow to the right and fast up (x = s, y = f in
// device units), 13 slow down and fast right (x = f, y = lines - s).
#pragma once

#include "base/interfaces/Atom.h"
#include "base/interfaces/Rope.h"
#include "runtime/iface.h"

namespace Imager {

inline constexpr Word kScanSlowRightFastUp = 6;
inline constexpr Word kScanSlowDownFastRight = 13;

// A rectangle of REALs: corner (x, y), width and height.
struct Rectangle {
  Word x, y, w, h;
};

// The argument record of Imager.Error and Imager.Warning: an ErrorCode and a ROPE.
struct ErrorArgs {
  Word code;
  ROPE explanation;
};

// Error codes; ImagerError.AtomFromErrorCode names them.
enum ErrorCode : Word {
  kBounds = 1,                 // a size, coordinate or count out of range
  kUnimplemented = 2,          // a scan mode, map or toner the stand-in does not do
  kWrongType = 3,              // an object of another kind where one was expected
  kNoSampleMap = 4,            // a highlight context used before its sample map is set
  kInvalidTransformation = 5,  // a map that is not finite or cannot be inverted
  kBadTable = 6,               // a mapping-table record that is not one
  kMalformedData = 7,          // packed samples that do not unpack to their box
};

}  // namespace Imager

// A box of samples: {minimum slow, minimum fast, maximum slow, maximum fast}; INTs.
struct ImagerBox {
  Word sMin, fMin, sMax, fMax;
};

// A transformation: x' = a*x + b*y + c, y' = d*x + e*y + f, six REALs.
struct ImagerTransformationRep {
  Word a, b, c, d, e, f;
};
using ImagerTransformation = ImagerTransformationRep*;

// A sample map over storage its client owns: lines on whole bytes, samples packed most
// significant first. The fields a client reads: the box (words 0 to 3), bits per line
// (word 7) and the address of the first line (word 8).
struct ImagerSampleMapRep {
  ImagerBox box;
  Word bitsPerSample;
  Word ref;    // what keeps the storage alive (the client's buffer handle)
  Word words;  // 32-bit words of storage from base on
  Word bitsPerLine;
  Word base;
  Word bitOffset;  // always 0 in the stand-in
  Word immutable;
};
using ImagerSampleMap = ImagerSampleMapRep*;

// A bit address: a word address and a bit within it.
struct ImagerBitAddress {
  Word word;
  Word bit;
};

// The mapping-table record a highlight context takes: the ATOM of the table file's name
// and the address of the 524,288-byte table, twice.
struct ImagerTableRecord {
  ATOM name;
  Word table;
  Word table2;
};

// The decomposer registry's records (DecomposerRegistry.h).
struct DecomposerInput;
struct DecomposerRep;
struct DecomposerInstanceRep;

// guess (decomposer, input) -> REAL; open (decomposer, input) -> instance or NIL.
struct DecomposerProcs {
  const ProcDescriptor* guess;
  const ProcDescriptor* open;
};
struct DecomposerRep {
  ROPE name;
  Word clientData;
  const DecomposerProcs* procs;
};
using Decomposer = DecomposerRep*;

// start (instance); imagePage (instance, page, copy) -> status INT; finish (instance).
struct DecomposerInstanceProcs {
  const ProcDescriptor* start;
  const ProcDescriptor* imagePage;
  const ProcDescriptor* finish;
};
// Status bits of imagePage.
inline constexpr Word kDecomposerLastPage = 0x01;
inline constexpr Word kDecomposerPageImaged = 0x10;

// Words 4, 5 and 6 are set to 1, 1 and -1 by the client after opening; then word 5 holds
// the copy number and word 7 the page number; word 2 the context to image into.
struct DecomposerInstanceRep {
  Decomposer decomposer;
  DecomposerInput* input;
  Word context;
  Word data;  // the decomposer's own
  Word w4, copy, w6, page;
  const DecomposerInstanceProcs* procs;
};
using DecomposerInstance = DecomposerInstanceRep*;

// feedback (self, ignored, severity, message): self is a record whose word 1 is the input
// record (an instance); getAttr (input, key) -> value; setAttr (input, key, value).
struct DecomposerFeedback {
  const ProcDescriptor* feedback;
  const ProcDescriptor* getAttr;
  const ProcDescriptor* setAttr;
};
// The input record a client opens a decomposer with.
struct DecomposerInput {
  Word stream, out, err;
  ROPE fileName;
  Word w4;
  Word fileInfo;  // ImagerSys.FileInfo of the stream
  Word w6, w7;
  DecomposerFeedback* feedback;
  Word attributes;  // a RefTab.Ref, or NIL
};
inline constexpr Word kFeedbackAbort = 3;  // severity that aborts the client

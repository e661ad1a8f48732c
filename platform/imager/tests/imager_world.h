// A world for the imaging stand-in's tests: the core, then the package files named, loaded
// from the build's library folder as the world's loader does (install, commit, run), and
// the records of the interfaces the tests call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
#include "platform/imager/tests/load_package.h"
#include "runtime/interfaces/UXStrings.h"
#include "runtime/tests/units_test_util.h"

namespace imagertest {

// One interface record for each interface the tests call, filled once by World().
struct Records {
  InterfaceRecord *imager, *backdoor, *color, *error, *highlight, *highlightBackdoor,
      *ombrafax, *pixel, *pixelArray, *sample, *sys, *quarn, *registry, *ux, *rope, *atom;
};

// The world with the outside services, the imager and both decomposers (loaded once per
// process, as the host loads them) and the records.
inline const Records& World() {
  // A static local initialised by a lambda runs this block once, on the first call, and every
  // later call returns the same records.
  static Records r = [&] {
    KR_install_TavroCore(0);
    // The outside services load first and the two decomposer registrations last, in the order
    // given.
    for (const char* p : {"OutsidePackage", "ImagerPackage", "PSRegister", "OXRegister"})
      unittest::LoadUnitFile(p);
    Records x;
    x.imager = tavro::Import(Imager::kInterface);
    x.backdoor = tavro::Import(ImagerBackdoor::kInterface);
    x.color = tavro::Import(ImagerColor::kInterface);
    x.error = tavro::Import(ImagerError::kInterface);
    x.highlight = tavro::Import(ImagerHighlightContext::kInterface);
    x.highlightBackdoor = tavro::Import(ImagerHighlightContextBackdoor::kInterface);
    x.ombrafax = tavro::Import(ImagerOmbrafax::kInterface);
    x.pixel = tavro::Import(ImagerPixel::kInterface);
    x.pixelArray = tavro::Import(ImagerPixelArray::kInterface);
    x.sample = tavro::Import(ImagerSample::kInterface);
    x.sys = tavro::Import(ImagerSys::kInterface);
    x.quarn = tavro::Import(QuarnCompress::kInterface);
    x.registry = tavro::Import(DecomposerRegistry::kInterface);
    x.ux = tavro::Import(UXStrings::kInterface);
    x.rope = tavro::Import(Rope::kInterface);
    x.atom = tavro::Import(Atom::kInterface);
    // Every record is imported before the installation is committed.
    KR_CommitInstallation();
    return x;
  }();
  return r;
}

// The length is passed explicitly, so the rope holds exactly the bytes of s.
inline ROPE Text(const std::string& s) {
  return UXStrings::ToRope(World().ux, s.c_str(), int32_t(s.size()));
}
inline std::string String(ROPE r) {
  const char* c = UXStrings::Create(World().ux, r);
  // When Create gives null, the result is an empty string.
  return c == nullptr ? "" : c;
}
// A null atom reads as "NIL".
inline std::string AtomName(ATOM a) { return a == nullptr ? "NIL" : String(a->pName); }

// A buffer of 32-bit words and a sample map over it.
struct Buffer {
  // Each line is padded to whole 32-bit words, and map describes this storage.
  std::vector<uint32_t> words;
  ImagerSampleMap map = nullptr;
  int64_t lines, pixels;
  int bits;
  Buffer(int64_t lines, int64_t pixels, int bits) : lines(lines), pixels(pixels), bits(bits) {
    // For example, 40 one-bit pixels need (40 + 31) / 32 = 2 words, and 8 two-bit pixels need 1
    // word.
    int64_t wordsPerLine = (pixels * bits + 31) / 32;
    words.assign(size_t(wordsPerLine * lines), 0);
    ImagerBox box{0, 0, Word(lines), Word(pixels)};
    ImagerBitAddress base{tavro::W(words.data()), 0};
    // The bits per line are given as wordsPerLine * 32, so the map's line stride matches the
    // padding used by Line and Set.
    map = ImagerSample::ObtainUnsafeDescriptor(World().sample, &box, Word(bits),
                                               Word(wordsPerLine * 32), &base, 0,
                                               Word(words.size()), false);
  }
  const uint8_t* Line(int64_t s) const {
    // Line s starts s * wordsPerLine * 4 bytes into the words.
    return reinterpret_cast<const uint8_t*>(words.data()) + s * ((pixels * bits + 31) / 32) * 4;
  }
  unsigned Get(int64_t s, int64_t f) const {
    int64_t bit = f * bits;
    // Samples fill each byte from its high bits: with 2 bits, pixel 5 is bit 10, so byte 1, shift
    // 8 - 2 - 2 = 4, mask 3.
    return (Line(s)[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
  }
  void Set(int64_t s, int64_t f) {
    auto p = reinterpret_cast<uint8_t*>(words.data()) + s * ((pixels * bits + 31) / 32) * 4;
    // Set only ORs every bit of the sample to 1: with 1 bit that sets it, and with 2 bits it
    // writes code 3; nothing is ever cleared.
    p[(f * bits) >> 3] |= uint8_t(((1u << bits) - 1) << (8 - bits - ((f * bits) & 7)));
  }
};

inline Word Colour(float r, float g, float b) {
  return ImagerColor::ColorFromRGB(World().color, r, g, b);
}

inline Imager::Rectangle Rect(float x, float y, float w, float h) {
  return {tavro::W(x), tavro::W(y), tavro::W(w), tavro::W(h)};
}

// A highlight context over a fresh 2-bit buffer.
struct Highlight {
  Buffer page;
  Word context;
  Highlight(int64_t lines, int64_t pixels, Word scanMode, float spi, Word highlightColour)
      : page(lines, pixels, 2) {
    ImagerHighlightContext::Size size{Word(lines), Word(pixels)};
    ImagerHighlightContext::Resolution res{tavro::W(spi), tavro::W(spi)};
    context = ImagerHighlightContext::Create(World().highlight, &size, scanMode, &res, false,
                                             nullptr, highlightColour);
    // Marks need this map; a context without one raises kNoSampleMap.
    ImagerHighlightContext::SetSampleMap(World().highlight, context, page.map);
  }
};

// Runs body and gives the Imager.Error it raised: its code and explanation (code 0: none).
struct ImagerFailure {
  // Stays 0 when body raises nothing.
  Word code = 0;
  std::string explanation;
};
template <typename F>
ImagerFailure ImagerErrorOf(F&& body) {
  // Imager.Error carries two arguments: the code, and a rope giving the explanation.
  unittest::Caught c = unittest::Catching(Imager::Error(World().imager), body, 2);
  if (!c.raised) return {};
  return {c.args[0], String(reinterpret_cast<ROPE>(c.args[1]))};
}
// The same for ImagerSys.FileError: the code's name and the explanation.
struct FileFailure {
  // A separate flag is needed because the code here is a name, not a number that could be 0.
  bool raised = false;
  std::string code, explanation;
};
template <typename F>
FileFailure FileErrorOf(F&& body) {
  unittest::Caught c = unittest::Catching(ImagerSys::FileError(World().sys), body, 2);
  if (!c.raised) return {};
  // The first argument is an atom and is reported by its name.
  return {true, AtomName(reinterpret_cast<ATOM>(c.args[0])),
          String(reinterpret_cast<ROPE>(c.args[1]))};
}

}  // namespace imagertest

// Golden tables from the reference model (gen/gen_tables.py): every single-precision entry
// point and procedure of Real, RealSupport and RealFns over a grid of arguments, bit for
// bit, with the error each case raises; and Jn beyond its power series against exact
// values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "floatingpoint/real32.h"
#include "floatingpoint/tests/real_test_util.h"

using namespace realtest;

namespace {

// name is the key looked up in Linker1s, Linker2s or Procedures. outcome is a realtest Outcome. A
// result word of 0x7FC00000 matches any NaN.
struct Row {
  const char* name;
  uint32_t args[3];
  int outcome;
  uint32_t result[3];
};

const Row kRows[] = {
#include "floatingpoint/tests/real_golden.inc"
};

// a is the order n as a word and b the bits of x. exactJ0 and exactJ1 are the reference J0 and J1
// at x, used to bound the error the forward recurrence inherits.
struct AccuracyRow {
  const char* name;
  uint32_t a, b;
  double exact, exactJ0, exactJ1;
};

const AccuracyRow kAccuracy[] = {
#include "floatingpoint/tests/real_accuracy.inc"
};

// How a row's procedure is called: an interface slot with its argument words (and a
// result record of `resultWords` words when more than one), or a linker-level entry point.
enum Iface { kReal, kSupport, kFns };
struct Procedure {
  Iface iface;
  // Index of the procedure's slot in its interface record.
  Word slot;
  int argWords;
  int resultWords;  // 1: the returned word; 2 or 3: a record whose address goes first
};
using Linker1 = Word (*)(Word);
using Linker2 = Word (*)(Word, Word);

// Builds a Procedure from a slot descriptor's index and parameterCount, so argument counts come
// from the interface declarations.
template <typename S>
Procedure P(Iface i, const S& slot, int resultWords = 1) {
  return {i, slot.index, int(slot.parameterCount), resultWords};
}

const std::map<std::string, Procedure>& Procedures() {
  // The map is built once, on first use; C++ makes that initialisation of a function-local static
  // thread-safe.
  static const std::map<std::string, Procedure> m = [] {
    std::map<std::string, Procedure> p;
    p["Real.FScale"] = P(kReal, Real::FScale);
    p["Real.Fix"] = P(kReal, Real::Fix);
    p["Real.Round"] = P(kReal, Real::Round);
    p["Real.Ceiling"] = P(kReal, Real::Ceiling);
    p["Real.Floor"] = P(kReal, Real::Floor);
    p["Real.PairToReal"] = P(kReal, Real::PairToReal);
    // RealToPair fills a three-word record whose address goes first.
    p["Real.RealToPair"] = P(kReal, Real::RealToPair, 3);
    using namespace RealSupport;
    const std::pair<const char*, Procedure> support[] = {
        {"Classify", P(kSupport, Classify)}, {"Example", P(kSupport, Example)},
        {"IntToReal", P(kSupport, IntToReal)}, {"CardToReal", P(kSupport, CardToReal)},
        {"Fix", P(kSupport, RealSupport::Fix)}, {"Round", P(kSupport, RealSupport::Round)},
        {"FScale", P(kSupport, RealSupport::FScale)}, {"Neg", P(kSupport, Neg)},
        {"Abs", P(kSupport, Abs)}, {"Add", P(kSupport, Add)}, {"Sub", P(kSupport, Sub)},
        {"Mul", P(kSupport, Mul)}, {"Div", P(kSupport, Div)}, {"Gt", P(kSupport, Gt)},
        {"Ge", P(kSupport, Ge)}, {"Lt", P(kSupport, Lt)}, {"Le", P(kSupport, Le)},
        {"Eq", P(kSupport, Eq)}, {"Ne", P(kSupport, Ne)}, {"Min", P(kSupport, Min)},
        {"Max", P(kSupport, Max)}, {"Ceiling", P(kSupport, RealSupport::Ceiling)},
        {"Floor", P(kSupport, RealSupport::Floor)}};
    // Keys take the form "RealSupport.Name", matching the names in the rows.
    for (const auto& [n, proc] : support) p[std::string("RealSupport.") + n] = proc;
    using namespace RealFns;
    const std::pair<const char*, Procedure> fns[] = {
        {"Exp", P(kFns, Exp)}, {"Ln", P(kFns, Ln)}, {"Log", P(kFns, Log)},
        {"Power", P(kFns, Power)}, {"Root", P(kFns, Root)}, {"SqRt", P(kFns, SqRt)},
        {"Sin", P(kFns, Sin)}, {"SinDeg", P(kFns, SinDeg)}, {"Cos", P(kFns, Cos)},
        {"CosDeg", P(kFns, CosDeg)}, {"Tan", P(kFns, Tan)}, {"TanDeg", P(kFns, TanDeg)},
        {"ArcTan", P(kFns, ArcTan)}, {"ArcTanDeg", P(kFns, ArcTanDeg)},
        {"CoTan", P(kFns, CoTan)}, {"CoTanDeg", P(kFns, CoTanDeg)},
        {"ArcSin", P(kFns, ArcSin)}, {"ArcSinDeg", P(kFns, ArcSinDeg)},
        {"ArcCos", P(kFns, ArcCos)}, {"ArcCosDeg", P(kFns, ArcCosDeg)},
        {"SinH", P(kFns, SinH)}, {"CosH", P(kFns, CosH)}, {"TanH", P(kFns, TanH)},
        {"CotH", P(kFns, CotH)}, {"InvSinH", P(kFns, InvSinH)},
        {"InvCosH", P(kFns, InvCosH)}, {"InvTanH", P(kFns, InvTanH)},
        {"InvCotH", P(kFns, InvCotH)}, {"LnGamma", P(kFns, LnGamma)},
        {"Gamma", P(kFns, Gamma)}, {"J0", P(kFns, J0)}, {"J1", P(kFns, J1)},
        {"Jn", P(kFns, Jn)}, {"RationalFromReal", P(kFns, RationalFromReal, 2)},
        {"AlmostZero", P(kFns, AlmostZero)}, {"AlmostEqual", P(kFns, AlmostEqual)}};
    for (const auto& [n, proc] : fns) p[std::string("RealFns.") + n] = proc;
    return p;
  }();
  return m;
}

// Linker-level entry points with one argument word, called directly rather than through an
// interface record.
const std::map<std::string, Linker1>& Linker1s() {
  static const std::map<std::string, Linker1> m = {
      {"KR_REAL32_Fix", KR_REAL32_Fix}, {"KR_REAL32_Round", KR_REAL32_Round},
      {"KR_REAL32_Ceiling", KR_REAL32_Ceiling}, {"KR_REAL32_Floor", KR_REAL32_Floor},
      {"KR_FloatInt", KR_FloatInt}, {"KR_FloatCard", KR_FloatCard},
      {"KR_RealNeg", KR_RealNeg}, {"KR_RealAbs", KR_RealAbs}};
  return m;
}
// Two-argument linker entry points; rows give them args[0] and args[1].
const std::map<std::string, Linker2>& Linker2s() {
  static const std::map<std::string, Linker2> m = {
      {"KR_RealCompare", KR_RealCompare}, {"KR_RealMin", KR_RealMin},
      {"KR_RealMax", KR_RealMax},         {"KR_RealGt", KR_RealGt},
      {"KR_RealGe", KR_RealGe},           {"KR_RealEq", KR_RealEq},
      {"KR_RealAdd", KR_RealAdd},         {"KR_RealSub", KR_RealSub},
      {"KR_RealMul", KR_RealMul},         {"KR_RealDiv", KR_RealDiv},
      {"KR_SignedPwr", KR_SignedPwr},     {"KR_UnsignedPwr", KR_UnsignedPwr},
      {"KR_REAL32_from_double", KR_REAL32_from_double}};
  return m;
}

// Upper bits of argument words are not the callee's business: fill them with noise.
Word Arg(uint32_t w) { return (Word(0x5A5A5A5Au) << 32) | w; }

// Looks the name up in Linker1s, then Linker2s, then Procedures, and runs the call under Calling
// so any error raised is reported in the returned Raised. An unknown name adds a failure and
// returns a default Raised, whose outcome is kValue.
Raised CallRow(const World& w, const Row& row, Word out[3]) {
  // Words the callee does not write stay 0, which the rows expect, since EveryRowMatchesTheModel
  // compares all three.
  out[0] = out[1] = out[2] = 0;
  const std::string name = row.name;
  if (auto it = Linker1s().find(name); it != Linker1s().end())
    return Calling(w, [&] { out[0] = it->second(Arg(row.args[0])); });
  if (auto it = Linker2s().find(name); it != Linker2s().end())
    return Calling(w, [&] { out[0] = it->second(Arg(row.args[0]), Arg(row.args[1])); });
  const Word noise = name == "RealSupport.Example" ? 0 : 1;  // a BOOLEAN is the word 0 or 1
  auto it = Procedures().find(name);
  if (it == Procedures().end()) {
    ADD_FAILURE() << "no procedure " << name;
    return {};
  }
  const Procedure& p = it->second;
  // The record is picked by the Iface recorded for the name.
  InterfaceRecord* r = p.iface == kReal ? w.real : p.iface == kSupport ? w.realSupport : w.realFns;
  return Calling(w, [&] {
    // Every argument but Example's second gets noise in its upper 32 bits.
    const Word a0 = Arg(row.args[0]), a1 = noise ? Arg(row.args[1]) : row.args[1],
               a2 = Arg(row.args[2]);
    if (p.resultWords > 1) {
      // Record results: out is passed first as the record's address, followed by a0 and a1; a2 is
      // not passed. Example: RealToPair receives (record, value, precision).
      tavro::CallSlot(r, p.slot, out, a0, a1);
    } else if (p.argWords == 1) {
      out[0] = tavro::CallSlot(r, p.slot, a0);
    } else if (p.argWords == 2) {
      out[0] = tavro::CallSlot(r, p.slot, a0, a1);
    } else {
      out[0] = tavro::CallSlot(r, p.slot, a0, a1, a2);
    }
  });
}

TEST(Golden, EveryRowMatchesTheModel) {
  const World& w = Units();
  int failures = 0;
  for (const Row& row : kRows) {
    Word out[3];
    const Raised got = CallRow(w, row, out);
    // The outcome must match first; result words are compared only for rows that expect a value.
    bool ok = got.outcome == row.outcome;
    if (ok && row.outcome == kValue) {
      for (int i = 0; i < 3; i++) {
        const uint32_t want = row.result[i], have = uint32_t(out[i]);
        // Only the low 32 bits of each word count. A want of 0x7FC00000 accepts any NaN pattern.
        ok = ok && (want == 0x7FC00000u ? IsNan(have) : want == have);
      }
    }
    // Only the first 40 mismatches are reported in full, but every one is counted.
    if (!ok && ++failures <= 40) {
      ADD_FAILURE() << row.name << std::hex << " (0x" << row.args[0] << ", 0x" << row.args[1]
                    << ", 0x" << row.args[2] << "): want " << OutcomeName(row.outcome) << " 0x"
                    << row.result[0] << " 0x" << row.result[1] << " 0x" << row.result[2]
                    << ", got " << OutcomeName(got.outcome) << " 0x" << uint32_t(out[0])
                    << " 0x" << uint32_t(out[1]) << " 0x" << uint32_t(out[2]);
    }
  }
  // Reports the failure count against the table size.
  EXPECT_EQ(failures, 0) << "of " << sizeof kRows / sizeof kRows[0] << " rows";
}

// Beyond the range where its power series holds, Jn is right: where x <= n (backward
// recurrence) to an ulp or two of its value; where x > n (forward recurrence from J0 and
// J1) to about the error those two carry at x (measured: at most 1.7 times the larger).
TEST(Golden, JnBeyondTheSeriesIsAccurate) {
  const World& w = Units();
  for (const AccuracyRow& row : kAccuracy) {
    // The order is stored as a word and read here as signed.
    const int32_t n = int32_t(row.a);
    const float x = F(row.b);
    const float got = RealFns::Jn(w.realFns, n, x);
    const double err = std::fabs(double(got) - row.exact);
    // One ulp at the exact value in binary32. Example: for an exact value of 0.3, ilogb gives -2,
    // so the ulp is 2^-25.
    const double ulp = std::ldexp(1.0, std::ilogb(float(row.exact)) - 23);
    double seeds = 0;
    // The seed error is counted only where the forward recurrence runs. Elsewhere the bound is
    // just two ulps.
    if (std::fabs(x) > std::abs(n)) {
      seeds = std::max(std::fabs(double(RealFns::J0(w.realFns, x)) - row.exactJ0),
                       std::fabs(double(RealFns::J1(w.realFns, x)) - row.exactJ1));
    }
    // A factor of 4 on the seed error leaves room above the measured 1.7.
    EXPECT_LE(err, 2 * ulp + 4 * seeds) << "Jn(" << n << ", " << x << ") = " << got
                                        << ", exact " << row.exact;
  }
}

}  // namespace

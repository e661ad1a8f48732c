// IO: streams over ropes, files, pipes and the terminal; formatted output of tagged values;
// readers of lines, tokens, quoted literals and values. A stream is a REF (IO::Stream) used
// by one process at a time.
//
// Kinds of stream: a rope input stream reads a ROPE and can be repositioned; a rope output
// stream collects what is written into a ROPE; a file stream reads or writes a file or a
// pipe; the standard input and output streams are the world's descriptors 0 and 1. A
// stream on a terminal is interactive: its line reads raise DelTyped for the DEL character,
// DiscardInput drops what was typed ahead, and its output shows the looks b (bold) and i
// (italic). Every other stream ignores looks. Reads raise ABORTED when the reading process
// is aborted: one that waits for input looks for an abort a tenth of a second at a time, and
// one that keeps reading at every refill of its buffer.
#pragma once

#include <cstdint>

#include "base/interfaces/List.h"
#include "base/interfaces/Rope.h"

namespace IO {

inline constexpr tavro::Interface kInterface{"IO", 103};

struct StreamRep;
using Stream = StreamRep*;

// ---- tagged values of formatted output ---------------------------------------------------
//
// A value is two words {tag, value}, passed by address. INT and CARD values use the low 32
// bits of the word, a REAL its 32-bit pattern, a time the word BasicTime.CurrentTime gives.
enum Tag : Word {
  kNone = 0,  // no value: a directive that meets it writes nothing
  kAtom = 1,
  kInt = 4,
  kCard = 5,
  kReal = 8,
  kRef = 10,  // any REF: written by its referent type (NIL, ROPE, TEXT, ATOM, LIST, REF INT)
  kRope = 11,
  kTime = 13,
};
struct Value {
  Word tag;
  Word value;
};
constexpr Value NoValue() { return {kNone, 0}; }
inline Value AtomValue(const void* a) { return {kAtom, tavro::W(a)}; }
inline Value IntValue(int32_t i) { return {kInt, Word(uint32_t(i))}; }
inline Value CardValue(uint32_t c) { return {kCard, Word(c)}; }
inline Value RealValue(float r) { return {kReal, tavro::W(r)}; }
inline Value RefValue(Word ref) { return {kRef, ref}; }
inline Value RopeValue(ROPE r) { return {kRope, tavro::W(r)}; }
inline Value TimeValue(Word t) { return {kTime, t}; }

// Directives of a format: "%" [ "-" ] [ "0" ] [ width ] [ "." precision ] letter.
//   g  the value in its default form (the form WriteValue writes)
//   f  a number in fixed point, precision 6 unless given ("%6.2f")
//   x  X  an INT, CARD or REF in hexadecimal (lower or upper case digits)
//   q  the value's text with the escapes of a quoted literal, without the quotes
//   r  INT seconds as an elapsed time "hh:mm:ss"
//   l  L  a ROPE of looks: a lower-case letter starts a look, an upper-case one ends it
//   %  a percent sign (takes no value)
// "-" left-justifies in the width, "0" fills a number's width with zeros after its sign.
// A directive with no value left, or with a NIL address, writes nothing; an unknown letter
// is written as it stands. Default forms: ATOM and ROPE their text, INT and CARD decimal,
// REAL the shortest decimal that reads back to the same value, a time as in
// "September 3, 1993 2:29:05 pm PDT" (local time), NIL "NIL", a LIST "(a b c)" (8 lists
// deep and 100 elements long at most), a DottedPair "(key . val)", a REF INT its number,
// any other REF "^" and its address in hexadecimal.

// ---- signals ------------------------------------------------------------------------------

// SIGNAL [stream]: a read found the end of the input. Resumed, the read returns what it has
// (a character read returns the NUL character).
inline constexpr tavro::ErrorSlot StreamEnd{0};
struct StreamEndArgs {
  Stream stream;
};
// ERROR [code, stream, detail, 0]: the stream cannot do what was asked.
inline constexpr tavro::ErrorSlot StreamFailure{1};
enum FailureCode : Word {
  kNotImplemented = 0,  // the operation does not apply to this kind of stream
  kClosed = 1,          // the stream was closed
  kSyntax = 2,          // ReadQuoted or ReadValue met malformed text; detail: the position
  kBadIndex = 3,        // SetPosition out of range; detail: the position asked for
  kSystemError = 4,     // the host refused a read or write; detail: errno
  kNotAStream = 5,      // the argument is NIL or not a stream
  kTooLong = 6,         // a line (or a token, literal or name from a file) passed kMaxLine
};
// The longest line ReadLine reads from any stream, and the longest token, quoted literal or
// name the readers gather from a file stream (16 MiB). Each is held whole in memory, so one
// from a source that never ends (a line of /dev/zero) is refused when it passes this, as
// StreamFailure kTooLong, instead of filling the world's memory. (One from a rope stream is
// never longer than its rope.)
inline constexpr int32_t kMaxLine = 1 << 24;
struct StreamFailureArgs {
  Word code;  // FailureCode
  Stream stream;
  Word detail;
  Word unused;
};
// SIGNAL, no arguments: a line read on a terminal met the DEL character. Resumed, the read
// goes on without it.
inline constexpr tavro::ErrorSlot DelTyped{4};

// ---- characters and blocks ----------------------------------------------------------------

inline constexpr tavro::ProcSlot<CHAR(Stream s)> ReadChar{7};
// Reads into block.base[startIndex .. startIndex + count); fewer bytes only at the end.
inline constexpr tavro::ProcSlot<int32_t(Stream s, const Rope::ByteBlock* block)> ReadBlock{
    .index = 10, .argumentBytes = 16, .parameterCount = 2};
inline constexpr tavro::ProcSlot<bool(Stream s)> AtEnd{11};
// The next read gives c first.
inline constexpr tavro::ProcSlot<void(Stream s, CHAR c)> Unread{14};
// The next character, left unread; StreamEnd at the end.
inline constexpr tavro::ProcSlot<CHAR(Stream s)> LookAhead{15};
inline constexpr tavro::ProcSlot<void(Stream s, CHAR c)> WriteChar{17};
// Writes t's characters [start, start + len), cut to t's length.
inline constexpr tavro::ProcSlot<void(Stream s, TEXT t, int32_t start, int32_t len)> WriteText{19};

// ---- stream control -----------------------------------------------------------------------

inline constexpr tavro::ProcSlot<void(Stream s)> FlushOutput{21};
// Drops input typed ahead on a terminal; does nothing on other streams.
inline constexpr tavro::ProcSlot<void(Stream s)> DiscardInput{23};
// Writes what is left and closes; with abort TRUE a failure to write it is not reported
// (for closing while a raise unwinds). The standard streams are flushed and stay open.
inline constexpr tavro::ProcSlot<void(Stream s, bool abort)> CloseStream{24};
// Characters read from (or written to) the stream so far.
inline constexpr tavro::ProcSlot<int32_t(Stream s)> Position{25};
// Repositions a rope input stream (or a file stream on a regular file) to index i.
inline constexpr tavro::ProcSlot<void(Stream s, int32_t i)> SetPosition{26};

// ---- rope streams and the standard streams ------------------------------------------------

// A stream reading r; a rope input stream given as old is reused.
inline constexpr tavro::ProcSlot<Stream(ROPE r, Stream old)> RopeInput{29};
// A stream collecting what is written; a rope output stream given as old is reused.
inline constexpr tavro::ProcSlot<Stream(Stream old)> RopeOutput{30};
// Everything written to a rope output stream so far; close TRUE closes it.
inline constexpr tavro::ProcSlot<ROPE(Stream s, bool close)> OutputRope{31};
inline constexpr tavro::VarSlot<Stream> StandardOutput{35};
inline constexpr tavro::VarSlot<Stream> StandardInput{36};

// ---- formatted output ---------------------------------------------------------------------

inline constexpr tavro::ProcSlot<void(Stream s, const Value* v)> WriteValue{
    .index = 51, .argumentBytes = 12, .parameterCount = 2};
inline constexpr tavro::ProcSlot<void(Stream s, ROPE format, const Value* v1, const Value* v2,
                                      const Value* v3)>
    WriteFormat{.index = 56, .argumentBytes = 32, .parameterCount = 5};
inline constexpr tavro::ProcSlot<void(Stream s, ROPE format, const Value* v)> WriteFormat1{
    .index = 57, .argumentBytes = 16, .parameterCount = 3};
inline constexpr tavro::ProcSlot<ROPE(ROPE format, const Value* v)> FormatRope1{
    .index = 59, .argumentBytes = 12, .parameterCount = 2};

// ---- readers ------------------------------------------------------------------------------
//
// Quoted literals: a double quote, the characters, a double quote. Inside, a doubled double
// quote stands for one, and a backslash escapes the next character: \n line feed, \r
// carriage return, \t tab, \b backspace, \f form feed, \l line feed, three octal digits
// \ddd the character with that code, and any other character stands for itself (\" \\ \').

// The value of the quoted literal at the position (blanks before it are skipped).
// StreamEnd when the input ends first or inside it; StreamFailure kSyntax when no literal starts
// there or an octal escape is malformed.
inline constexpr tavro::ProcSlot<ROPE(Stream s)> ReadQuoted{74};
// One value, after white space: a quoted literal gives a ROPE; a run of other characters
// (anything but white space, parentheses, commas and double quotes) gives a REF INT when it
// is a decimal INT, NIL for NIL, else the ATOM of that name ("$" before a name is dropped);
// "(" values ")" gives a LIST of them in order (commas separate like blanks; at most 200
// lists deep). StreamEnd when the input ends first; StreamFailure kSyntax for a stray ")".
inline constexpr tavro::ProcSlot<Word(Stream s)> ReadValue{79};
// Skips white space (blank, tab, line feed, carriage return, form feed); with
// flushComments TRUE also comments, from "--" to the end of the line.
inline constexpr tavro::ProcSlot<void(Stream s, bool flushComments)> SkipBlanks{81};

// A classifier: classify (c: CHAR) -> CharClass.
enum CharClass : Word { kBreak = 0, kSeparator = 1, kOther = 2 };
// Holds the default classifier: codes 0 to 32 and 127 separate tokens, every other
// character belongs to one.
inline constexpr tavro::VarSlot<const ProcDescriptor*> TokenClassifier{84};
struct TokenResult {
  ROPE token;
  int32_t skipped;  // separators skipped before the token
};
// Skips separators, then reads one break character or the longest run of other characters
// (the character that ends the run stays unread). StreamEnd when the input ends first.
inline constexpr tavro::ProcSlot<void(TokenResult* out, Stream s, const ProcDescriptor* classify)>
    ReadToken{.index = 85, .resultBytes = 8, .argumentBytes = 8, .parameterCount = 2};

// The next line without its end (a line feed, a carriage return, or both in that order),
// into t when it fits, else into a new larger TEXT; a line longer than a TEXT holds comes
// back in pieces (a piece that fills a TEXT takes the line end with it when that is next).
// StreamEnd when no character is left.
inline constexpr tavro::ProcSlot<TEXT(Stream s, TEXT t)> ReadLineInto{86};
inline constexpr tavro::ProcSlot<ROPE(Stream s)> ReadLine{87};
// The next len characters (all that remain when fewer); with demand TRUE, StreamEnd when
// fewer remain.
inline constexpr tavro::ProcSlot<ROPE(Stream s, int32_t len, bool demand)> ReadChars{88};
// Writes r's characters [start, start + len), cut to r's size.
inline constexpr tavro::ProcSlot<void(Stream s, ROPE r, int32_t start, int32_t len)> WriteRope{89};
inline constexpr tavro::ProcSlot<void(Stream s, TEXT t)> WriteRefText{91};

}  // namespace IO

// RopeImpl, comparison and search: Equal, Compare and their substring forms, Run, IsPrefix,
// Index, Find, FindBackward, Match, SkipTo, SkipOver and the sizes.
//
// Every walk goes piece by piece (a flat piece is compared in place, whole runs at a time),
// so a character costs no descent from the root. Without case, only 'A'..'Z' are folded.
#include <algorithm>
#include <string>
#include <vector>

#include "base/rope/rope_impl.h"
#include "runtime/unit.h"

namespace tavro::rope {

namespace {

// The characters of a range as runs, consumed a part at a time.
class Stream {
 public:
  Stream(ROPE r, int32_t start, int32_t end) : cur_(r, start, end) {}
  // The current run (refilled when used up); false at the end of the range.
  bool Fill() {
    if (n_ > 0) return true;
    Cursor::Chunk c;
    if (!cur_.Next(&c)) return false;
    p_ = c.p;
    n_ = c.n;
    return true;
  }
  const uint8_t* p() const { return p_; }
  int32_t n() const { return n_; }
  void Skip(int32_t k) {
    p_ += k;
    n_ -= k;
  }

 private:
  Cursor cur_;
  const uint8_t* p_ = nullptr;
  int32_t n_ = 0;
};

// The index of the first difference among k characters, or k.
int32_t FirstDifference(const uint8_t* a, const uint8_t* b, int32_t k, bool caseMatters) {
  if (caseMatters) {
    int32_t i = 0;
    for (; i + 8 <= k; i += 8)
      if (std::memcmp(a + i, b + i, 8) != 0) break;
    for (; i < k; i++)
      if (a[i] != b[i]) break;
    return i;
  }
  int32_t i = 0;
  while (i < k && Fold(a[i]) == Fold(b[i])) i++;
  return i;
}

// Compares k characters of two streams; on a difference, *order tells which is less.
bool SameChars(Stream& a, Stream& b, int32_t k, bool caseMatters, Rope::Comparison* order) {
  while (k > 0) {
    if (!a.Fill() || !b.Fill()) RaiseMalformed();
    int32_t m = std::min({a.n(), b.n(), k});
    int32_t d = FirstDifference(a.p(), b.p(), m, caseMatters);
    if (d < m) {
      uint8_t x = a.p()[d], y = b.p()[d];
      if (!caseMatters) x = Fold(x), y = Fold(y);
      if (order != nullptr) *order = x < y ? Rope::less : Rope::greater;
      return false;
    }
    a.Skip(m);
    b.Skip(m);
    k -= m;
  }
  return true;
}

Rope::Comparison CompareRanges(ROPE s1, int32_t start1, int32_t len1, ROPE s2, int32_t start2,
                               int32_t len2, bool caseMatters) {
  Stream a(s1, start1, start1 + len1), b(s2, start2, start2 + len2);
  Rope::Comparison order = Rope::equal;
  if (!SameChars(a, b, std::min(len1, len2), caseMatters, &order)) return order;
  return len1 < len2 ? Rope::less : len1 == len2 ? Rope::equal : Rope::greater;
}

bool EqualRanges(ROPE s1, int32_t start1, ROPE s2, int32_t start2, int32_t len,
                 bool caseMatters) {
  if (caseMatters && IsFlat(s1) && IsFlat(s2) && start1 + len <= AsText(s1)->MaxLength() &&
      start2 + len <= AsText(s2)->MaxLength())
    return std::memcmp(AsText(s1)->Chars() + start1, AsText(s2)->Chars() + start2,
                       size_t(len)) == 0;
  Stream a(s1, start1, start1 + len), b(s2, start2, start2 + len);
  return SameChars(a, b, len, caseMatters, nullptr);
}

bool Equal(ROPE s1, ROPE s2, bool caseMatters) {
  int32_t n = SizeOf(s1);
  if (n != SizeOf(s2)) return false;
  if (s1 == s2 || n == 0) return true;
  return EqualRanges(s1, 0, s2, 0, n, caseMatters);
}

Rope::Comparison Compare(ROPE s1, ROPE s2, bool caseMatters) {
  return CompareRanges(s1, 0, SizeOf(s1), s2, 0, SizeOf(s2), caseMatters);
}

// A substring range: normalised only when its length is positive; otherwise empty.
int32_t SubstrLength(ROPE s, int32_t start, int32_t len) {
  return len > 0 ? std::max(NormaliseRange(s, start, len), 0) : 0;
}

Rope::Comparison CompareSubstrs(ROPE s1, int32_t start1, int32_t len1, ROPE s2, int32_t start2,
                                int32_t len2, bool caseMatters) {
  len1 = SubstrLength(s1, start1, len1);
  len2 = SubstrLength(s2, start2, len2);
  return CompareRanges(s1, start1, len1, s2, start2, len2, caseMatters);
}

bool EqualSubstrs(ROPE s1, int32_t start1, int32_t len1, ROPE s2, int32_t start2, int32_t len2,
                  bool caseMatters) {
  len1 = SubstrLength(s1, start1, len1);
  len2 = SubstrLength(s2, start2, len2);
  return len1 == len2 && EqualRanges(s1, start1, s2, start2, len1, caseMatters);
}

int32_t RunOf(ROPE s1, int32_t pos1, ROPE s2, int32_t pos2, bool caseMatters, int32_t len) {
  if (pos1 < 0 || pos2 < 0) KR_RaiseBoundsFault();
  int32_t size1 = SizeOf(s1), size2 = SizeOf(s2);
  if (pos1 >= size1 || pos2 >= size2) return 0;
  int32_t limit = std::min({len, size1 - pos1, size2 - pos2});
  if (limit <= 0) return 0;
  Stream a(s1, pos1, pos1 + limit), b(s2, pos2, pos2 + limit);
  int32_t run = 0;
  while (run < limit) {
    if (!a.Fill() || !b.Fill()) RaiseMalformed();
    int32_t m = std::min(a.n(), b.n());
    int32_t d = FirstDifference(a.p(), b.p(), m, caseMatters);
    run += d;
    if (d < m) break;
    a.Skip(m);
    b.Skip(m);
  }
  return run;
}

bool IsPrefix(ROPE prefix, ROPE subject, bool caseMatters) {
  return RunOf(prefix, 0, subject, 0, caseMatters, Rope::kMaxInt) == SizeOf(prefix);
}

// ---- substring search -------------------------------------------------------------------

// The characters of a rope as a string, folded when case does not matter.
std::string Chars(ROPE r, bool caseMatters) {
  std::string s(size_t(std::max(SizeOf(r), 0)), '\0');
  MoveChars(reinterpret_cast<uint8_t*>(s.data()), r, 0, int32_t(s.size()));
  if (!caseMatters)
    for (char& c : s) c = char(Fold(uint8_t(c)));
  return s;
}

// Whether s2 (whose folded characters are `pat` when it is short enough to hold) occurs in
// s1 at p, given that the characters at p already agree. `here` holds the characters of s1
// from p on inside the current run.
bool OccursAt(ROPE s1, int32_t p, ROPE s2, int32_t size2, const std::string& pat,
              const uint8_t* here, int32_t avail, bool caseMatters) {
  if (size2 == 1) return true;
  if (!pat.empty() && avail >= size2)
    return FirstDifference(here + 1, reinterpret_cast<const uint8_t*>(pat.data()) + 1,
                           size2 - 1, caseMatters) == size2 - 1;
  return RunOf(s1, p + 1, s2, 1, caseMatters, Rope::kMaxInt) + 1 == size2;
}

constexpr int32_t kPatternCopy = 4096;  // patterns up to this size are searched from a copy

int32_t Index(ROPE s1, int32_t pos1, ROPE s2, bool caseMatters) {
  if (pos1 < 0) KR_RaiseBoundsFault();
  int32_t size1 = SizeOf(s1), size2 = SizeOf(s2);
  int32_t room = pos1 < size1 ? size1 - pos1 : 0;
  if (room < size2) return size1;
  if (size2 == 0) return pos1;
  uint8_t first = Fetch(s2, 0);
  if (!caseMatters) first = Fold(first);
  std::string pat = size2 <= kPatternCopy ? Chars(s2, caseMatters) : std::string();
  // Candidates are pos1 .. pos1 + room - size2; the scan reads one run of s1 at a time.
  int32_t last = pos1 + room - size2;
  Cursor cur(s1, pos1, size1);
  Cursor::Chunk c;
  int32_t at = pos1;
  while (at <= last && cur.Next(&c)) {
    int32_t k = std::min(c.n, last - at + 1);
    for (int32_t i = 0; i < k; i++) {
      const uint8_t* q = c.p + i;
      if (caseMatters) {
        q = static_cast<const uint8_t*>(std::memchr(q, first, size_t(k - i)));
        if (q == nullptr) break;
        i = int32_t(q - c.p);
      } else if (Fold(*q) != first) {
        continue;
      }
      if (OccursAt(s1, at + i, s2, size2, pat, q, c.n - i, caseMatters)) return at + i;
    }
    at += c.n;
  }
  return size1;
}

int32_t Find(ROPE s1, ROPE s2, int32_t pos1, bool caseMatters) {
  int32_t r = Index(s1, pos1, s2, caseMatters);
  return r == SizeOf(s1) ? -1 : r;
}

int32_t FindBackward(ROPE s1, ROPE s2, int32_t pos1, bool caseMatters) {
  int32_t size1 = SizeOf(s1), size2 = SizeOf(s2);
  pos1 = std::min(pos1, size1);
  if (size2 == 0) return pos1;
  if (size1 < size2) return -1;
  uint8_t first = Fetch(s2, 0);
  if (!caseMatters) first = Fold(first);
  std::string pat = size2 <= kPatternCopy ? Chars(s2, caseMatters) : std::string();
  // Go down from p a piece at a time: Locate tells how many characters of the piece lie
  // before p and after it.
  for (int32_t p = std::min(pos1, size1 - size2); p >= 0;) {
    int32_t before = 0;
    Rope::Piece piece = Locate(s1, p, &before);
    const uint8_t* chars =
        piece.piece->IsNode() ? nullptr : AsText(piece.piece)->Chars() + piece.index;
    for (int32_t j = 0; j <= before; j++, p--) {
      uint8_t c;
      if (chars != nullptr)
        c = chars[-j];
      else
        ReadObject(AsObject(piece.piece), int32_t(piece.index) - j, 1, &c);
      if (!caseMatters) c = Fold(c);
      if (c != first) continue;
      if (chars == nullptr ? OccursAt(s1, p, s2, size2, pat, nullptr, 0, caseMatters)
                           : OccursAt(s1, p, s2, size2, pat, chars - j,
                                      int32_t(piece.charsThere) + j, caseMatters))
        return p;
    }
  }
  return -1;
}

// ---- pattern match ------------------------------------------------------------------------

// Whether object[start, start + s.size()) holds the (folded) characters of s.
bool HoldsAt(ROPE object, int32_t start, const std::string& s, bool caseMatters) {
  if (s.empty()) return true;
  Stream a(object, start, start + int32_t(s.size()));
  int32_t done = 0, k = int32_t(s.size());
  while (done < k) {
    if (!a.Fill()) RaiseMalformed();
    int32_t m = std::min(a.n(), k - done);
    if (FirstDifference(a.p(), reinterpret_cast<const uint8_t*>(s.data()) + done, m,
                        caseMatters) < m)
      return false;
    a.Skip(m);
    done += m;
  }
  return true;
}

// The first position in object[from, limit) where seg begins and ends before limit, or -1:
// a Knuth-Morris-Pratt scan that reads each character once.
int32_t FindSegment(ROPE object, int32_t from, int32_t limit, const std::string& seg,
                    bool caseMatters) {
  int32_t m = int32_t(seg.size());
  if (limit - from < m) return -1;
  std::vector<int32_t> fail(size_t(m), 0);
  for (int32_t i = 1, k = 0; i < m; i++) {
    while (k > 0 && seg[size_t(i)] != seg[size_t(k)]) k = fail[size_t(k - 1)];
    if (seg[size_t(i)] == seg[size_t(k)]) k++;
    fail[size_t(i)] = k;
  }
  Stream a(object, from, limit);
  int32_t pos = from, k = 0;
  while (a.Fill()) {
    for (int32_t i = 0; i < a.n(); i++, pos++) {
      char c = char(caseMatters ? a.p()[i] : Fold(a.p()[i]));
      while (k > 0 && c != seg[size_t(k)]) k = fail[size_t(k - 1)];
      if (c == seg[size_t(k)] && ++k == m) return pos + 1 - m;
    }
    a.Skip(a.n());
  }
  return -1;
}

// '*' matches any run of characters, and is the only special character. The literal
// prefix and suffix must sit at the two ends; the segments between stars are then placed
// leftmost, in order, which finds a match exactly when one exists. Linear time.
bool Match(ROPE pattern, ROPE object, bool caseMatters) {
  std::string pat = Chars(pattern, caseMatters);
  int32_t n = SizeOf(object);
  size_t firstStar = pat.find('*');
  if (firstStar == std::string::npos)
    return int32_t(pat.size()) == n && HoldsAt(object, 0, pat, caseMatters);
  size_t lastStar = pat.rfind('*');
  std::string prefix = pat.substr(0, firstStar), suffix = pat.substr(lastStar + 1);
  if (int64_t(prefix.size()) + int64_t(suffix.size()) > n) return false;
  int32_t pos = int32_t(prefix.size()), limit = n - int32_t(suffix.size());
  if (!HoldsAt(object, 0, prefix, caseMatters) || !HoldsAt(object, limit, suffix, caseMatters))
    return false;
  for (size_t i = firstStar + 1; i < lastStar;) {
    size_t j = pat.find('*', i);
    if (j > i) {
      int32_t at = FindSegment(object, pos, limit, pat.substr(i, j - i), caseMatters);
      if (at < 0) return false;
      pos = at + int32_t(j - i);
    }
    i = j + 1;
  }
  return true;
}

// ---- character sets -----------------------------------------------------------------------

struct CharSet {
  uint64_t bits[4] = {};
  bool empty = true;
  explicit CharSet(ROPE skip) {
    Cursor cur(skip, 0, SizeOf(skip));
    Cursor::Chunk c;
    while (cur.Next(&c))
      for (int32_t i = 0; i < c.n; i++) {
        bits[c.p[i] >> 6] |= uint64_t(1) << (c.p[i] & 63);
        empty = false;
      }
  }
  bool Has(uint8_t c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
};

// The first position from pos whose character is (or is not) in the set, or Size(s).
int32_t Scan(ROPE s, int32_t pos, const CharSet& set, bool inSet) {
  int32_t size = SizeOf(s);
  Cursor cur(s, pos, size);
  Cursor::Chunk c;
  while (cur.Next(&c))
    for (int32_t i = 0; i < c.n; i++)
      if (set.Has(c.p[i]) == inSet) return cur.Position() - c.n + i;
  return size;
}

int32_t SkipTo(ROPE s, int32_t pos, ROPE skip) {
  if (pos < 0) KR_RaiseBoundsFault();
  CharSet set(skip);
  if (pos >= SizeOf(s) || set.empty) return SizeOf(s);
  return Scan(s, pos, set, true);
}

int32_t SkipOver(ROPE s, int32_t pos, ROPE skip) {
  if (pos < 0) KR_RaiseBoundsFault();
  if (pos >= SizeOf(s)) return SizeOf(s);
  CharSet set(skip);
  if (set.empty) return pos;
  return Scan(s, pos, set, false);
}

bool IsEmpty(ROPE r) { return SizeOf(r) == 0; }
int32_t Size(ROPE r) { return SizeOf(r); }

}  // namespace

void ExportCompare(InterfaceRecord* r) {
  ExportProc<Rope::Compare, Compare>(r);
  ExportProc<Rope::Equal, Equal>(r);
  ExportProc<Rope::Index, Index>(r);
  ExportProc<Rope::Find, Find>(r);
  ExportProc<Rope::FindBackward, FindBackward>(r);
  ExportProc<Rope::IsEmpty, IsEmpty>(r);
  ExportProc<Rope::Length, Size>(r);
  ExportProc<Rope::Size, Size>(r);
  ExportProc<Rope::CompareSubstrs, CompareSubstrs>(r);
  ExportProc<Rope::EqualSubstrs, EqualSubstrs>(r);
  ExportProc<Rope::Run, RunOf>(r);
  ExportProc<Rope::IsPrefix, IsPrefix>(r);
  ExportProc<Rope::Match, Match>(r);
  ExportProc<Rope::SkipTo, SkipTo>(r);
  ExportProc<Rope::SkipOver, SkipOver>(r);
}

}  // namespace tavro::rope

// Lists through the List interface: the Part's worked cases, every copying and destructive
// operation against std::vector on random lists, Sort, UniqueSort and Merge against a model
// of their merge rule and against std::stable_sort, and the default comparison.
#include <algorithm>
#include <numeric>

#include "base/interfaces/Atom.h"
#include "base/tests/base_test_util.h"
#include "base/tests/rope_test_util.h"
#include "runtime/interfaces/SafeStorage.h"

using namespace basetest;
using Rope::Comparison;

namespace {

// ropetest::R() runs on every call, before the List record is bound; the record itself is bound
// only once, on the first call, through the function-local static.
InterfaceRecord* L() {
  ropetest::R();
  static InterfaceRecord* r = Bind(List::kInterface);
  return r;
}
InterfaceRecord* AtomRec() {
  static InterfaceRecord* r = Bind(Atom::kInterface);
  return r;
}

// REF INTs; E(i) is one object per value, so lists of E's compare by identity.
Word Int(int32_t v) {
  // Each call makes a new object, so two Int(7) calls give two distinct refs with equal contents,
  // unlike E(7).
  auto* p = static_cast<int32_t*>(KR_NewObject(sizeof(int32_t), KR_GetTypeIndexS(List::kIntType.get())));
  *p = v;
  return W(p);
}
Word E(int i) {
  // 256 refs are made once and kept in uncollectable memory, which the collector scans, so they
  // stay alive; E(i) therefore needs i in 0..255.
  static Word* pool = [] {
    auto* p = static_cast<Word*>(GC_MALLOC_UNCOLLECTABLE(256 * sizeof(Word)));
    for (int k = 0; k < 256; k++) p[k] = Int(k);
    return p;
  }();
  return pool[i];
}
// NIL reads as -1, the same marker Make takes for a NIL element.
int ValueOf(Word ref) { return ref == 0 ? -1 : *As<int32_t*>(ref); }

// A list of new ordinary cells holding E(v) for each v (-1: NIL).
LIST Make(const std::vector<int>& v) {
  LIST head = nullptr;
  // Walks v backwards, consing each new cell onto head, so the list keeps v's order: for {1, 2},
  // the cell for 2 is made first and the cell for 1 goes in front of it.
  for (size_t i = v.size(); i-- > 0;) {
    auto* c = static_cast<LIST>(KR_NewObject(sizeof(ListCell), KR_GetTypeIndexS(List::kCellType.get())));
    c->first = v[i] < 0 ? 0 : E(v[i]);
    c->rest = head;
    head = c;
  }
  return head;
}
std::vector<int> V(LIST l) {
  std::vector<int> v;
  for (; l != nullptr; l = l->rest) v.push_back(ValueOf(l->first));
  return v;
}
// Records cell identities, so later checks can compare by pointer after a list has been relinked
// or cleared.
std::vector<LIST> Cells(LIST l) {
  std::vector<LIST> v;
  for (; l != nullptr; l = l->rest) v.push_back(l);
  return v;
}
using IV = std::vector<int>;

// ---- worked cases ------------------------------------------------------------------------

TEST(List, WorkedCases) {
  InterfaceRecord* r = L();
  EXPECT_TRUE(List::EqLists(r, nullptr, nullptr));
  EXPECT_FALSE(List::EqLists(r, nullptr, Make({1})));
  EXPECT_FALSE(List::EqLists(r, Make({1, 2}), Make({1})));
  EXPECT_TRUE(List::EqLists(r, Make({1, 2}), Make({1, 2})));

  LIST l1 = Make({1, 2}), l2 = Make({3});
  LIST app = List::Append(r, l1, l2);
  EXPECT_EQ(V(app), (IV{1, 2, 3}));
  EXPECT_EQ(V(l1), (IV{1, 2}));
  // Append copies only the first list; the second list's cells become the result's tail.
  EXPECT_EQ(app->rest->rest, l2);  // l2 is shared
  EXPECT_EQ(List::Append(r, nullptr, l2), l2);

  LIST bc = Make({2, 3});
  // Each element of the first list that is absent from bc is consed onto the front, so 1 is added
  // and 2 is dropped; bc itself is the tail.
  LIST u = List::Union(r, Make({1, 2}), bc);
  EXPECT_EQ(V(u), (IV{1, 2, 3}));
  EXPECT_EQ(u->rest, bc);
  // The second 1 is already in the result after the first is added, so only one copy remains.
  EXPECT_EQ(V(List::Union(r, Make({1, 1}), nullptr)), (IV{1}));
  // Common elements are consed on in the first list's order, which reverses them: 1 goes in, then
  // 3 in front of it.
  EXPECT_EQ(V(List::Intersection(r, Make({1, 2, 3}), Make({3, 1}))), (IV{3, 1}));

  LIST abc = Make({1, 2, 3});
  EXPECT_EQ(List::LDiff(r, abc, nullptr), abc);
  EXPECT_EQ(List::LDiff(r, abc, abc), nullptr);
  // abc->rest->rest is the cell holding 3, so the cells before it, 1 and 2, are copied.
  EXPECT_EQ(V(List::LDiff(r, abc, abc->rest->rest)), (IV{1, 2}));
  // A negative count takes the last |n| cells; -5 on a three-cell list gives the whole list, and 3
  // gives NIL.
  EXPECT_EQ(V(List::NthTail(r, abc, -2)), (IV{2, 3}));
  EXPECT_EQ(List::NthTail(r, abc, -5), abc);
  EXPECT_EQ(List::NthTail(r, abc, 3), nullptr);
  EXPECT_EQ(ValueOf(List::NthElement(r, abc, -1)), 3);
  EXPECT_TRUE(Catching(KR_UnnamedError, [&] { List::NthElement(r, abc, 4); }).raised);
  EXPECT_TRUE(Catching(KR_UnnamedError, [&] { List::NthElement(r, abc, 0); }).raised);

  LIST aba = Make({1, 2, 1});
  EXPECT_EQ(V(List::Subst(r, E(9), E(1), aba)), (IV{9, 2, 9}));
  EXPECT_EQ(V(aba), (IV{1, 2, 1}));
  LIST first = abc;
  // Only the first cell holding E(1) is unlinked; because it is the head, the result is its rest.
  EXPECT_EQ(List::DRemove(r, E(1), abc), first->rest);
  EXPECT_EQ(V(first), (IV{1, 2, 3}));  // the removed cell is left as it was

  LIST pairs = List::PutAssoc(r, E(1), E(10), nullptr);
  EXPECT_EQ(List::Length(r, pairs), 1);
  // An existing key has its value updated and the same list is returned, so the length stays 1.
  EXPECT_EQ(List::PutAssoc(r, E(1), E(11), pairs), pairs);
  EXPECT_EQ(List::Assoc(r, E(1), pairs), E(11));
  EXPECT_EQ(List::Assoc(r, E(2), pairs), 0u);
  DottedPair p = List::DotCons(r, E(4), E(5));
  EXPECT_EQ(p->key, E(4));
  EXPECT_EQ(p->val, E(5));
}

TEST(List, DestructiveOperations) {
  InterfaceRecord* r = L();
  // DSubst replaces in place, also inside nested ordinary lists, but not inside pairs.
  LIST inner = Make({1, 2});
  LIST pairList = List::PutAssoc(r, E(1), E(1), nullptr);
  LIST outer = Make({1, 3});
  // Builds outer as (1 3 inner): the third cell's element is the nested list, not a number.
  outer->rest->rest = Make({0});
  outer->rest->rest->first = W(inner);
  // The pair list is appended as one element, to show that DSubst leaves dotted pairs alone.
  List::Nconc1(r, outer, W(pairList));
  EXPECT_EQ(List::DSubst(r, E(7), E(1), outer), outer);
  EXPECT_EQ(ValueOf(outer->first), 7);
  EXPECT_EQ(V(inner), (IV{7, 2}));
  EXPECT_EQ(As<DottedPair>(pairList->first)->key, E(1));
  EXPECT_EQ(List::DSubst(r, E(7), E(1), nullptr), nullptr);

  // Map reads the next cell after the procedure returns; Kill clears every cell.
  LIST l = Make({1, 2, 3, 4});
  std::vector<int> seen;
  // Two argument words, the element and its cell; on element 1 the callback unlinks the next cell,
  // so Map, which reads rest only after the callback returns, never visits 2.
  auto skipNext = MakeProc<2>([&](Word e, Word cell) {
    seen.push_back(ValueOf(e));
    if (ValueOf(e) == 1) As<LIST>(cell)->rest = As<LIST>(cell)->rest->rest;  // drops 2
    return 0;
  });
  List::Map(r, l, skipNext.proc());
  EXPECT_EQ(seen, (IV{1, 3, 4}));
  // The cells are captured before Kill because Kill clears the links Cells would follow; the
  // unlinked cell for 2 is no longer in l.
  std::vector<LIST> cells = Cells(l);
  List::Kill(r, l);
  for (LIST c : cells) {
    EXPECT_EQ(c->first, 0u);
    EXPECT_EQ(c->rest, nullptr);
  }
  EXPECT_EQ(V(List::Nconc1(r, nullptr, E(5))), (IV{5}));
  EXPECT_EQ(List::DReverse(r, nullptr), nullptr);
}

// LDiff of a cell not in the list raises TailNotFound {NIL, tail}; the resumed word is
// the result.
struct Resume {
  // Signal to accept, word to resume with, the two argument words the signal carried, and whether
  // the catch ran.
  SignalId signal;
  Word value;
  Word args[2];
  bool seen;
};
// Runs the test's body; data is the same pair the catch receives.
Word ResumeBody(Word data) {
  auto* st = As<std::pair<Resume*, std::function<void()>*>*>(data);
  (*st->second)();
  return 0;
}
Word ResumeCatch(CatchAnswer* answer, Word data, SignalId signal, void* results, void* args,
                 const ProcDescriptor*) {
  Resume* r = As<std::pair<Resume*, std::function<void()>*>*>(data)->first;
  // Reject is set first so that any other signal passes on untouched.
  answer->code = kCatchReject;
  if (signal != r->signal) return 0;
  r->seen = true;
  // Copies the signal's two argument words before answering with the resume value.
  std::memcpy(r->args, args, sizeof r->args);
  *static_cast<Word*>(results) = r->value;
  answer->code = kCatchResume;
  return 0;
}

TEST(List, LDiffResumesWithTheCatchsAnswer) {
  InterfaceRecord* r = L();
  LIST l = Make({1, 2}), stranger = Make({3});
  LIST answer = Make({8});
  // args start as 9 so that the later checks on NIL and stranger prove the catch wrote them.
  Resume st{List::TailNotFound(r), W(answer), {9, 9}, false};
  LIST result = nullptr;
  std::function<void()> body = [&] { result = List::LDiff(r, l, stranger); };
  std::pair<Resume*, std::function<void()>*> data{&st, &body};
  KR_Enable(W(&ResumeBody), W(&ResumeCatch), W(&data));
  EXPECT_TRUE(st.seen);
  EXPECT_EQ(st.args[0], 0u);
  EXPECT_EQ(st.args[1], W(stranger));
  EXPECT_EQ(result, answer);
}

// ---- random lists against std::vector ------------------------------------------------------

bool In(int x, const IV& v) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST(ListRandom, CopyingAndDestructiveOperationsAgainstVectors) {
  InterfaceRecord* r = L();
  unittest::Rng rng;
  SCOPED_TRACE("seed " + std::to_string(rng.seed));
  auto randomList = [&] {
    // Lengths 0..8 with values drawn from 1..8 choices, so duplicates are common; x may or may not
    // occur.
    IV v(rng.Below(9));
    const uint32_t range = 1 + rng.Below(8);
    for (int& x : v) x = int(rng.Below(range));
    return v;
  };
  for (int n = 0; n < 3000; n++) {
    const IV a = randomList(), b = randomList();
    LIST la = Make(a), lb = Make(b);
    const int x = int(rng.Below(8));
    ASSERT_EQ(List::EqLists(r, la, lb), a == b);
    ASSERT_EQ(List::Memb(r, E(x), la), In(x, a));
    ASSERT_EQ(List::Length(r, la), int32_t(a.size()));
    IV ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    ASSERT_EQ(V(List::Append(r, la, lb)), ab);
    IV removed;
    for (int e : a)
      if (e != x) removed.push_back(e);
    ASSERT_EQ(V(List::Remove(r, E(x), la)), removed);
    ASSERT_EQ(V(List::Reverse(r, la)), IV(a.rbegin(), a.rend()));
    IV uni = b, inter, diff;
    // The model of Union: the first list's elements that are not yet present are consed onto b, in
    // order.
    for (int e : a)
      if (!In(e, uni)) uni.insert(uni.begin(), e);
    for (int e : a)
      if (In(e, b)) inter.insert(inter.begin(), e);
    for (int e : a)
      if (!In(e, b)) diff.push_back(e);
    ASSERT_EQ(V(List::Union(r, la, lb)), uni);
    ASSERT_EQ(V(List::Intersection(r, la, lb)), inter);
    // With an empty second list the first list itself comes back, so identity is checked rather
    // than contents.
    if (b.empty())
      ASSERT_EQ(List::ListDifference(r, la, lb), la);
    else
      ASSERT_EQ(V(List::ListDifference(r, la, lb)), diff);
    IV subst = a;
    std::replace(subst.begin(), subst.end(), x, 99);
    ASSERT_EQ(V(List::Subst(r, E(99), E(x), la)), subst);
    const std::vector<LIST> cells = Cells(la);
    if (!a.empty()) {
      const size_t k = rng.Below(uint32_t(a.size()));
      ASSERT_EQ(V(List::LDiff(r, la, cells[k])), IV(a.begin(), a.begin() + long(k)));
    }
    // m runs two past each end, covering zero, both in-range directions and both out-of-range
    // sides.
    for (int32_t m = -int32_t(a.size()) - 2; m <= int32_t(a.size()) + 2; m++) {
      const size_t len = a.size();
      LIST tail = List::NthTail(r, la, m);
      // For len 3: m = -2 starts at cell 1, m = -5 at cell 0, and m = 5 at 3, which means NIL; a
      // negative m on an empty list yields la, which is NIL.
      size_t expectStart = m >= 0 ? std::min(len, size_t(m))
                                  : (size_t(-m) >= len ? 0 : len - size_t(-m));
      ASSERT_EQ(tail, expectStart < len ? cells[expectStart] : (m < 0 ? la : nullptr)) << m;
      // Zero, an empty list and a count past the end raise; a negative count past the start clamps
      // to the first element, so m = -5 on length 3 reads a[0].
      const bool bad = m == 0 || len == 0 || (m > 0 && size_t(m) > len);
      if (bad) {
        ASSERT_TRUE(Catching(KR_UnnamedError, [&] { List::NthElement(r, la, m); }).raised) << m;
      } else {
        const size_t at = m > 0 ? size_t(m - 1) : (size_t(-m) >= len ? 0 : len - size_t(-m));
        ASSERT_EQ(ValueOf(List::NthElement(r, la, m)), a[at]) << m;
      }
    }
    // The copying operations left both arguments alone.
    ASSERT_EQ(V(la), a);
    ASSERT_EQ(V(lb), b);
    // Destructive ones, on fresh copies.
    IV dremoved = a;
    // DRemove removes only the first occurrence, unlike Remove.
    if (auto it = std::find(dremoved.begin(), dremoved.end(), x); it != dremoved.end())
      dremoved.erase(it);
    ASSERT_EQ(V(List::DRemove(r, E(x), Make(a))), dremoved);
    ASSERT_EQ(V(List::DReverse(r, Make(a))), IV(a.rbegin(), a.rend()));
    ASSERT_EQ(V(List::Nconc(r, Make(a), Make(b))), ab);
    IV withX = a;
    withX.push_back(x);
    ASSERT_EQ(V(List::Nconc1(r, Make(a), E(x))), withX);
    ASSERT_EQ(V(List::DSubst(r, E(99), E(x), Make(a))), subst);
  }
}

// ---- sorting --------------------------------------------------------------------------------

// Elements are (key, id) pairs; the comparison sees only the key.
using KV = std::vector<std::pair<int, int>>;
// Compares only keys, so elements with equal keys but different ids tie.
Comparison CmpKey(const std::pair<int, int>& a, const std::pair<int, int>& b) {
  return a.first < b.first ? Rope::less : a.first > b.first ? Rope::greater : Rope::equal;
}

// The merge rule on vectors: the list whose first element comes first is walked first and
// its elements are the comparison's first argument; ties stay with the list being walked.
KV MergeModel(const KV& x, const KV& y) {
  if (x.empty()) return y;
  if (y.empty()) return x;
  // The list with the smaller head leads; on a tie, x leads.
  const bool swapped = CmpKey(x[0], y[0]) == Rope::greater;
  const KV& a = swapped ? y : x;
  const KV& b = swapped ? x : y;
  KV out{a[0]};
  size_t i = 1, j = 0;
  for (;;) {
    while (i < a.size() && CmpKey(a[i], b[j]) != Rope::greater) out.push_back(a[i++]);
    if (i == a.size()) {
      out.insert(out.end(), b.begin() + long(j), b.end());
      return out;
    }
    out.push_back(b[j++]);
    while (j < b.size() && CmpKey(a[i], b[j]) != Rope::less) out.push_back(b[j++]);
    if (j == b.size()) {
      out.insert(out.end(), a.begin() + long(i), a.end());
      return out;
    }
    out.push_back(a[i++]);
  }
}
// Runs of two merged into runs of 4, 8, ... from the front of the list.
KV PairModel(const KV& v, size_t& pos) {
  // Takes one element, or two ordered by a strict greater-than test, so equal keys keep their
  // order.
  KV run{v[pos++]};
  if (pos < v.size()) {
    if (CmpKey(run[0], v[pos]) == Rope::greater)
      run.insert(run.begin(), v[pos]);
    else
      run.push_back(v[pos]);
    pos++;
  }
  return run;
}
// For k >= 2 the run holds up to 2^(k-1) elements: k = 3 builds 4 from two pairs, then merges a
// run of 4 to make 8.
KV InnerSortModel(const KV& v, size_t& pos, int k) {
  KV run = PairModel(v, pos);
  if (pos == v.size()) return run;
  run = MergeModel(run, PairModel(v, pos));
  for (int i = 2; i < k && pos < v.size(); i++) run = MergeModel(run, InnerSortModel(v, pos, i));
  return run;
}
KV SortModel(const KV& v) {
  if (v.size() < 2) return v;
  size_t pos = 0;
  // With k = 32 the run can outgrow any list the tests build, so one call consumes the whole list.
  return InnerSortModel(v, pos, 32);
}

// The list's elements are REF INTs holding key * 1000 + id.
LIST MakeKV(const KV& v) {
  IV ids;
  LIST head = nullptr;
  for (size_t i = v.size(); i-- > 0;) {
    auto* c = static_cast<LIST>(KR_NewObject(sizeof(ListCell), KR_GetTypeIndexS(List::kCellType.get())));
    // key * 1000 + id splits back exactly only while id is under 1000 and key is non-negative; big
    // uses i % 1000 for this reason.
    c->first = Int(v[i].first * 1000 + v[i].second);
    c->rest = head;
    head = c;
  }
  return head;
}
KV ReadKV(LIST l) {
  KV v;
  for (; l != nullptr; l = l->rest) v.push_back({ValueOf(l->first) / 1000, ValueOf(l->first) % 1000});
  return v;
}
Word ByKey(Word a, Word b, Word self) {
  (void)self;
  // Only keys reach CmpKey, so ids never affect the comparison.
  return CmpKey({ValueOf(a) / 1000, 0}, {ValueOf(b) / 1000, 0});
}
ProcDescriptor gByKey = tavro::Proc(&ByKey);

TEST(ListSort, TheWorkedTieCase) {
  // 3a and 3b compare alike: sorting [1, 3a, 2, 3b] gives [1, 2, 3b, 3a].
  LIST l = MakeKV({{1, 0}, {3, 1}, {2, 2}, {3, 3}});
  // Traced with MergeModel: the pairs give [1,3a] and [2,3b], and their merge puts 3b first
  // because ties stay with the list being walked.
  EXPECT_EQ(ReadKV(List::Sort(L(), l, &gByKey)), (KV{{1, 0}, {2, 2}, {3, 3}, {3, 1}}));
  EXPECT_EQ(List::Sort(L(), nullptr, &gByKey), nullptr);
  LIST one = MakeKV({{5, 0}});
  EXPECT_EQ(List::Sort(L(), one, &gByKey), one);
}

TEST(ListSort, SortMergeAndUniqueSortAgainstTheModelAndStableSort) {
  InterfaceRecord* r = L();
  unittest::Rng rng;
  SCOPED_TRACE("seed " + std::to_string(rng.seed));
  const uint32_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33, 100, 513, 999};
  for (int n = 0; n < 400; n++) {
    const uint32_t len = lengths[rng.Below(15)];
    // Odd rounds draw from at most 4 keys, giving many ties; even rounds draw from up to 1000.
    const uint32_t keys = 1 + rng.Below(n % 2 ? 4 : 1000);  // many ties, or few
    KV v(len);
    for (uint32_t i = 0; i < len; i++) v[i] = {int(rng.Below(keys)), int(i)};
    LIST l = MakeKV(v);
    const std::vector<LIST> cells = Cells(l);
    LIST sorted = List::Sort(r, l, &gByKey);
    const KV got = ReadKV(sorted);
    ASSERT_EQ(got, SortModel(v)) << "length " << len;
    // The same keys in the same order as a stable sort; the same cells, none new.
    KV stable = v;
    std::stable_sort(stable.begin(), stable.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < len; i++) ASSERT_EQ(got[i].first, stable[i].first);
    const bool distinct = std::adjacent_find(stable.begin(), stable.end(), [](auto& a, auto& b) {
                            return a.first == b.first;
                          }) == stable.end();
    // Only with distinct keys must the result equal the stable sort, because the merge rule can
    // reorder ties.
    if (distinct) {
      ASSERT_EQ(got, stable);
    }
    // Sorted pointer vectors compare the cells as multisets: Sort relinks the existing cells and
    // allocates none.
    std::vector<LIST> after = Cells(sorted), before = cells;
    std::sort(after.begin(), after.end());
    std::sort(before.begin(), before.end());
    ASSERT_EQ(after, before);

    // UniqueSort keeps the first of each run of equal keys of the sorted list.
    KV unique;
    // The model's sorted order decides which element of a tie comes first, and therefore which one
    // UniqueSort keeps.
    for (auto& e : SortModel(v))
      if (unique.empty() || unique.back().first != e.first) unique.push_back(e);
    ASSERT_EQ(ReadKV(List::UniqueSort(r, MakeKV(v), &gByKey)), unique);

    // Merge of two sorted lists.
    const uint32_t cut = len == 0 ? 0 : rng.Below(len + 1);
    // Both inputs are first sorted by the model, so Merge receives lists already in its own order.
    KV x = SortModel(KV(v.begin(), v.begin() + cut)), y = SortModel(KV(v.begin() + cut, v.end()));
    ASSERT_EQ(ReadKV(List::Merge(r, MakeKV(x), MakeKV(y), &gByKey)), MergeModel(x, y));
  }
  // A long list: the runs reach 2^17 cells.
  KV big(100000);
  for (int i = 0; i < 100000; i++) big[size_t(i)] = {int(rng.Below(50000)), i % 1000};
  ASSERT_EQ(ReadKV(List::Sort(r, MakeKV(big), &gByKey)), SortModel(big));
}

// ---- the default comparison ------------------------------------------------------------------

TEST(ListCompare, RopesIntegersAndAtoms) {
  InterfaceRecord* r = L();
  InterfaceRecord* atoms = AtomRec();
  using ropetest::Flat;
  // Each call makes an atom from a new flat rope; the cases below then compare atoms by print
  // name.
  auto atom = [&](const char* s) { return W(Atom::MakeAtom(atoms, Flat(s), 0, Rope::kMaxInt)); };
  struct Case {
    Word a, b;
    Comparison want;
  };
  // INT_MAX against INT_MIN checks that integers are compared without overflow; "B" is less than
  // "a" in byte order.
  const Case cases[] = {
      {W(Flat("abc")), W(Flat("abd")), Rope::less},
      {W(Flat("b")), W(ropetest::Build("a", 1)), Rope::greater},
      {W(Flat("B")), W(Flat("a")), Rope::less},  // case is significant
      {0, W(Flat("")), Rope::equal},              // NIL is the empty rope
      {0, W(Flat("x")), Rope::less},
      {W(Flat("x")), 0, Rope::greater},
      {Int(-5), Int(3), Rope::less},
      {Int(7), Int(7), Rope::equal},
      {Int(2147483647), Int(-2147483647 - 1), Rope::greater},
      {atom("beta"), atom("alpha"), Rope::greater},
      {atom("Zed"), atom("abc"), Rope::less},
  };
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(List::Compare(r, cases[i].a, cases[i].b), cases[i].want) << "case " << i;
  // Sorting with it: REF INTs numerically, atoms by print name, ropes with UniqueSort.
  auto compare = List::Compare.value(r);
  LIST ints = nullptr;
  // Nconc1 appends to the end, so the list is (3 1 2).
  for (int v : {3, 1, 2}) ints = List::Nconc1(r, ints, Int(v));
  LIST sorted = List::Sort(r, ints, compare);
  EXPECT_EQ(ValueOf(sorted->first), 1);
  EXPECT_EQ(ValueOf(sorted->rest->first), 2);
  EXPECT_EQ(ValueOf(sorted->rest->rest->first), 3);
  LIST ropes = nullptr;
  for (const char* s : {"b", "a", "b"}) ropes = List::Nconc1(r, ropes, W(Flat(s)));
  // The two "b" ropes are distinct objects that compare equal by contents, so one is dropped.
  LIST unique = List::UniqueSort(r, ropes, compare);
  ASSERT_EQ(List::Length(r, unique), 2);
  EXPECT_EQ(ropetest::Str(As<ROPE>(unique->first)), "a");
  EXPECT_EQ(ropetest::Str(As<ROPE>(unique->rest->first)), "b");

  // Errors: a second ref of another type, an element type without comparison, an atom or
  // an integer against NIL.
  InterfaceRecord* safe = Bind(SafeStorage::kInterface);
  SignalId mismatch = SafeStorage::NarrowMismatch(safe);
  // Refs of different types raise NarrowMismatch, whichever of the two has which type.
  EXPECT_TRUE(Catching(mismatch, [&] { List::Compare(r, W(Flat("a")), Int(1)); }).raised);
  EXPECT_TRUE(Catching(mismatch, [&] { List::Compare(r, Int(1), atom("a")); }).raised);
  EXPECT_TRUE(Catching(mismatch, [&] { List::Compare(r, atom("a"), W(Flat("a"))); }).raised);
  EXPECT_TRUE(Catching(KR_UnnamedError, [&] {
                // A dotted pair has no comparison; against NIL this raises the unnamed error.
                List::Compare(r, W(List::DotCons(r, 0, 0)), 0);
              }).raised);
  EXPECT_TRUE(Catching(KR_UnnamedError, [&] { List::Compare(r, Int(1), 0); }).raised);
  EXPECT_TRUE(
      Catching(Atom::NilAtom(atoms), [&] { List::Compare(r, atom("a"), 0); }).raised);
}

}  // namespace

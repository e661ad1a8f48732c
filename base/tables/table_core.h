// The chained hash table shared by RefTabImpl, SymTabImpl and CardTabImpl. Each module
// supplies a policy: its representation (the module's own fields followed by size,
// sizeLimit, inhibitCount and data), its handle type, its key type, how a key hashes and
// how a stored key matches a search key. Everything else is the same in all three tables:
// lookup, insertion at the head of the chain, growth through a fixed list of primes,
// enumeration that holds growth back, update, copy and erase.
//
// A handle is a collected record {MonitorLock, rep}. Every operation except Create and the
// unmonitored ones runs inside the handle's monitor; client procedures (hash, equality,
// update actions) run with the lock held and may raise, which leaves the lock through the
// monitor's UNWIND clean-up. Enumeration actions run without the lock.
#pragma once

#include <cstddef>

#include "base/interfaces/RefTab.h"
#include "runtime/monitor.h"
#include "runtime/unit.h"

namespace tavro::tables {

// The bucket counts a table grows through.
inline constexpr uint32_t kPrimes[] = {2,    5,    11,   23,   53,    113,   251,
                                       509,  1019, 2039, 4079, 8179, 16369, 32749};
inline constexpr uint32_t kLargestPrime = 32749;
inline constexpr uint32_t kMaxBuckets = 67108862;
// sizeLimit once a table has stopped growing.
inline constexpr int32_t kNoMoreGrowth = 2147483647;

struct PairNode {
  Word key;
  Word val;
  PairNode* next;
};
struct BucketSeq {
  Word count;          // a 32-bit cardinal, 2 .. kMaxBuckets
  PairNode* heads[1];  // really `count` chain heads
};

template <typename Rep>
struct HandleOf {
  MonitorLock lock;
  Rep* rep;
};

// The bucket count a table of n buckets grows to: the first prime not below 2n, and
// never more than the largest prime (so a table made larger than that shrinks to it once).
constexpr uint32_t GrownCount(uint32_t n) {
  const uint32_t twice = 2 * n;
  for (uint32_t p : kPrimes)
    if (p >= twice) return p;
  return kLargestPrime;
}

// The bucket of a hash; 32-bit hashes (all but large CardTab keys) take the short division.
inline Word BucketOf(Word hash, Word count) {
  if ((hash >> 32) == 0) return uint32_t(hash) % uint32_t(count);
  return hash % count;
}

// Type indexes of a table module's four record types: handle, representation, bucket
// sequence and pair node, types 1 to 4 of the module's stamp.
template <VersionStamp S>
struct TableTypes {
  static constexpr UnitTypeString kStrings[4] = {{S, 1}, {S, 2}, {S, 3}, {S, 4}};
  Word handle = 0, rep = 0, seq = 0, node = 0;
  void Register() {
    handle = KR_GetTypeIndexS(kStrings[0].get());
    rep = KR_GetTypeIndexS(kStrings[1].get());
    seq = KR_GetTypeIndexS(kStrings[2].get());
    node = KR_GetTypeIndexS(kStrings[3].get());
  }
};

// One position of an enumeration: the current node and its bucket index. A walk starts at
// (NIL, count) and runs from the highest bucket down, each chain from head to tail; a node
// unlinked meanwhile still leads to the node that followed it.
struct Cursor {
  PairNode* node;
  Word index;
  bool Step(const BucketSeq* d) {
    if (node != nullptr && node->next != nullptr) {
      node = node->next;
      return true;
    }
    node = nullptr;
    while (index > 0) {
      --index;
      if (d->heads[index] != nullptr) {
        node = d->heads[index];
        return true;
      }
    }
    return false;
  }
};

// The table operations for policy P. P provides:
//   Rep      the representation: P's own fields, then int32_t size, sizeLimit,
//            inhibitCount and BucketSeq* data;
//   Handle   the exported handle type, derived from HandleOf<Rep>;
//   Key      the key type of the interface (stored in nodes as a word);
//   Types()  the module's TableTypes;
//   Hash(rep, key) -> Word and Match(rep, key, storedKey) -> bool;
//   CallsClient(rep): whether Hash and Match may call the client's procedures.
template <typename P>
struct Table {
  using Rep = typename P::Rep;
  using H = typename P::Handle;
  using Key = typename P::Key;
  using FetchResult = RefTab::FetchResult;
  using UpdateAnswer = RefTab::UpdateAnswer;

  // ---- representation ------------------------------------------------------------------

  static BucketSeq* NewSeq(Word count) {
    auto* s = static_cast<BucketSeq*>(
        KR_NewObject(offsetof(BucketSeq, heads) + count * sizeof(PairNode*), P::Types().seq));
    s->count = count;
    return s;
  }

  // A new table of `mod` buckets; `init` fills the policy's own fields of the rep.
  template <typename Init>
  static H* New(uint32_t mod, Init&& init) {
    const uint32_t count = mod < 3 ? 2 : mod;
    if (count > kMaxBuckets) KR_RaiseBoundsFault();
    auto* rep = static_cast<Rep*>(KR_NewObject(sizeof(Rep), P::Types().rep));
    init(rep);
    rep->size = 0;
    rep->sizeLimit = int32_t(count);
    rep->inhibitCount = 0;
    rep->data = NewSeq(count);
    auto* h = static_cast<H*>(KR_NewObject(sizeof(H), P::Types().handle));
    h->rep = rep;
    return h;
  }

  struct Found {
    PairNode* node;  // the matching node, or NIL
    PairNode* prev;  // the node before it in its chain, NIL at the head
    Word bucket;
  };
  static Found Lookup(const Rep* r, Word key) {
    const BucketSeq* d = r->data;
    Found f{nullptr, nullptr, BucketOf(P::Hash(r, As<Key>(key)), d->count)};
    for (PairNode* n = d->heads[f.bucket]; n != nullptr; f.prev = n, n = n->next)
      if (P::Match(r, As<Key>(key), n->key)) {
        f.node = n;
        break;
      }
    return f;
  }

  static void Grow(Rep* r) {
    BucketSeq* old = r->data;
    const uint32_t n = uint32_t(old->count);
    const uint32_t m = GrownCount(n);
    if (m == n) {
      r->sizeLimit = kNoMoreGrowth;
      return;
    }
    BucketSeq* seq = NewSeq(m);
    r->sizeLimit = int32_t(m);
    r->data = seq;
    for (uint32_t i = 0; i < n; i++) {
      for (PairNode* node = old->heads[i]; node != nullptr;) {
        PairNode* next = node->next;
        const Word b = BucketOf(P::Hash(r, As<Key>(node->key)), m);
        node->next = seq->heads[b];
        seq->heads[b] = node;
        node = next;
      }
    }
  }

  static void InsertAt(Rep* r, Word bucket, Word key, Word val) {
    auto* node = static_cast<PairNode*>(KR_NewObject(sizeof(PairNode), P::Types().node));
    node->key = key;
    node->val = val;
    node->next = r->data->heads[bucket];
    r->data->heads[bucket] = node;
    r->size++;
    if (r->size > r->sizeLimit && r->inhibitCount == 0) Grow(r);
  }

  static void Unlink(Rep* r, const Found& f) {
    if (f.prev != nullptr)
      f.prev->next = f.node->next;
    else
      r->data->heads[f.bucket] = f.node->next;
    r->size--;
  }

  static FetchResult FetchIn(const Rep* r, Word key) {
    Found f = Lookup(r, key);
    return f.node ? FetchResult{1, f.node->val} : FetchResult{0, 0};
  }

  // ---- the interface's procedures ------------------------------------------------------

  // Runs a body that allocates nothing inside the table's monitor. It can raise only
  // through the client's procedures, so without them it needs no UNWIND catch.
  template <typename F>
  static auto LockedNoAllocation(H* x, F&& body) {
    return P::CallsClient(x->rep) ? WithMonitor(&x->lock, body)
                                  : WithMonitorNoRaise(&x->lock, body);
  }

  static int32_t GetSize(H* x) {
    return WithMonitorNoRaise(&x->lock, [&] { return x->rep->size; });
  }

  static void Fetch(FetchResult* out, H* x, Key key) {
    *out = LockedNoAllocation(x, [&] { return FetchIn(x->rep, W(key)); });
  }
  static void UnmonitoredFetch(FetchResult* out, H* x, Key key) { *out = FetchIn(x->rep, W(key)); }

  static bool Replace(H* x, Key key, Word val) {
    return LockedNoAllocation(x, [&] {
      Found f = Lookup(x->rep, W(key));
      if (f.node == nullptr) return false;
      f.node->val = val;
      return true;
    });
  }

  static bool Store(H* x, Key key, Word val) {
    return WithMonitor(&x->lock, [&] {
      Found f = Lookup(x->rep, W(key));
      if (f.node != nullptr) {
        f.node->val = val;
        return false;
      }
      InsertAt(x->rep, f.bucket, W(key), val);
      return true;
    });
  }

  static bool Insert(H* x, Key key, Word val) {
    return WithMonitor(&x->lock, [&] {
      Found f = Lookup(x->rep, W(key));
      if (f.node != nullptr) return false;
      InsertAt(x->rep, f.bucket, W(key), val);
      return true;
    });
  }

  static bool Delete(H* x, Key key) {
    return LockedNoAllocation(x, [&] {
      Found f = Lookup(x->rep, W(key));
      if (f.node == nullptr) return false;
      Unlink(x->rep, f);
      return true;
    });
  }

  static void Erase(H* x) {
    WithMonitor(&x->lock, [&] {
      BucketSeq* d = x->rep->data;
      for (Word i = 0; i < d->count; i++) d->heads[i] = nullptr;
      x->rep->size = 0;
    });
  }

  // Each step takes the lock; the action runs without it. Growth is held back until the
  // last enumeration of the table ends, then done as often as the pairs added need.
  static bool Pairs(H* x, const ProcDescriptor* action) {
    Cursor c{nullptr, 0};
    WithMonitor(&x->lock, [&] {
      x->rep->inhibitCount++;
      c.index = x->rep->data->count;
    });
    auto end = [x] {
      WithMonitor(&x->lock, [&] {
        Rep* r = x->rep;
        if (--r->inhibitCount == 0)
          while (r->size > r->sizeLimit) Grow(r);
      });
    };
    const bool quit = Guarded(
        [&] {
          for (;;) {
            Word key = 0, val = 0;
            const bool more = WithMonitor(&x->lock, [&] {
              if (!c.Step(x->rep->data)) return false;
              key = c.node->key;
              val = c.node->val;
              return true;
            });
            if (!more) return false;
            if (CallDesc(action, key, val) != 0) return true;
          }
        },
        end);
    end();
    return quit;
  }

  // Pairs without the lock and without holding growth back, over the buckets the table
  // had when the walk began.
  static bool UnmonitoredPairs(H* x, const ProcDescriptor* action) {
    const BucketSeq* d = x->rep->data;
    Cursor c{nullptr, d->count};
    while (c.Step(d))
      if (CallDesc(action, c.node->key, c.node->val) != 0) return true;
    return false;
  }

  static void Update(H* x, Key key, const ProcDescriptor* action) {
    WithMonitor(&x->lock, [&] {
      if (action == nullptr) return;
      Rep* r = x->rep;
      Found f = Lookup(r, W(key));
      UpdateAnswer a{RefTab::kNone, 0};
      if (f.node != nullptr) {
        CallDesc(action, &a, Word(1), f.node->val);
        if (a.op == RefTab::kDelete)
          Unlink(r, f);
        else if (a.op == RefTab::kStore)
          f.node->val = a.val;
      } else {
        CallDesc(action, &a, Word(0), Word(0));
        if (a.op == RefTab::kStore) InsertAt(r, f.bucket, W(key), a.val);
      }
    });
  }

  // A new table with the same fields and the same chains of new nodes; keys and values
  // are shared. The copy has no enumeration in progress.
  static H* Copy(H* x) {
    return WithMonitor(&x->lock, [&] {
      const Rep* src = x->rep;
      auto* rep = static_cast<Rep*>(KR_NewObject(sizeof(Rep), P::Types().rep));
      *rep = *src;
      rep->inhibitCount = 0;
      const BucketSeq* from = src->data;
      BucketSeq* to = NewSeq(from->count);
      rep->data = to;
      for (Word i = 0; i < from->count; i++) {
        PairNode** tail = &to->heads[i];
        for (const PairNode* n = from->heads[i]; n != nullptr; n = n->next) {
          auto* c = static_cast<PairNode*>(KR_NewObject(sizeof(PairNode), P::Types().node));
          c->key = n->key;
          c->val = n->val;
          *tail = c;
          tail = &c->next;
        }
      }
      auto* h = static_cast<H*>(KR_NewObject(sizeof(H), P::Types().handle));
      h->rep = rep;
      return h;
    });
  }
};

// Exports the procedures every table interface has, through the interface's Procs
// (S::GetSize ... S::Copy).
template <typename P, typename S>
void ExportTableProcs(InterfaceRecord* r) {
  using T = Table<P>;
  ExportProc<S::GetSize, &T::GetSize>(r);
  ExportProc<S::Fetch, &T::Fetch>(r);
  ExportProc<S::Replace, &T::Replace>(r);
  ExportProc<S::Store, &T::Store>(r);
  ExportProc<S::Insert, &T::Insert>(r);
  ExportProc<S::Delete, &T::Delete>(r);
  ExportProc<S::Erase, &T::Erase>(r);
  ExportProc<S::Pairs, &T::Pairs>(r);
  ExportProc<S::Update, &T::Update>(r);
  ExportProc<S::Copy, &T::Copy>(r);
}

}  // namespace tavro::tables

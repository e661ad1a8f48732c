// A slow, exact model of the chained tables: the chains as vectors (head first), the
// growth rule and the enumeration order, plus the table's contents as a std::map. The
// differential tests run the same operations on a table and on this model.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace basetest {

struct ChainModel {
  std::function<uint64_t(int)> hash;  // what the table computes for a model key
  std::vector<std::vector<int>> buckets;
  int32_t sizeLimit = 0;
  int inhibit = 0;
  std::map<int, uint64_t> contents;

  ChainModel(std::function<uint64_t(int)> h, uint32_t mod) : hash(std::move(h)) {
    uint32_t n = mod < 3 ? 2 : mod;
    buckets.assign(n, {});
    sizeLimit = int32_t(n);
  }
  size_t Count() const { return buckets.size(); }
  size_t BucketOf(int k) const { return size_t(hash(k) % buckets.size()); }

  void Grow() {
    static const uint32_t primes[] = {2,    5,    11,   23,   53,    113,   251,
                                      509,  1019, 2039, 4079, 8179, 16369, 32749};
    const uint32_t n = uint32_t(buckets.size());
    uint32_t m = 32749;
    for (uint32_t p : primes)
      if (p >= 2 * n) {
        m = p;
        break;
      }
    if (m == n) {
      sizeLimit = 2147483647;
      return;
    }
    sizeLimit = int32_t(m);
    std::vector<std::vector<int>> next(m);
    for (auto& chain : buckets)
      for (int k : chain) {
        auto& b = next[size_t(hash(k) % m)];
        b.insert(b.begin(), k);
      }
    buckets = std::move(next);
  }
  void Add(int k, uint64_t v) {
    auto& b = buckets[BucketOf(k)];
    b.insert(b.begin(), k);
    contents[k] = v;
    if (int32_t(contents.size()) > sizeLimit && inhibit == 0) Grow();
  }
  void Remove(int k) {
    auto& b = buckets[BucketOf(k)];
    for (auto it = b.begin(); it != b.end(); ++it)
      if (*it == k) {
        b.erase(it);
        break;
      }
    contents.erase(k);
  }
  // Store: TRUE when added.
  bool Store(int k, uint64_t v) {
    if (contents.count(k)) {
      contents[k] = v;
      return false;
    }
    Add(k, v);
    return true;
  }
  bool Insert(int k, uint64_t v) {
    if (contents.count(k)) return false;
    Add(k, v);
    return true;
  }
  bool Replace(int k, uint64_t v) {
    if (!contents.count(k)) return false;
    contents[k] = v;
    return true;
  }
  bool Delete(int k) {
    if (!contents.count(k)) return false;
    Remove(k);
    return true;
  }
  void Erase() {
    for (auto& b : buckets) b.clear();
    contents.clear();
  }
  void EndEnumeration() {
    if (--inhibit == 0)
      while (int32_t(contents.size()) > sizeLimit) Grow();
  }
  // Highest bucket first, each chain head first.
  std::vector<int> Order() const {
    std::vector<int> out;
    for (size_t i = buckets.size(); i-- > 0;)
      for (int k : buckets[i]) out.push_back(k);
    return out;
  }
};

}  // namespace basetest

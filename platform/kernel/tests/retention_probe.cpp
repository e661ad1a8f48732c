// The retention probe (retention_probe.h). Everything the search needs is prepared before
// the collection, since it runs inside the collector with every other thread stopped: it
// allocates nothing and takes no lock. What it keeps lives in malloc memory, which the
// collector does not scan, and it keeps the object's address hidden.
#include "platform/kernel/tests/retention_probe.h"

#include <cpuid.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gc.h>
#include <gc/gc_mark.h>
#include <link.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kernel_test {

void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

void WeakLink::Set(const void* object) {
  Reset();
  hidden_ = static_cast<Word>(GC_HIDE_POINTER(object));
  GC_general_register_disappearing_link(reinterpret_cast<void**>(&hidden_), object);
}

void WeakLink::Reset() {
  if (Hidden() != 0) GC_unregister_disappearing_link(reinterpret_cast<void**>(&hidden_));
  hidden_ = 0;
}

bool WeakLink::Cleared() const { return Hidden() == 0; }

Word WeakLink::Hidden() const { return __atomic_load_n(&hidden_, __ATOMIC_ACQUIRE); }

namespace {

constexpr int kMaxThreads = 128;
constexpr int kMaxStatics = 256;
constexpr int kMaxMappings = 8192;
constexpr int kMaxHits = 24;
constexpr Word kFrameSearchBytes = 32 * 1024;  // signal frame and handler frames above sp
constexpr Word kCollectorDeadBytes = 64 * 1024;

enum class Where { kStack, kStatic, kHeap, kCollectorDead };

struct Hit {
  Where where;
  int index;  // the thread or the static range
  Word at;    // the word's address
  Word holder, holderBytes;
  Word words[8];  // a heap holder's first words, as the collection found them
};

struct Thread {
  int tid;
  char name[32];
  Word sp;         // where the collector stopped it (for the collecting thread, the caller)
  Word top;        // the end of the mapping holding sp
  Word fpstate;    // the vector state its signal frame saved, 0 if not found
  Word xstate;     // its size
  Word gregs;      // the integer registers its signal frame saved, 0 if not found
  Word innermost;  // the stack pointer they hold: its innermost frame when it was stopped
  Word pc;         // the program counter they hold: where it was stopped
};

struct Mapping {
  Word low, high;
};

struct Range {
  Word low, high;
  Word loadedAt;
  char file[160];
};

struct Probe {
  Word hiddenTarget;
  Word collectorSp;
  Word hookSp;
  // The collecting thread's dead stack below the hook as the collector's marking left it
  // (the registers it saved among it), copied before the search's own frames go there.
  Word deadCopy[kCollectorDeadBytes / 8];
  int collectorTid;
  bool searched, marked;
  Word base, end;
  Thread threads[kMaxThreads];
  int nThreads;
  Range statics[kMaxStatics];
  int nStatics;
  Mapping mappings[kMaxMappings];
  int nMappings;
  Hit hits[kMaxHits];
  int nHits, moreHits;
  Word heapPages;  // pages of the collector's heap searched
};
Probe* gProbe;
GC_on_collection_event_proc gPrevious;

__attribute__((no_sanitize_address)) Word Load(Word a) { return *reinterpret_cast<Word*>(a); }

void Add(Probe& p, Where where, int index, Word at, Word holder = 0, Word holderBytes = 0) {
  if (p.nHits == kMaxHits) {
    p.moreHits++;
    return;
  }
  Hit& h = p.hits[p.nHits++];
  h = Hit{where, index, at, holder, holderBytes, {}};
  for (Word k = 0; holder != 0 && k < 8 && k * 8 < holderBytes; k++)
    h.words[k] = Load(holder + 8 * k);
}

__attribute__((no_sanitize_address)) void Scan(Probe& p, Word low, Word high, Where where,
                                               int index, Word holder = 0, Word bytes = 0) {
  for (Word a = (low + 7) & ~Word(7); a + 8 <= high; a += 8) {
    const Word w = Load(a);
    if (w >= p.base && w < p.end) Add(p, where, index, a, holder, bytes);
  }
}

// The stack pointer of a thread blocked in a system call (the collector's handler waits in
// one), from /proc: its last two fields are the stack pointer and the program counter.
Word BlockedSp(int tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", tid);
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = 0;
  const char* fields[16];
  int k = 0;
  for (char* s = text; *s != 0 && k < 16;) {
    while (*s == ' ' || *s == '\n') *s++ = 0;
    if (*s == 0) break;
    fields[k++] = s;
    while (*s != 0 && *s != ' ' && *s != '\n') s++;
  }
  if (k < 3) return 0;  // "running"
  return std::strtoull(fields[k - 2], nullptr, 16);
}

// Finds the signal frame above a stopped thread's stack pointer: the saved vector state
// (64-byte aligned, with the kernel's two magic words around it) and the integer registers,
// found by the machine context's pointer to that state.
__attribute__((no_sanitize_address)) void FindSignalFrame(Thread& t) {
  constexpr uint32_t kMagic1 = 0x46505853, kMagic2 = 0x46505845;
  const Word limit = std::min(t.top, t.sp + kFrameSearchBytes);
  for (Word f = (t.sp + 63) & ~Word(63); f + 512 + 64 <= limit; f += 64) {
    if (static_cast<uint32_t>(Load(f + 464)) != kMagic1) continue;
    const Word size = static_cast<uint32_t>(Load(f + 480));
    if (size < 512 || f + size + 4 > limit ||
        static_cast<uint32_t>(Load(f + size) & 0xffffffff) != kMagic2)
      continue;
    t.fpstate = f;
    t.xstate = size;
    for (Word a = t.sp & ~Word(7); a < f; a += 8) {
      if (Load(a) == f && a >= t.sp + 23 * 8) {
        t.gregs = a - 23 * 8;
        t.innermost = Load(t.gregs + 15 * 8);  // REG_RSP
        t.pc = Load(t.gregs + 16 * 8);         // REG_RIP
        break;
      }
    }
    return;
  }
}

// Every page of the collector's heap, for words in objects that marking reached.
__attribute__((no_sanitize_address)) void ScanHeap(Probe& p) {
  constexpr Word kPage = 4096;
  const Word least = reinterpret_cast<Word>(GC_least_plausible_heap_addr) & ~(kPage - 1);
  const Word greatest = reinterpret_cast<Word>(GC_greatest_plausible_heap_addr);
  for (int m = 0; m < p.nMappings; m++) {
    const Word low = std::max(p.mappings[m].low, least);
    const Word high = std::min(p.mappings[m].high, greatest + 1);
    for (Word page = low; page < high; page += kPage) {
      if (!GC_is_heap_ptr(reinterpret_cast<void*>(page))) continue;
      p.heapPages++;
      for (Word a = page; a < page + kPage && a + 8 <= high; a += 8) {
        const Word w = Load(a);
        if (w < p.base || w >= p.end) continue;
        void* holder = GC_base(reinterpret_cast<void*>(a));
        if (holder == nullptr || reinterpret_cast<Word>(holder) == p.base ||
            !GC_is_marked(holder))
          continue;
        Add(p, Where::kHeap, 0, a, reinterpret_cast<Word>(holder), GC_size(holder));
      }
    }
  }
}

__attribute__((no_sanitize_address)) void Search(Probe& p, Word hookSp) {
  void* base = GC_base(GC_REVEAL_POINTER(p.hiddenTarget));
  if (base == nullptr) return;
  p.base = reinterpret_cast<Word>(base);
  p.end = p.base + GC_size(base);
  p.marked = GC_is_marked(base) != 0;
  if (!p.marked) return;
  for (int i = 0; i < p.nThreads; i++) {
    Thread& t = p.threads[i];
    // The collecting thread from the hook's frame; what lay below it is in deadCopy.
    t.sp = t.tid == p.collectorTid ? hookSp : BlockedSp(t.tid);
    if (t.sp == 0) continue;
    for (int m = 0; m < p.nMappings; m++) {
      if (t.sp >= p.mappings[m].low && t.sp < p.mappings[m].high) t.top = p.mappings[m].high;
    }
    if (t.top == 0) continue;
    if (t.tid != p.collectorTid) FindSignalFrame(t);
    Scan(p, t.sp, t.top, Where::kStack, i);
  }
  for (int i = 0; i < p.nStatics; i++)
    Scan(p, p.statics[i].low, p.statics[i].high, Where::kStatic, i);
  for (Word k = 0; k < kCollectorDeadBytes / 8; k++) {
    const Word w = p.deadCopy[k];
    if (w >= p.base && w < p.end)
      Add(p, Where::kCollectorDead, 0, hookSp - kCollectorDeadBytes + 8 * k);
  }
  ScanHeap(p);
}

__attribute__((no_sanitize_address, noinline)) void CopyDead(Probe& p, Word hookSp) {
  for (Word k = 0; k < kCollectorDeadBytes / 8; k++)
    p.deadCopy[k] = Load(hookSp - kCollectorDeadBytes + 8 * k);
}

void OnCollectionEvent(GC_EventType event) {
  // The collecting thread's callee-saved registers may still hold its callers' values,
  // which the collector pushed as roots: saved into this frame, the search sees them.
  __builtin_unwind_init();
  if (gPrevious != nullptr) gPrevious(event);
  if (event == GC_EVENT_MARK_END && gProbe != nullptr && !gProbe->searched) {
    gProbe->searched = true;
    Word sp;
    asm volatile("mov %%rsp, %0" : "=r"(sp));
    gProbe->hookSp = sp;
    CopyDead(*gProbe, sp);
    Search(*gProbe, sp);
  }
}

int AddStatic(dl_phdr_info* info, size_t, void* data) {
  auto& p = *static_cast<Probe*>(data);
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0 || p.nStatics == kMaxStatics) continue;
    Range& r = p.statics[p.nStatics++];
    r.low = info->dlpi_addr + ph.p_vaddr;
    r.high = r.low + ph.p_memsz;
    r.loadedAt = info->dlpi_addr;
    const char* name = info->dlpi_name != nullptr && info->dlpi_name[0] != 0
                           ? info->dlpi_name
                           : "the program";
    std::snprintf(r.file, sizeof r.file, "%s", name);
  }
  return 0;
}

void Prepare(Probe& p) {
  p.collectorTid = static_cast<int>(syscall(SYS_gettid));
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || p.nThreads == kMaxThreads) continue;
      Thread& t = p.threads[p.nThreads];
      t = Thread{};
      t.tid = std::atoi(e->d_name);
      std::ifstream comm("/proc/self/task/" + std::string(e->d_name) + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind("GC-marker", 0) == 0) continue;  // the collector does not scan its markers
      std::snprintf(t.name, sizeof t.name, "%s", name.c_str());
      p.nThreads++;
    }
    closedir(d);
  }
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line) && p.nMappings < kMaxMappings;) {
    Mapping& r = p.mappings[p.nMappings++];
    r.low = std::strtoull(line.c_str(), nullptr, 16);
    r.high = std::strtoull(line.c_str() + line.find('-') + 1, nullptr, 16);
  }
  dl_iterate_phdr(&AddStatic, &p);
}

// Names what the vector state saved at `offset` holds, in the standard layout: the legacy
// area's xmm registers, and the parts of the wider ones at the offsets the processor gives.
std::string VectorRegister(Word offset) {
  if (offset >= 160 && offset < 160 + 16 * 16) return "xmm" + std::to_string((offset - 160) / 16);
  struct Part {
    unsigned component, bytesEach, first;
    const char* name;
    const char* part;
  } parts[] = {{2, 16, 0, "ymm", " (upper half)"},
               {6, 32, 0, "zmm", " (upper 256 bits)"},
               {7, 64, 16, "zmm", ""}};
  for (const Part& part : parts) {
    unsigned size, where, ecx, edx;
    if (__get_cpuid_count(0xD, part.component, &size, &where, &ecx, &edx) == 0 || size == 0)
      continue;
    if (offset >= where && offset < where + size)
      return part.name + std::to_string(part.first + (offset - where) / part.bytesEach) + part.part;
  }
  return "the saved x87 or other processor state";
}

std::string Describe(const Probe& p, const Hit& h) {
  std::ostringstream s;
  if (h.where == Where::kHeap) {
    s << "a reachable heap object at 0x" << std::hex << h.holder << std::dec << " of "
      << h.holderBytes << " bytes, at byte " << h.at - h.holder << "; its words:" << std::hex;
    for (Word k = 0; k < 8 && k * 8 < h.holderBytes; k++) s << " " << h.words[k];
    s << std::dec;
    return s.str();
  }
  if (h.where == Where::kCollectorDead) {
    s << "the collecting thread's dead stack, " << p.hookSp - h.at << " bytes below the "
      << "probe's search: the collector's frames during marking, or registers it saved there";
    return s.str();
  }
  if (h.where == Where::kStatic) {
    const Range& r = p.statics[h.index];
    s << "static data of " << r.file << " at +0x" << std::hex << h.at - r.loadedAt << std::dec;
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(h.at), &info) != 0 && info.dli_sname != nullptr)
      s << " (" << info.dli_sname << " + " << h.at - reinterpret_cast<Word>(info.dli_saddr) << ")";
    return s.str();
  }
  const Thread& t = p.threads[h.index];
  s << "the stack of thread " << t.name << " (" << t.tid << "): ";
  static const char* const kGregs[] = {"r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15",
                                       "rdi", "rsi", "rbp", "rbx", "rdx", "rax", "rcx", "rsp",
                                       "rip", "eflags", "csgsfs", "err", "trapno", "oldmask",
                                       "cr2"};
  if (t.tid == p.collectorTid && h.at < p.collectorSp) {
    s << "the collector's own frames on the collecting thread, or the registers it saved there";
  } else if (t.tid == p.collectorTid) {
    s << "a live frame of the collecting thread, " << h.at - p.collectorSp
      << " bytes above the probe's caller";
  } else if (t.fpstate != 0 && h.at >= t.fpstate && h.at < t.fpstate + t.xstate) {
    s << "register " << VectorRegister(h.at - t.fpstate) << ", saved in the signal frame the "
      << "collector stopped it with";
  } else if (t.gregs != 0 && h.at >= t.gregs && h.at < t.gregs + 23 * 8) {
    s << "register " << kGregs[(h.at - t.gregs) / 8] << ", saved in the signal frame the "
      << "collector stopped it with";
  } else if (t.gregs != 0) {
    const Word innermost = t.innermost;
    if (h.at >= innermost) {
      s << "a live frame, " << h.at - innermost << " bytes above its innermost frame";
    } else if (h.at + 128 >= innermost) {
      s << "the red zone below its innermost frame";
    } else {
      s << "dead stack " << innermost - h.at << " bytes below its innermost frame, under the "
        << "signal frame or the collector's handler frames";
    }
  } else {
    s << h.at - t.sp << " bytes above where the collector stopped it (no signal frame found)";
  }
  return s.str();
}

// Whether a word lies in the collecting thread's own frames: below the probe's caller.
bool InTheCollector(const Probe& p, const Hit& h) {
  return h.where == Where::kCollectorDead ||
         (h.where == Where::kStack && p.threads[h.index].tid == p.collectorTid &&
          h.at < p.collectorSp);
}

// What was searched, to tell an incomplete search from a root it does not know.
std::string Searched(const Probe& p) {
  std::ostringstream s;
  s << "no word found that points into it, in " << p.heapPages << " heap pages, " << p.nStatics
    << " static ranges and the stacks of";
  for (int i = 0; i < p.nThreads; i++) {
    const Thread& t = p.threads[i];
    s << " " << t.name << " (" << t.tid << (t.sp == 0 ? ", not stopped" : "")
      << (t.sp != 0 && t.top == 0 ? ", no stack" : "")
      << (t.tid != p.collectorTid && t.sp != 0 && t.gregs == 0 ? ", no signal frame" : "");
    Dl_info info;
    if (t.pc != 0 && dladdr(reinterpret_cast<void*>(t.pc), &info) != 0)
      s << ", stopped in " << (info.dli_sname != nullptr ? info.dli_sname : "?") << " of "
        << (info.dli_fname != nullptr ? info.dli_fname : "?");
    s << ")";
  }
  return s.str();
}

}  // namespace

std::string Retention::Text() const {
  std::string text;
  for (const std::string& line : holders) text += "\n  " + line;
  return text;
}

__attribute__((noinline)) Retention WhatKeepsAlive(const WeakLink& link) {
  Retention found;
  auto* p = static_cast<Probe*>(std::calloc(1, sizeof(Probe)));
  p->hiddenTarget = link.Hidden();
  if (p->hiddenTarget == 0) {
    std::free(p);
    return found;
  }
  Prepare(*p);
  Word sp;
  asm volatile("mov %%rsp, %0" : "=r"(sp));
  p->collectorSp = sp;
  gProbe = p;
  gPrevious = GC_get_on_collection_event();
  GC_set_on_collection_event(&OnCollectionEvent);
  KR_GCollect();
  GC_set_on_collection_event(gPrevious);
  gProbe = nullptr;
  found.alive = p->marked;
  if (p->marked) {
    found.onlyTheCollector = p->nHits > 0 && p->moreHits == 0;
    for (int i = 0; i < p->nHits; i++) {
      found.holders.push_back(Describe(*p, p->hits[i]));
      found.onlyTheCollector = found.onlyTheCollector && InTheCollector(*p, p->hits[i]);
    }
    if (p->moreHits > 0) found.holders.push_back("and " + std::to_string(p->moreHits) + " more");
    if (p->nHits == 0) found.holders.push_back(Searched(*p));
  }
  std::free(p);
  return found;
}

bool OnlyTheCollectorKeeps(const WeakLink& link, const std::string& what, bool report) {
  const Retention kept = WhatKeepsAlive(link);
  if (kept.onlyTheCollector) {
    std::printf("%s is kept alive by the collector's own frames:%s\n", what.c_str(),
                kept.Text().c_str());
    return true;
  }
  if (report) ADD_FAILURE() << what << " is kept alive by" << kept.Text();
  return false;
}

}  // namespace kernel_test

// The stand-in CII test device: its state, its object table and the frame of every call.
// Procedures are grouped by topic in device.cpp (the device, matrices, colour, clean-up),
// paths.cpp (sinks, fills, strokes, clipping), text.cpp (fonts and Show) and images.cpp
// (colour operators, images and halftone screens).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "imagingtests/cii.h"
#include "platform/cii/canvas.h"
#include "platform/cii/trace.h"

namespace ciidevice {

// The page: US letter at one pixel per unit, with the initial matrix turning y upwards.
constexpr int kPageWidth = 612, kPageHeight = 792;
// Calls nested deeper than this (a client calling the device from its callbacks, again
// and again) are refused.
constexpr int kMaxDepth = 32;

enum class Kind { ColorOperator, Font, Halftone };

struct ColorOperatorState {
  int components = 1;  // 1 gray, 3 RGB
  CII_SampleRange range{1, 0};
  int transferCount = 0;
  std::vector<float> transfer[3];  // copied when the operator is made
};

struct FontState {
  std::string name;
  float matrix[6] = {1, 0, 0, 1, 0, 0};  // glyph space to the font's space
  bool atom = false;                     // an atom maps glyph space to device space
  bool bold = false, italic = false;
};

struct Object {
  Kind kind = Kind::Font;
  int id = 0;
  bool alive = true;
  ColorOperatorState colorOperator;
  FontState font;
  std::vector<Screen> screens;  // halftone properties
  uint64_t screenVersion = 0;   // for halftone properties given by GetHalftoneProperties
};

struct PathElement {
  enum Type { Move, Line, Curve, Conic } type;
  CII_VectorRep p[3];
  float s;
};

struct Device {
  uint32_t magic;
  CII_ObjectRep rep;          // the handle points here; rep.data points to this record
  CII_PathSinkObjectRep sink;  // one sink, busy while a path is generated
  Trace trace;
  Canvas canvas{kPageWidth, kPageHeight};
  std::string picturePath;

  bool destroyed = false, destroying = false;
  int depth = 0;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  float initial[6] = {1, 0, 0, -1, 0, float(kPageHeight)};

  Paint color{0, 0, 0, nullptr};
  bool colorIsGray = true;  // set by SetGray: drawn through the black screen

  std::vector<Screen> screens;  // the current halftone properties
  uint64_t screenVersion = 0;   // counts changes of screens
  CII_HalftoneProperties lastGot = nullptr;  // what GetHalftoneProperties gave last

  std::vector<CII_CleanupObject> cleanups;  // in registration order

  bool sinkBusy = false;
  CII_RES sinkError = CII_RES_ok;
  std::vector<PathElement> path;

  std::set<std::pair<int, CII_CharCode>> glyphCache;  // characters made already

  std::unordered_map<const void*, Object> objects;  // by the record handed out
  std::unordered_map<const void*, std::string> clientIds;  // client objects seen
  std::vector<const void*> records;  // records handed out, kept for the device's life
  int nextId = 1;

  std::string IdOf(const void* object) const;  // "font#3", "NIL", "unknown"
  std::string ClientId(const void* object, const char* kind);
  // Makes a record of one int, registered as a new live object of the kind.
  template <typename Record>
  Object& Make(Kind kind, Record** record) {
    Record* r = new Record{nextId};
    records.push_back(r);
    *record = r;
    Object o;
    o.kind = kind;
    o.id = nextId++;
    return objects.emplace(r, std::move(o)).first->second;
  }
  const Screen* BlackScreen() const;
  Paint CurrentPaint() const;
};

inline constexpr uint32_t kDeviceMagic = 0x43494944;  // "CIID"

// The frame of one call into the device: finds the device, refuses calls on a destroyed
// device and calls nested too deeply, and writes the trace line.
class Call {
 public:
  Call(CII_Handle h, const std::string& line);
  Call(Device* d, const std::string& line);  // for the sink's procedures
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call();

  bool Refused() const { return refused_ != CII_RES_ok; }
  CII_RES Refusal() const { return refused_; }
  Device& D() { return *dev_; }
  CII_RES Return(CII_RES res, const std::string& outs = {});
  // An error: a note in the trace, a line on stderr, and the result.
  CII_RES Fail(CII_RES res, const std::string& why);
  // Looks up an object of this device; on failure it writes the error and gives NIL.
  Object* Find(const void* record, Kind kind, CII_RES* res);

 private:
  void Start(const std::string& line);
  Device* dev_ = nullptr;
  std::string line_;
  CII_RES refused_ = CII_RES_ok;
  bool counted_ = false;  // counted in the device's depth
  bool ended_ = false;
};

// Callbacks into client code go through here: the line is written, the depth counted.
class Callback {
 public:
  Callback(Device& d, const std::string& line);
  ~Callback();
  CII_RES Return(CII_RES res, const std::string& outs = {});

 private:
  Device& dev_;
  bool ended_ = false;
};

// The device behind a handle, or NIL when the handle is not a test device.
Device* DeviceOf(CII_Handle h);
// The trace name of an object seen through the handle ("?" when h is not a device).
std::string IdIn(CII_Handle h, const void* object);

// The number a client stored in an enumeration field: a C client may store any int, and
// C++ must not load a value outside the enumeration's range as the enumeration.
template <typename E>
int Raw(const E& field) {
  static_assert(sizeof(E) == sizeof(int));
  int v;
  std::memcpy(&v, &field, sizeof v);
  return v;
}

// An object out-argument is NIL until the call succeeds.
template <typename T>
void ClearOut(T** out) {
  if (out != nullptr) *out = nullptr;
}

bool Finite(const float* v, int n);

// The Destroy procedures of the device's objects.
CII_RES DestroyObject(CII_Handle h, const char* procedure, const void* record, Kind kind);

// The procedures, installed in the object by CII_TestDevice.
void InstallPathProcedures(CII_ObjectRep& rep);
void InstallTextProcedures(CII_ObjectRep& rep);
void InstallImageProcedures(CII_ObjectRep& rep);
void InitSink(Device& d);
void ForgetFont(Device& d, int id);  // drops a font's characters from the cache

}  // namespace ciidevice

// The stand-in CII test device: making it, the frame of every call, Destroy and the
// clean-up objects, matrices, colours, and the procedures it does not provide.
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/cii/device.h"

namespace ciidevice {

// ---------------------------------------------------------------------------------------
// Objects, calls and callbacks
// ---------------------------------------------------------------------------------------

namespace {

// The prefix of ids such as "colorop#1"; "object" covers any value outside the three kinds.
const char* KindName(Kind k) {
  switch (k) {
    case Kind::ColorOperator: return "colorop";
    case Kind::Font: return "font";
    case Kind::Halftone: return "halftone";
  }
  return "object";
}

void Complain(const std::string& line, const std::string& why) {
  std::fprintf(stderr, "cii test device: %s: error: %s\n", line.c_str(), why.c_str());
}

}  // namespace

Device* DeviceOf(CII_Handle h) {
  if (h == nullptr) return nullptr;
  Device* d = static_cast<Device*>(h->data);
  // A handle counts only if its data points at a Device with the magic value whose own rep is this
  // very handle; any other record gives nullptr.
  if (d == nullptr || d->magic != kDeviceMagic || &d->rep != h) return nullptr;
  return d;
}

std::string IdIn(CII_Handle h, const void* object) {
  const Device* d = DeviceOf(h);
  return d != nullptr ? d->IdOf(object) : "?";
}

// Device objects are looked up first ("font#2"), then client ids given by ClientId, and anything
// else is "unknown".
std::string Device::IdOf(const void* object) const {
  if (object == nullptr) return "NIL";
  if (auto it = objects.find(object); it != objects.end())
    return std::string(KindName(it->second.kind)) + "#" + std::to_string(it->second.id);
  if (auto it = clientIds.find(object); it != clientIds.end()) return it->second;
  return "unknown";
}

// The first sight of an object gives it kind#n from nextId, which is then incremented; later calls
// return that same text. NIL gets no entry.
std::string Device::ClientId(const void* object, const char* kind) {
  if (object == nullptr) return "NIL";
  auto [it, added] = clientIds.emplace(object, std::string());
  if (added) it->second = std::string(kind) + "#" + std::to_string(nextId++);
  return it->second;
}

// The first screen with black toner, in list order; with none, a gray is drawn flat.
const Screen* Device::BlackScreen() const {
  for (const Screen& s : screens)
    if (s.toner == CII_TONER_BLACK) return &s;
  return nullptr;
}

Paint Device::CurrentPaint() const {
  Paint p = color;
  // Only a colour set by SetGray gets the screen; RGB and HSV colours are drawn flat.
  p.screen = colorIsGray ? BlackScreen() : nullptr;
  return p;
}

Call::Call(CII_Handle h, const std::string& line) {
  dev_ = DeviceOf(h);
  if (dev_ == nullptr) {
    // With no device there is no trace to write, so only stderr gets the complaint. ended_ stops
    // the destructor from touching the null dev_.
    Complain(line, h == nullptr ? "NIL handle" : "the handle is not a test device");
    refused_ = h == nullptr ? CII_RES_nilFault : CII_RES_illegalArguments;
    ended_ = true;
    return;
  }
  Start(line);
}

Call::Call(Device* d, const std::string& line) : dev_(d) { Start(line); }

void Call::Start(const std::string& line) {
  // The line is begun before the checks, so a refused call still shows up in the trace with its
  // error note.
  dev_->trace.Begin(line);
  line_ = line;
  if (dev_->destroyed) {
    refused_ = Fail(CII_RES_invalidOperationSequence, "the device was destroyed");
  } else if (dev_->depth >= kMaxDepth) {
    refused_ = Fail(CII_RES_stackOverflow, "calls nested too deeply");
  } else {
    // depth is raised only for accepted calls, and counted_ makes Return lower it only for those.
    dev_->depth++;
    counted_ = true;
  }
}

Call::~Call() {
  // A call that goes out of scope without Return still closes its trace entry, as ok.
  if (!ended_) Return(CII_RES_ok);
}

CII_RES Call::Return(CII_RES res, const std::string& outs) {
  // Only the first Return writes; later ones hand back res unchanged.
  if (ended_) return res;
  ended_ = true;
  if (counted_) dev_->depth--;
  dev_->trace.End(ResultName(res) + (outs.empty() ? "" : " " + outs));
  return res;
}

CII_RES Call::Fail(CII_RES res, const std::string& why) {
  // The error note is written only while the trace entry is open, but stderr gets it every time.
  if (!ended_) dev_->trace.Note("error: " + why);
  Complain(line_, why);
  return Return(res);
}

// Checks in order: NIL gives nilFault, an unknown record illegalArguments, the wrong kind
// wrongType, a dead object invalidOperationSequence. Each one ends the call through Fail, so the
// caller must return *res at once.
Object* Call::Find(const void* record, Kind kind, CII_RES* res) {
  const std::string what = KindName(kind);
  if (record == nullptr) {
    *res = Fail(CII_RES_nilFault, "NIL " + what);
    return nullptr;
  }
  auto it = dev_->objects.find(record);
  if (it == dev_->objects.end()) {
    *res = Fail(CII_RES_illegalArguments, "not an object of this device");
    return nullptr;
  }
  Object& o = it->second;
  if (o.kind != kind) {
    *res = Fail(CII_RES_wrongType, dev_->IdOf(record) + " is not a " + what);
    return nullptr;
  }
  if (!o.alive) {
    *res = Fail(CII_RES_invalidOperationSequence, dev_->IdOf(record) + " was destroyed");
    return nullptr;
  }
  return &o;
}

CII_RES DestroyObject(CII_Handle h, const char* procedure, const void* record, Kind kind) {
  Call c(h, std::string(procedure) + "(" + IdIn(h, record) + ")");
  if (c.Refused()) return c.Refusal();
  CII_RES res = CII_RES_ok;
  Object* o = c.Find(record, kind, &res);
  if (o == nullptr) return res;
  // The object is marked dead, not erased, so a second Destroy reports "was destroyed" and the
  // leak check at Destroy skips it.
  o->alive = false;
  if (kind == Kind::Font) ForgetFont(c.D(), o->id);
  return c.Return(CII_RES_ok);
}

Callback::Callback(Device& d, const std::string& line) : dev_(d) {
  dev_.trace.Begin(line);
  // Unlike Call, there is no destroyed or depth check, but depth still rises, so client calls made
  // from inside the callback count towards kMaxDepth.
  dev_.depth++;
}

Callback::~Callback() {
  if (!ended_) Return(CII_RES_ok);
}

CII_RES Callback::Return(CII_RES res, const std::string& outs) {
  if (ended_) return res;
  ended_ = true;
  dev_.depth--;
  dev_.trace.End(ResultName(res) + (outs.empty() ? "" : " " + outs));
  return res;
}

// ---------------------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------------------

bool Finite(const float* v, int n) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

namespace {

CII_RES SetMatrix(CII_Handle h, float* m) {
  Call c(h, "SetMatrix(" + Matrix(m) + ")");
  if (c.Refused()) return c.Refusal();
  if (m == nullptr) return c.Fail(CII_RES_nilFault, "NIL matrix");
  // Only finiteness is checked here; a singular matrix is accepted, and the drawing calls skip it
  // through Drawable.
  if (!Finite(m, 6)) return c.Fail(CII_RES_illegalTransformation, "matrix not finite");
  std::copy(m, m + 6, c.D().matrix);
  return c.Return(CII_RES_ok);
}

CII_RES GiveMatrix(Call& c, const float* from, float* out) {
  if (c.Refused()) return c.Refusal();
  if (out == nullptr) return c.Fail(CII_RES_nilFault, "NIL matrix");
  std::copy(from, from + 6, out);
  return c.Return(CII_RES_ok, Matrix(out));
}

CII_RES GetMatrix(CII_Handle h, float* out) {
  Call c(h, "GetMatrix");
  // Refused is tested first because D() has no device behind it on a bad handle; GiveMatrix
  // returns before it would use the null pointer.
  return GiveMatrix(c, c.Refused() ? nullptr : c.D().matrix, out);
}

CII_RES GetInitialMatrix(CII_Handle h, float* out) {
  Call c(h, "GetInitialMatrix");
  return GiveMatrix(c, c.Refused() ? nullptr : c.D().initial, out);
}

// ---------------------------------------------------------------------------------------
// Colour
// ---------------------------------------------------------------------------------------

// Components must lie in 0..1 (NaN does not).
CII_RES CheckComponents(Call& c, const float* v, int n) {
  if (v == nullptr) return c.Fail(CII_RES_nilFault, "NIL colour");
  for (int i = 0; i < n; i++)
    if (!(v[i] >= 0 && v[i] <= 1)) return c.Fail(CII_RES_illegalColor, "component outside 0..1");
  return CII_RES_ok;
}

CII_RES SetGray(CII_Handle h, float* gray) {
  Call c(h, "SetGray(" + Floats(gray, 1) + ")");
  if (c.Refused()) return c.Refusal();
  if (CII_RES r = CheckComponents(c, gray, 1)) return r;
  // 0 is black, 1 white.
  c.D().color = Paint{*gray, *gray, *gray, nullptr};
  c.D().colorIsGray = true;
  return c.Return(CII_RES_ok);
}

CII_RES SetRGB(CII_Handle h, float* rgb) {
  Call c(h, "SetRGB(" + Floats(rgb, 3) + ")");
  if (c.Refused()) return c.Refusal();
  if (CII_RES r = CheckComponents(c, rgb, 3)) return r;
  c.D().color = Paint{rgb[0], rgb[1], rgb[2], nullptr};
  c.D().colorIsGray = false;
  return c.Return(CII_RES_ok);
}

CII_RES SetHSV(CII_Handle h, float* hsv) {
  Call c(h, "SetHSV(" + Floats(hsv, 3) + ")");
  if (c.Refused()) return c.Refusal();
  if (CII_RES r = CheckComponents(c, hsv, 3)) return r;
  const double hue6 = double(hsv[0]) * 6, s = hsv[1], v = hsv[2];
  const double sector = std::floor(hue6), f = hue6 - sector;
  // h = 0.5, s = 1, v = 1: hue6 = 3, sector 3, f = 0, p = 0, q = 1, so row {p, q, v} gives cyan
  // (0, 1, 1).
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  // h = 1 gives sector 6, and 6 % 6 = 0 picks the same row as h = 0.
  const double* x = rgb[int(sector) % 6];  // hue 1 is hue 0
  c.D().color = Paint{x[0], x[1], x[2], nullptr};
  c.D().colorIsGray = false;
  return c.Return(CII_RES_ok);
}

// ---------------------------------------------------------------------------------------
// Clean-up objects and Destroy
// ---------------------------------------------------------------------------------------

constexpr size_t kMaxCleanups = 1 << 16;

CII_RES RegisterCleanupObject(CII_Handle h, CII_CleanupObject object) {
  Device* d = DeviceOf(h);
  // The id is given before the call begins, so the trace line can name the object. The same object
  // may be registered more than once, and each registration is its own entry.
  Call c(h, "RegisterCleanupObject(" + (d ? d->ClientId(object, "cleanup") : "?") + ")");
  if (c.Refused()) return c.Refusal();
  if (object == nullptr) return c.Fail(CII_RES_nilFault, "NIL clean-up object");
  if (object->Cleanup == nullptr) return c.Fail(CII_RES_nilFault, "clean-up object without procedure");
  // Registering is refused while Destroy is emptying the list.
  if (c.D().destroying) return c.Fail(CII_RES_invalidOperationSequence, "the device is being destroyed");
  if (c.D().cleanups.size() >= kMaxCleanups) return c.Fail(CII_RES_insufficientMemory, "too many clean-up objects");
  c.D().cleanups.push_back(object);
  return c.Return(CII_RES_ok);
}

// Takes back the most recent registration of the object.
CII_RES UnRegisterCleanupObject(CII_Handle h, CII_CleanupObject object) {
  Device* d = DeviceOf(h);
  Call c(h, "UnRegisterCleanupObject(" + (d ? d->ClientId(object, "cleanup") : "?") + ")");
  if (c.Refused()) return c.Refusal();
  if (object == nullptr) return c.Fail(CII_RES_nilFault, "NIL clean-up object");
  auto& list = c.D().cleanups;
  auto it = std::find(list.rbegin(), list.rend(), object);
  if (it == list.rend()) return c.Fail(CII_RES_illegalArguments, "the object is not registered");
  // std::next(it).base() is the forward iterator to the element that it points at. In [a, b, a],
  // removing a erases the last entry.
  list.erase(std::next(it).base());
  return c.Return(CII_RES_ok);
}

// Calls the clean-up objects still registered, most recent registration first, reports
// the objects never destroyed, and writes the picture. The record stays, so that a later
// call is recognised as use after Destroy.
CII_RES Destroy(CII_Handle h) {
  Call c(h, "Destroy");
  if (c.Refused()) return c.Refusal();
  Device& d = c.D();
  // destroying, set before the loop, also refuses registrations and a nested Destroy made from
  // inside a clean-up.
  if (d.destroying) return c.Fail(CII_RES_invalidOperationSequence, "Destroy inside Destroy");
  d.destroying = true;
  while (!d.cleanups.empty()) {
    CII_CleanupObject o = d.cleanups.back();
    // The entry is removed before its callback runs, so the callback already sees the list without
    // it.
    d.cleanups.pop_back();
    Callback cb(d, "Cleanup(" + d.ClientId(o, "cleanup") + ")");
    cb.Return(o->Cleanup(o, h));
  }
  std::vector<std::pair<int, const void*>> leaks;
  for (const auto& [record, o] : d.objects)
    if (o.alive) leaks.emplace_back(o.id, record);
  // Sorting by id reports leaks in the order the objects were made, not in pointer order.
  std::sort(leaks.begin(), leaks.end());
  for (const auto& leak : leaks) d.trace.Note("leak: " + d.IdOf(leak.second));
  // destroyed is set before the picture is written, so even after a write failure any later call
  // is refused.
  d.destroyed = true;
  if (!d.canvas.WritePng(d.picturePath))
    return c.Fail(CII_RES_ioError, "cannot write the picture " + d.picturePath);
  return c.Return(CII_RES_ok);
}

// ---------------------------------------------------------------------------------------
// Procedures the device does not provide: the call is recorded, an object out-argument
// is set to NIL, and the result is notImplemented.
// ---------------------------------------------------------------------------------------

template <size_t N>
struct Name {
  char text[N];
  // A literal type that holds the string with its terminating NUL, so a string literal can be a
  // template argument.
  constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <typename T>
void ClearIfOut(T** out) {
  ClearOut(out);
}
template <typename T>
void ClearIfOut(T) {}  // not an object out-argument

template <Name N, typename F>
struct NotProvided;
template <Name N, typename... A>
struct NotProvided<N, CII_RES (*)(CII_Handle, A...)> {
  // The specialisation takes its parameter types from the slot's function-pointer type, so Proc
  // has exactly the slot's signature.
  static CII_RES Proc(CII_Handle h, A... a) {
    Call c(h, N.text);
    if (c.Refused()) return c.Refusal();
    (ClearIfOut(a), ...);
    return c.Fail(CII_RES_notImplemented, "not provided by the test device");
  }
};

// #slot turns the slot's name into the text of the trace line.
#define CII_NOT_PROVIDED(slot) rep.slot = NotProvided<#slot, decltype(rep.slot)>::Proc

void InstallDeviceProcedures(CII_ObjectRep& rep) {
  rep.Destroy = Destroy;
  rep.SetMatrix = SetMatrix;
  rep.GetMatrix = GetMatrix;
  rep.GetInitialMatrix = GetInitialMatrix;
  rep.SetGray = SetGray;
  rep.SetRGB = SetRGB;
  rep.SetHSV = SetHSV;
  rep.RegisterCleanupObject = RegisterCleanupObject;
  rep.UnRegisterCleanupObject = UnRegisterCleanupObject;
  CII_NOT_PROVIDED(DestroyColor);
  CII_NOT_PROVIDED(DestroyClipper);
  CII_NOT_PROVIDED(SetInitialMatrix);
  CII_NOT_PROVIDED(MakeCMYKColorOperator);
  CII_NOT_PROVIDED(MakeHighlightColorOperator);
  CII_NOT_PROVIDED(MakeColor);
  CII_NOT_PROVIDED(MakeSampledBlack);
  CII_NOT_PROVIDED(SetColor);
  CII_NOT_PROVIDED(SetCMYK);
  CII_NOT_PROVIDED(GetColor);
  CII_NOT_PROVIDED(GetClipper);
  CII_NOT_PROVIDED(SetClipper);
  CII_NOT_PROVIDED(BuildClipperBegin);
  CII_NOT_PROVIDED(BuildClipperEnd);
  CII_NOT_PROVIDED(MaskBitmap);
  CII_NOT_PROVIDED(DestroyMaskProgram);
  CII_NOT_PROVIDED(MakeMaskProgram);
  CII_NOT_PROVIDED(MaskDeviceBoxes);
  CII_NOT_PROVIDED(MaskStreamBits);
  CII_NOT_PROVIDED(ApplyCCITTFacsimileDecompressionFilter);
  CII_NOT_PROVIDED(SetSeparation);
  CII_NOT_PROVIDED(SetOutputBuffers);
  CII_NOT_PROVIDED(SetColorTable);
  CII_NOT_PROVIDED(MakeLookupTable);
  CII_NOT_PROVIDED(DestroyLookupTable);
  CII_NOT_PROVIDED(SetColorLookupTable);
  CII_NOT_PROVIDED(GetColorLookupTable);
  CII_NOT_PROVIDED(Sync);
}

#undef CII_NOT_PROVIDED

// ---------------------------------------------------------------------------------------
// Making the device
// ---------------------------------------------------------------------------------------

// The 4 x 4 dispersed-dot screen the device starts with.
Screen DefaultScreen() {
  // Each entry v becomes the threshold v * 16 + 8, so 0 gives 8 and 15 gives 248.
  static const int kOrder[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  Screen s;
  s.toner = CII_TONER_BLACK;
  s.maxSample = 255;
  s.sSize = s.fSize = 4;
  for (int v : kOrder) s.thresholds.push_back(uint32_t(v * 16 + 8));
  s.hasType = true;
  s.type = "default";
  return s;
}

// The outputs are named after the file of the program that made the device:
// libciicheck.so gives ciicheck; a second device of the same program gets "-2".
std::string OutputName(const void* caller) {
  std::string name = "cii";
  Dl_info info;
  if (dladdr(caller, &info) != 0 && info.dli_fname != nullptr) {
    std::string base = info.dli_fname;
    // With no '/', npos + 1 wraps round to 0 and the whole name is kept. "/x/libciicheck.so" gives
    // "libciicheck.so", then "ciicheck".
    base = base.substr(base.find_last_of('/') + 1);
    if (base.rfind("lib", 0) == 0) base = base.substr(3);
    base = base.substr(0, base.find('.'));
    for (char& ch : base)
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-') ch = '_';
    if (!base.empty()) name = base;
  }
  // made counts per name over the whole process: the second device made by ciicheck writes
  // ciicheck-2.trace.
  static std::map<std::string, int> made;
  const int n = ++made[name];
  return n == 1 ? name : name + "-" + std::to_string(n);
}

}  // namespace
}  // namespace ciidevice

// The single entry point. It always gives a device: when the trace file cannot be made
// the device still works and says so on stderr.
extern "C" __attribute__((visibility("default"))) CII_Handle CII_TestDevice(void) {
  using namespace ciidevice;
  // The return address must be taken inside this function itself, so that dladdr names the library
  // that called CII_TestDevice.
  const void* caller = __builtin_return_address(0);
  Device* d = new Device();
  // Setting both the magic value and rep.data to the record itself is what makes DeviceOf accept
  // the handle.
  d->magic = kDeviceMagic;
  d->rep.data = d;
  InstallDeviceProcedures(d->rep);
  InstallPathProcedures(d->rep);
  InstallTextProcedures(d->rep);
  InstallImageProcedures(d->rep);
  InitSink(*d);
  // With this screen in place, a gray is halftoned from the very first SetGray.
  d->screens.push_back(DefaultScreen());

  const char* dir = std::getenv("CII_TESTDEVICE_DIR");
  // An unset or empty variable sends the outputs to the current directory.
  const std::string base =
      std::string(dir != nullptr && *dir != 0 ? dir : ".") + "/" + OutputName(caller);
  if (!d->trace.Open(base + ".trace"))
    std::fprintf(stderr, "cii test device: cannot write %s.trace: %s\n", base.c_str(),
                 std::strerror(errno));
  d->picturePath = base + ".png";
  // This makes "CII_TestDevice -> device 612 x 792" the first trace line, which the program checks
  // expect.
  d->trace.Begin("CII_TestDevice");
  d->trace.End("device " + std::to_string(kPageWidth) + " x " + std::to_string(kPageHeight));
  return &d->rep;
}

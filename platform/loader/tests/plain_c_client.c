/* A plain C client of the core: it uses nothing but dlopen/dlsym on the core library and
 * the KR_ entry points. It starts the core, installs a package with one module that
 * exports an interface, commits, then imports the interface at the top level and calls
 * through it. The first call goes through the start trap, which starts the package and
 * the module before the call is passed on. Exit status 0 means every check held. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef uintptr_t Word;
typedef struct { Word code, env; } Desc;
typedef struct { const char* name; Word type; void* binding; Word slotCount; Word slots[1]; } Iface;

static Word (*install_core)(Word);
static const char* (*push_scope)(const char*);
static Word (*pop_scope)(Word);
static Word (*hide_names)(Word);
static Iface* (*export_interface)(const char*, Word, Word);
static Iface* (*import_interface)(const char*, Word, Word);
static const char* (*declare_frame)(const char*, void*, Word, Desc*);
static Iface* (*export_proc_s)(Iface*, Desc*, Word);
static void (*import_proc_s)(Iface*, Word);
static void (*add_control)(const char*);
static void* (*first_control)(void);
static void (*commit)(void);
static Word (*type_index_s)(const void*);
static Word (*is_bound)(const Desc*);

/* The module's global frame. */
static struct { Desc main, add; int started; } frame;
static Word MainBody(Word self) { (void)self; frame.started = 1; return 0; }
static Word Add(Word a, Word b, Word self) { (void)self; return a + b; }

static const unsigned char kTypeString[] = {0, 3, 0, 3, 0x8E, 0xA9, 0x01, 0};

static int failures = 0;
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) { fprintf(stderr, "check failed: %s\n", #cond); failures++; } \
  } while (0)

#define LOAD(var, name)                                               \
  do {                                                                \
    *(void**)(&var) = dlsym(core, name);                              \
    if (!var) { fprintf(stderr, "missing %s\n", name); return 2; }    \
  } while (0)

int main(int argc, char** argv) {
  if (argc < 2) { fprintf(stderr, "usage: plain_c_client CORE.so\n"); return 2; }
  void* core = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
  if (!core) { fprintf(stderr, "%s\n", dlerror()); return 2; }
  LOAD(install_core, "KR_install_TavroCore");
  LOAD(push_scope, "KR_PushScope");
  LOAD(pop_scope, "KR_PopScope");
  LOAD(hide_names, "KR_HideNames");
  LOAD(export_interface, "KR_ExportInterface");
  LOAD(import_interface, "KR_ImportInterface");
  LOAD(declare_frame, "KR_DeclareGlobalFrame");
  LOAD(export_proc_s, "KR_ExportProcS");
  LOAD(import_proc_s, "KR_ImportProcS");
  LOAD(add_control, "KR_AddControl");
  LOAD(first_control, "KR_FirstControl");
  LOAD(commit, "KR_CommitInstallation");
  LOAD(type_index_s, "KR_GetTypeIndexS");
  LOAD(is_bound, "KR_IsBound");

  install_core(0);

  /* The package CAdderPackage with its module CAdderImpl exporting CAdder.Add. */
  Word type = type_index_s(kTypeString);
  push_scope("CAdderPackage");
  export_interface("CAdder", 0, 0);
  hide_names(0);
  frame.main.code = (Word)&MainBody;
  frame.add.code = (Word)&Add;
  declare_frame("CAdderImpl", &frame, type, &frame.main);
  Iface* exported = export_interface("CAdder", type, 1);
  export_proc_s(exported, &frame.add, 0x04080002); /* one-word result, two words, slot 0 */
  add_control("CAdderImpl");
  void* config = first_control();
  pop_scope(0);
  commit();

  /* A client at the top level imports the interface by name and type. */
  Iface* imported = import_interface("CAdder", type, 1);
  CHECK(imported != NULL);
  if (!imported) return 1;
  import_proc_s(imported, 0x04080002);
  CHECK(config != NULL);
  CHECK(strcmp(imported->name, "CAdder") == 0);
  Desc* d = (Desc*)imported->slots[0];
  CHECK(d == &frame.add);
  CHECK(is_bound(d));
  CHECK(!frame.started);
  Word r = ((Word(*)(Word, Word, Word))d->code)(40, 2, (Word)d);
  CHECK(r == 42);
  CHECK(frame.started);
  CHECK(d->code == (Word)&Add); /* the start trap is gone after the start */
  r = ((Word(*)(Word, Word, Word))d->code)(5, 6, (Word)d);
  CHECK(r == 11);
  if (failures == 0) printf("plain C client: package installed, bound, started, called\n");
  return failures == 0 ? 0 : 1;
}

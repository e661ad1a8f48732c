// A shared library without unit entry points, which the host must refuse.
extern "C" int NotAUnit() { return 0; }

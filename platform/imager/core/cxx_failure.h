// The stand-in's own C++ code (containers, strings, zlib buffers) reports failure with C++
// exceptions, which must never leave through the world's procedure calls: every entry from
// the world that runs such code runs it through CatchCxx and turns what it caught into the
// command's failure or the interface's own error.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

namespace imager {

// Runs body; gives "" when it returned, else what stopped it. The world's own transfers
// (a forced unwind, no std::exception) pass through untouched.
template <typename Fn>
std::string CatchCxx(Fn&& body) {
  try {
    body();
    return {};
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  } catch (const std::length_error&) {
    return "not enough memory";
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace imager

// A master page drawn as a PNG picture a person can open: upright (x to the right, y up
// on the page becomes up in the picture), one picture pixel per sample of the first
// layer, white paper with each layer's colour multiplied in where its samples are set.
#pragma once

#include <string>

#include "platform/imager/core/master_format.h"

namespace imager {

// Writes the page to path; false with the reason when it cannot.
bool WritePagePng(const MasterPage& page, const std::string& path, std::string* error);

}  // namespace imager

// What the source files of the tree model (nodes, navigation, expanding, sorting, selection,
// keyboard, options) have in common: the core declarations and the names of the state and
// option sets they test, unqualified. Included by those .cpp files only, never by a header.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "controls/tree/Arbolith.Core.h"
#include "controls/tree/Arbolith.Platform.h"

namespace orv::arbolith {

using enum TVetraNodeState;
using enum TVetraNodeInitState;
using enum TVetraTreeState;
using enum TChangeReason;
using enum TVTPaintOption;
using enum TVTAutoOption;
using enum TVTSelectionOption;
using enum TVTMiscOption;

}  // namespace orv::arbolith

#pragma once
// The parameter description sent to the page after every completed load:
// {"id":"params","params":[...]}, compact, keys in ascending order.

#include "bridge/EditorDelegate.h"

#include <string>

std::string BuildParamDescription(const EditorDelegate& delegate);

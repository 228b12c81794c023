#pragma once
// The letter-to-sound rules that ship with the editor, built into the tool so that it speaks
// without any file beside it.
#include <string_view>

std::string_view shippedRules();

#pragma once
// The letter-to-sound rules that ship with the editor (resources/TTSRules.txt, built in), for
// users without a rules file of their own.
#include <string_view>

[[nodiscard]] std::string_view shippedRulesText();

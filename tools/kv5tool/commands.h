#pragma once
// The subcommands of kv5tool. Each takes the words after its own name.
#include "commandline.h"

#include <span>
#include <string>

int runSyx(std::span<const std::string> args, CommandContext& context);
int runUnsyx(std::span<const std::string> args, CommandContext& context);
int runPreset(std::span<const std::string> args, CommandContext& context);
int runMap(std::span<const std::string> args, CommandContext& context);
int runSay(std::span<const std::string> args, CommandContext& context);

// Shared by the firmware and map commands: the firmware type from "--type N", with its name.
[[nodiscard]] std::string firmwareTypeName(int type);

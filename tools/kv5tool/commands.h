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
int runPorts(std::span<const std::string> args, CommandContext& context);
int runSend(std::span<const std::string> args, CommandContext& context);
int runFlash(std::span<const std::string> args, CommandContext& context);

enum class Param : int;

// "3 (Version 2.5)": a firmware type with its name in the editor's firmware list.
[[nodiscard]] std::string firmwareTypeName(int type);
// The name of a sound parameter, as in the preset table ("AdsrAttack").
[[nodiscard]] std::string paramName(Param p);

#pragma once

// Shared pieces of the loopback switcher's tests: a started switcher and framed commands.

#include "LoopbackSwitcher.h"
#include "LoopbackSwitcherTestClient.h"

#include <gtest/gtest.h>

#include <memory>

inline switcher::LoopbackSwitcherOptions quietOptions(switcher::LoopbackSwitcherOptions options = {}) {
  options.logDrops = false;
  return options;
}

// A switcher on a free port, started.
inline std::unique_ptr<switcher::LoopbackSwitcher> startedSwitcher(switcher::LoopbackSwitcherOptions options = {}) {
  auto s = std::make_unique<switcher::LoopbackSwitcher>(quietOptions(std::move(options)));
  std::string error;
  EXPECT_TRUE(s->start(&error)) << error;
  EXPECT_NE(s->port(), 0);
  return s;
}

// One payload of framed commands.
template <class... Command>
std::vector<uint8_t> framed(const Command&... command) {
  std::vector<uint8_t> payload;
  (switcher::appendCommand(payload, Command::kName, command.encode(switcher::kDefaultProtocolVersion)), ...);
  return payload;
}

inline std::vector<std::string> commandNames(const std::vector<ReceivedCommand>& commands) {
  std::vector<std::string> names;
  for (const auto& c : commands) names.push_back(c.name);
  return names;
}

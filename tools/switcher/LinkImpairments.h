#pragma once

// Faults put on a link on request: packets lost, doubled, or held back and sent after the next.

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <utility>

namespace switcher {

struct LinkImpairmentSettings {
  double loss = 0;       // probability that a packet is dropped
  double duplicate = 0;  // probability that a packet goes twice
  double reorder = 0;    // probability that a packet is held back until the next one has gone
  uint32_t seed = 1;
  bool any() const { return loss > 0 || duplicate > 0 || reorder > 0; }
};

// One direction of a link. Not thread-safe: the owner serialises calls.
template <class Packet>
class LinkImpairments {
 public:
  using Deliver = std::function<void(const Packet&)>;

  explicit LinkImpairments(const LinkImpairmentSettings& settings = {}) : settings_(settings), random_(settings.seed) {}

  void setSettings(const LinkImpairmentSettings& settings) {
    settings_ = settings;
    random_.seed(settings.seed);
  }

  // Passes `packet` through the faults; `deliver` gets what goes through, in the order it goes.
  void pass(Packet packet, const Deliver& deliver) {
    if (!settings_.any() && !held_) {
      deliver(packet);
      return;
    }
    if (chance(settings_.loss)) return;
    if (!held_ && chance(settings_.reorder)) {
      held_ = std::move(packet);
      return;
    }
    deliver(packet);
    if (chance(settings_.duplicate)) deliver(packet);
    flush(deliver);
  }

  // Lets a held-back packet go.
  void flush(const Deliver& deliver) {
    if (!held_) return;
    Packet held = std::move(*held_);
    held_.reset();
    deliver(held);
  }
  void discard() { held_.reset(); }

 private:
  bool chance(double probability) {
    if (probability <= 0) return false;
    if (probability >= 1) return true;
    return std::uniform_real_distribution<double>(0, 1)(random_) < probability;
  }

  LinkImpairmentSettings settings_;
  std::mt19937 random_;
  std::optional<Packet> held_;
};

}  // namespace switcher

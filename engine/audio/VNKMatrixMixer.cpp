/*
 * Mixes from a flat list of routes, so that mix need not walk the whole gain matrix for each
 * block. Every level change ends in updateRoutes, which folds the four gains of a path into one
 * product and keeps it when it is not zero. Nothing here locks, so levels must not change while
 * mix runs.
 */
#include "VNKMatrixMixer.h"

#include <algorithm>
#include <cstring>

// The route list starts empty, in step with the zero levels, so mixing before any gain is set
// gives silence.
VNKMatrixMixer::VNKMatrixMixer(uint32_t inputChannels, uint32_t outputChannels)
    : inputs_(inputChannels),
      outputs_(outputChannels),
      levels_(size_t(inputChannels + 1) * size_t(outputChannels + 1), 0.0f) {}

bool VNKMatrixMixer::setLevels(std::span<const float> levels) {
  if (levels.size() != levels_.size()) return false;
  std::copy(levels.begin(), levels.end(), levels_.begin());
  updateRoutes();
  return true;
}

float VNKMatrixMixer::level(uint32_t row, uint32_t column) const {
  if (row > inputs_ || column > outputs_) return 0.0f;
  // With 2 outputs a row spans 3 levels, so row 1, column 2 is element 1 * 3 + 2 = 5.
  return levels_[size_t(row) * (outputs_ + 1) + column];
}

void VNKMatrixMixer::setLevel(uint32_t row, uint32_t column, float value) {
  if (row > inputs_ || column > outputs_) return;
  levels_[size_t(row) * (outputs_ + 1) + column] = value;
  updateRoutes();
}

void VNKMatrixMixer::setCrosspointGain(uint32_t input, uint32_t output, float gain) {
  if (input < inputs_ && output < outputs_) setLevel(input, output, gain);
}

void VNKMatrixMixer::setInputGain(uint32_t input, float gain) {
  if (input < inputs_) setLevel(input, outputs_, gain);
}

void VNKMatrixMixer::setOutputGain(uint32_t output, float gain) {
  if (output < outputs_) setLevel(inputs_, output, gain);
}

void VNKMatrixMixer::updateRoutes() {
  routes_.clear();
  const float master = masterGain();
  // The output loop must stay outermost, as mix relies on that order to pass through the list
  // once. Master 0.5, output gain 1, input gain 0.5 and crosspoint 1 give a route of 0.25.
  for (uint32_t o = 0; o < outputs_; ++o) {
    const float out = master * outputGain(o);
    for (uint32_t i = 0; i < inputs_; ++i) {
      const float gain = out * inputGain(i) * crosspointGain(i, o);
      if (gain != 0.0f) routes_.push_back(Route{i, o, gain});
    }
  }
}

void VNKMatrixMixer::mix(std::span<const float* const> inputs, std::span<float* const> outputs, uint32_t frames) const {
  const uint32_t outputCount = std::min<uint32_t>(outputs_, uint32_t(outputs.size()));
  size_t route = 0;
  for (uint32_t o = 0; o < outputCount; ++o) {
    float* __restrict out = outputs[o];
    bool written = false;
    // The first usable route overwrites the output and later ones add to it, so callers need not
    // clear it.
    for (; route < routes_.size() && routes_[route].output == o; ++route) {
      const Route& r = routes_[route];
      const float* __restrict in = r.input < inputs.size() ? inputs[r.input] : nullptr;
      if (!in || !out) continue;
      const float gain = r.gain;
      if (written) {
        for (uint32_t n = 0; n < frames; ++n) out[n] += gain * in[n];
      } else {
        for (uint32_t n = 0; n < frames; ++n) out[n] = gain * in[n];
        written = true;
      }
    }
    if (!written && out) std::memset(out, 0, size_t(frames) * sizeof(float));
  }
  for (uint32_t o = outputCount; o < outputs.size(); ++o) {
    if (outputs[o]) std::memset(outputs[o], 0, size_t(frames) * sizeof(float));
  }
}

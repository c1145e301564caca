#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Mixes I non-interleaved float input channels into O output channels through a gain matrix of
// (I + 1) × (O + 1) levels, row-major: (i, o) the crosspoint from input channel i to output
// channel o, (i, O) the gain of input channel i, (I, o) the gain of output channel o, (I, O) the
// master gain. Output o = master × gain(o) × Σ gain(i) × crosspoint(i, o) × input i. Every level
// starts at 0.
class VNKMatrixMixer {
 public:
  VNKMatrixMixer(uint32_t inputChannels, uint32_t outputChannels);

  uint32_t numberOfInputChannels() const { return inputs_; }
  uint32_t numberOfOutputChannels() const { return outputs_; }

  const std::vector<float>& levels() const { return levels_; }
  // False, and nothing changes, unless exactly (I + 1) × (O + 1) levels are given.
  bool setLevels(std::span<const float> levels);
  // Rows 0..I, columns 0..O; out of range reads 0 and writes nothing.
  float level(uint32_t row, uint32_t column) const;
  void setLevel(uint32_t row, uint32_t column, float value);

  float crosspointGain(uint32_t input, uint32_t output) const { return level(input, output); }
  void setCrosspointGain(uint32_t input, uint32_t output, float gain);
  float inputGain(uint32_t input) const { return level(input, outputs_); }
  void setInputGain(uint32_t input, float gain);
  float outputGain(uint32_t output) const { return level(inputs_, output); }
  void setOutputGain(uint32_t output, float gain);
  float masterGain() const { return level(inputs_, outputs_); }
  void setMasterGain(float gain) { setLevel(inputs_, outputs_, gain); }

  // `frames` frames from one pointer per input channel (null: silence) into one per output channel
  // (null: not wanted). The inputs may not overlap the outputs.
  void mix(std::span<const float* const> inputs, std::span<float* const> outputs, uint32_t frames) const;

 private:
  // One non-zero path of the whole matrix: its effective gain.
  struct Route {
    uint32_t input;
    uint32_t output;
    float gain;
  };
  void updateRoutes();

  uint32_t inputs_;
  uint32_t outputs_;
  std::vector<float> levels_;
  std::vector<Route> routes_;  // by output channel, then input channel
};

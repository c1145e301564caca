// The matrix mixer against its formula: output o = master × gain(o) × Σ gain(i) × crosspoint(i, o) × input i.
#include "VNKMatrixMixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kFrames = 64;

// Channel i of the inputs holds (i + 1) × (n + 1) / 1024 in frame n.
std::vector<std::vector<float>> rampInputs(uint32_t channels) {
  std::vector<std::vector<float>> inputs(channels, std::vector<float>(kFrames));
  for (uint32_t i = 0; i < channels; ++i) {
    // The largest value, 3 × 64 / 1024, and all the others are exact in a float, so tests with
    // unit gains can compare samples with EXPECT_EQ.
    for (uint32_t n = 0; n < kFrames; ++n) inputs[i][n] = float(i + 1) * float(n + 1) / 1024.0f;
  }
  return inputs;
}

std::vector<std::vector<float>> mixed(const VNKMatrixMixer& mixer, const std::vector<std::vector<float>>& inputs) {
  std::vector<const float*> in;
  for (const auto& channel : inputs) in.push_back(channel.data());
  // The 99 is above every ramp value, so a sample that mix leaves unwritten shows up in the
  // comparison. All the channels exist before their pointers are taken; resizing one later could
  // leave its pointer dangling.
  std::vector<std::vector<float>> outputs(mixer.numberOfOutputChannels(), std::vector<float>(kFrames, 99.0f));
  std::vector<float*> out;
  for (auto& channel : outputs) out.push_back(channel.data());
  mixer.mix(in, out, kFrames);
  return outputs;
}

TEST(MatrixMixer, EveryLevelStartsAtZeroSoTheMixIsSilent) {
  VNKMatrixMixer mixer(3, 2);
  // The level table has one row more than the inputs and one column more than the outputs, hence 4
  // × 3 for this mixer.
  EXPECT_EQ(mixer.levels(), std::vector<float>(4 * 3, 0.0f));
  for (const auto& channel : mixed(mixer, rampInputs(3))) EXPECT_EQ(channel, std::vector<float>(kFrames, 0.0f));
}

TEST(MatrixMixer, EachOutputIsTheWeightedSumOfItsCrosspoints) {
  VNKMatrixMixer mixer(3, 2);
  mixer.setMasterGain(0.5f);
  mixer.setOutputGain(0, 2.0f);
  mixer.setOutputGain(1, 1.0f);
  mixer.setInputGain(0, 1.0f);
  mixer.setInputGain(1, 0.25f);
  mixer.setInputGain(2, 1.0f);
  mixer.setCrosspointGain(0, 0, 1.0f);
  mixer.setCrosspointGain(1, 0, 1.0f);
  mixer.setCrosspointGain(2, 1, 0.5f);
  // Input 0 to output 1 is never set and stays at zero, so output 1 hears input 2 alone.
  mixer.setCrosspointGain(1, 1, 0.0f);
  const auto inputs = rampInputs(3);
  const auto outputs = mixed(mixer, inputs);
  for (uint32_t n = 0; n < kFrames; ++n) {
    // In frame 0 the inputs are 1/1024 and 2/1024, which gives 1 × (1 + 0.25 × 2) / 1024 =
    // 1.5/1024.
    EXPECT_FLOAT_EQ(outputs[0][n], 0.5f * 2.0f * (inputs[0][n] + 0.25f * inputs[1][n])) << n;
    EXPECT_FLOAT_EQ(outputs[1][n], 0.5f * 1.0f * 0.5f * inputs[2][n]) << n;
  }
}

TEST(MatrixMixer, LevelsAreRowMajorWithTheGainsInTheLastRowAndColumn) {
  VNKMatrixMixer mixer(2, 3);
  // Two inputs and three outputs make 3 rows of 4 columns, and a level sits at row × 4 + column:
  // the master is at 2 × 4 + 3 = 11, the last element.
  std::vector<float> levels(3 * 4, 0.0f);
  levels[0 * 4 + 2] = 1.0f;  // input 0 to output 2
  levels[0 * 4 + 3] = 0.5f;  // gain of input 0
  levels[2 * 4 + 2] = 4.0f;  // gain of output 2
  levels[2 * 4 + 3] = 1.0f;  // master
  ASSERT_TRUE(mixer.setLevels(levels));
  EXPECT_EQ(mixer.crosspointGain(0, 2), 1.0f);
  EXPECT_EQ(mixer.inputGain(0), 0.5f);
  EXPECT_EQ(mixer.outputGain(2), 4.0f);
  EXPECT_EQ(mixer.masterGain(), 1.0f);
  const auto inputs = rampInputs(2);
  const auto outputs = mixed(mixer, inputs);
  for (uint32_t n = 0; n < kFrames; ++n) {
    EXPECT_EQ(outputs[0][n], 0.0f);
    EXPECT_EQ(outputs[1][n], 0.0f);
    // Master 1 × output gain 4 × input gain 0.5 × crosspoint 1 gives the factor 2.
    EXPECT_FLOAT_EQ(outputs[2][n], 2.0f * inputs[0][n]);
  }
}

TEST(MatrixMixer, RefusesLevelsOfTheWrongCountAndIgnoresOutOfRange) {
  VNKMatrixMixer mixer(2, 2);
  mixer.setMasterGain(1.0f);
  // A 2 by 2 mixer takes 3 × 3 = 9 levels, so 8 are refused.
  EXPECT_FALSE(mixer.setLevels(std::vector<float>(8, 1.0f)));
  EXPECT_EQ(mixer.masterGain(), 1.0f);
  mixer.setCrosspointGain(2, 0, 1.0f);  // row 2 is the output gains, not an input
  mixer.setInputGain(5, 1.0f);
  // Still zero, so neither the refused list of ones nor the crosspoint call on row 2 reached this
  // gain.
  EXPECT_EQ(mixer.outputGain(0), 0.0f);
  EXPECT_EQ(mixer.level(9, 9), 0.0f);
}

TEST(MatrixMixer, AMissingInputIsSilenceAndSurplusOutputsAreCleared) {
  VNKMatrixMixer mixer(2, 1);
  mixer.setMasterGain(1.0f);
  mixer.setOutputGain(0, 1.0f);
  for (uint32_t i = 0; i < 2; ++i) {
    mixer.setInputGain(i, 1.0f);
    mixer.setCrosspointGain(i, 0, 1.0f);
  }
  const auto inputs = rampInputs(2);
  // Input 0 has its gains open, so only the null pointer keeps it out of the sum.
  const float* in[] = {nullptr, inputs[1].data()};
  std::vector<float> first(kFrames, 99.0f), extra(kFrames, 99.0f);
  // Two buffers for a mixer with one output: the second has no column in the matrix.
  float* out[] = {first.data(), extra.data()};
  mixer.mix(in, out, kFrames);
  EXPECT_EQ(first, inputs[1]);
  EXPECT_EQ(extra, std::vector<float>(kFrames, 0.0f));
}

}  // namespace

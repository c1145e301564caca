/*
 * Keeps the last known 32-bit line word of one box and turns changes in it into delegate calls.
 * Reports from the box enter through inputReport, which hands the input and output parts to
 * separate handlers. Writes build a full word from the stored one, send it and pass it through the
 * same output handler, so a change is reported whether it came from the box or from here. A clear
 * bit means an active line throughout, and the two report words are equal again after each update.
 */
#include "GPIDeviceController.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

constexpr uint32_t kInputBits = 0x00FFFFFFu;
constexpr uint32_t kOutputBits = 0xFF000000u;
// Output j is bit 24 + j, so outputs 0 to 7 take bits 24 to 31.
constexpr int32_t kFirstOutputBit = 24;

// Fills in only the functions the caller left empty; the rest of the class calls both without
// testing them.
GPIDeviceControllerEnvironment withDefaults(GPIDeviceControllerEnvironment environment) {
  if (!environment.performAfterDelay) {
    environment.performAfterDelay = [](std::chrono::milliseconds delay, std::function<void()> block) {
      // The application object is the timer's context, so the block runs in that object's thread
      // and is dropped if the object is destroyed first.
      QTimer::singleShot(delay, QCoreApplication::instance(), std::move(block));
    };
  }
  if (!environment.console) {
    environment.console = [](const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); };
  }
  return environment;
}

// The remainder keeps the shift below 32, as a larger shift would be undefined; index 33 gives bit
// 1.
uint32_t bitMask(int32_t index) { return 1u << (static_cast<uint32_t>(index) % 32u); }

}  // namespace

struct GPIDeviceController::State {
  std::shared_ptr<GpiDeviceIo> deviceRef;
  QString serialNumber;
  // The word that the next change is compared with.
  uint32_t oldReportValue = 0xFFFFFFFFu;
  // All lines inactive until the box tells otherwise: a write before the first good read must
  // not drive the other outputs active.
  uint32_t newReportValue = 0xFFFFFFFFu;
  // Pulses begun but not yet ended; while it is not 0, inputReport leaves the output bits alone.
  int8_t pulseCounter = 0;
  std::vector<std::unique_ptr<GPIControllerInput>> inputs;
  std::vector<std::unique_ptr<GPIControllerOutput>> outputs;
  // Not owned; whoever sets it must clear it before the receiver goes away.
  GPIDeviceController_Delegate* delegate = nullptr;
  GPIDeviceControllerEnvironment environment;
};

std::shared_ptr<GPIDeviceController> GPIDeviceController::initWithDeviceRef(std::shared_ptr<GpiDeviceIo> deviceRef,
                                                                            const QString& serialNumber,
                                                                            GPIDeviceControllerEnvironment environment) {
  std::shared_ptr<GPIDeviceController> controller(
      new GPIDeviceController(std::move(deviceRef), serialNumber, withDefaults(std::move(environment))));
  // Opening waits until the shared pointer exists, since weak_from_this() would give an empty
  // pointer inside the constructor.
  controller->open();
  return controller;
}

GPIDeviceController::GPIDeviceController(std::shared_ptr<GpiDeviceIo> deviceRef, const QString& serialNumber,
                                         GPIDeviceControllerEnvironment environment)
    : state_(std::make_unique<State>()) {
  state_->serialNumber = serialNumber;
  state_->environment = std::move(environment);
  // The line objects keep a plain pointer to this controller, which owns them, so they must not be
  // used after it.
  for (int32_t i = 0; i < kOutputCount; ++i) state_->outputs.push_back(std::make_unique<GPIControllerOutput>(this, i));
  for (int32_t i = 0; i < kInputCount; ++i) state_->inputs.push_back(std::make_unique<GPIControllerInput>(this, i));
  state_->deviceRef = std::move(deviceRef);
}

void GPIDeviceController::open() {
  auto& device = state_->deviceRef;
  if (!device) return;
  // When opening fails the controller still exists, but has no report handler and keeps its
  // all-inactive word.
  const int result = device->open();
  if (result != 0) {
    state_->environment.console(QString::asprintf("Error opening Tallyvox device (%i)", result));
    return;
  }
  // The handler holds only a weak pointer: a strong one would form a cycle through the device and
  // keep the controller from being destroyed. A report that comes too late is dropped.
  std::weak_ptr<GPIDeviceController> weak = weak_from_this();
  device->setInputReportHandler([weak](uint32_t word) {
    if (auto self = weak.lock()) self->inputReport(word);
  });
  // Fetches the present line states at once instead of waiting for a change. Without a word the
  // lines stay inactive.
  if (const auto word = device->readInputReport()) {
    deviceInputsDidChangeValue(*word);
    deviceOutputsDidChangeValue(*word, true);
  }
}

GPIDeviceController::~GPIDeviceController() {
  if (auto& device = state_->deviceRef) {
    // The handler is taken off before closing, so that closing cannot deliver a report to a
    // controller being destroyed.
    device->setInputReportHandler({});
    device->close();
  }
}

const std::shared_ptr<GpiDeviceIo>& GPIDeviceController::deviceRef() const { return state_->deviceRef; }
QString GPIDeviceController::serialNumber() const { return state_->serialNumber; }
uint32_t GPIDeviceController::oldReportValue() const { return state_->oldReportValue; }
uint32_t GPIDeviceController::newReportValue() const { return state_->newReportValue; }
int8_t GPIDeviceController::pulseCounter() const { return state_->pulseCounter; }
const std::vector<std::unique_ptr<GPIControllerInput>>& GPIDeviceController::inputs() const { return state_->inputs; }
const std::vector<std::unique_ptr<GPIControllerOutput>>& GPIDeviceController::outputs() const { return state_->outputs; }
GPIDeviceController_Delegate* GPIDeviceController::delegate() const { return state_->delegate; }
void GPIDeviceController::setDelegate(GPIDeviceController_Delegate* delegate) { state_->delegate = delegate; }

bool GPIDeviceController::getInputStateAtIndex(int32_t index) const {
  return bitValueAtIndex(index, state_->newReportValue);
}

bool GPIDeviceController::getOutputStateAtIndex(int32_t index) const {
  return bitValueAtIndex(kFirstOutputBit + index, state_->newReportValue);
}

// Changes one output and resends the others as stored. From 0xFFFFFFFF, making output 2 active
// clears bit 26 and sends 0xFBFFFFFF.
void GPIDeviceController::setOutputState(bool active, int32_t atIndex) {
  uint32_t word = state_->newReportValue;
  if (active)
    clearBitAtIndex(kFirstOutputBit + atIndex, &word);
  else
    setBitAtIndex(kFirstOutputBit + atIndex, &word);
  // Input lines go out as ones, the inactive level. The stored input states are not touched,
  // because the output handler masks these bits away.
  word |= kInputBits;
  const int16_t result = setIOWarriorCurrentValues(word);
  if (result != 0) state_->environment.console(QString::asprintf("Cannot write to Tallyvox (%i)", int(result)));
}

// The word becomes the stored output state, and is reported, whatever the write returned. Without
// a device the result is -1.
int16_t GPIDeviceController::setIOWarriorCurrentValues(uint32_t word) {
  const int code = state_->deviceRef ? state_->deviceRef->writeOutputReport(word) : -1;
  deviceOutputsDidChangeValue(word, true);
  // Keeps the low 16 bits as a signed number, so -1 becomes 0xFFFF and comes back as -1.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(code) & 0xFFFFu));
}

// Inverts the output for 200 ms, so an active output goes inactive for that time. The controller
// must be held by a shared pointer, or shared_from_this() throws.
void GPIDeviceController::pulseOutputAtIndex(int32_t index) {
  beginPulseOutputAtIndex(index);
  // The pending end holds the controller, so it runs even after the box has gone.
  state_->environment.performAfterDelay(kPulseDuration,
                                        [self = shared_from_this(), index] { self->endPulseOutputAtIndex(index); });
}

void GPIDeviceController::beginPulseOutputAtIndex(int32_t index) {
  // Raised before the write, so a report that the write brings about already finds the pulse under
  // way.
  ++state_->pulseCounter;
  setOutputState(!getOutputStateAtIndex(index), index);
}

void GPIDeviceController::endPulseOutputAtIndex(int32_t index) {
  --state_->pulseCounter;
  // Inverts the stored state instead of restoring a saved one, which is why reports must not
  // change the output bits during a pulse.
  setOutputState(!getOutputStateAtIndex(index), index);
}

void GPIDeviceController::deviceInputsDidChangeValue(uint32_t word) {
  const uint32_t before = state_->oldReportValue;
  // Only the 24 low bits are taken from the word; the outputs keep their stored state.
  state_->newReportValue = (state_->newReportValue & kOutputBits) | (word & kInputBits);
  const uint32_t now = state_->newReportValue;
  // Stored before reporting, so a delegate that writes the box meanwhile compares with this word.
  state_->oldReportValue = now;
  for (int32_t i = 0; i < kInputCount; ++i) {
    const bool state = bitValueAtIndex(i, now);
    if (state == bitValueAtIndex(i, before)) continue;
    // Read anew for each line, since a delegate may replace or remove itself during a call.
    if (auto* delegate = state_->delegate)
      delegate->GPIDeviceWithSerialNumberInputAtIndexDidChangeStateTo(state_->serialNumber, i, state);
  }
}

// The counterpart for the 8 high bits. With `updateUI` false the word is stored, but the changes
// are reported to no one.
void GPIDeviceController::deviceOutputsDidChangeValue(uint32_t word, bool updateUI) {
  const uint32_t before = state_->oldReportValue;
  state_->newReportValue = (state_->newReportValue & kInputBits) | (word & kOutputBits);
  const uint32_t now = state_->newReportValue;
  state_->oldReportValue = now;
  if (!updateUI) return;
  for (int32_t j = 0; j < kOutputCount; ++j) {
    const bool state = bitValueAtIndex(kFirstOutputBit + j, now);
    if (state == bitValueAtIndex(kFirstOutputBit + j, before)) continue;
    if (auto* delegate = state_->delegate)
      delegate->GPIDeviceWithSerialNumberOutputAtIndexDidChangeStateTo(state_->serialNumber, j, state);
  }
}

void GPIDeviceController::inputReport(uint32_t word) {
  // The exclusive or marks the lines that differ. From 0xFFFFFFFF, the word 0xFFFFFFFE differs in
  // bit 0 only, so input 0 is reported active and the outputs are not looked at.
  const uint32_t old = state_->oldReportValue;
  const uint32_t difference = word ^ old;
  if (difference & kInputBits) deviceInputsDidChangeValue(word);
  // A difference of at least 0x01000000 means that some output bit changed. During a pulse it is
  // ignored: a report still carrying the earlier output state would make the pulse's end invert
  // the wrong value.
  if (difference >= 0x01000000u && state_->pulseCounter == 0) deviceOutputsDidChangeValue(word, true);
}

void GPIDeviceController::setBitAtIndex(int32_t index, uint32_t* inWord) { *inWord |= bitMask(index); }
void GPIDeviceController::clearBitAtIndex(int32_t index, uint32_t* inWord) { *inWord &= ~bitMask(index); }
// True means active, that is, a clear bit; setBitAtIndex therefore turns a line off and
// clearBitAtIndex turns it on.
bool GPIDeviceController::bitValueAtIndex(int32_t index, uint32_t inWord) { return (inWord & bitMask(index)) == 0; }

QVariantMap GPIDeviceController::JSONDescription() const {
  return {{"serial_number", state_->serialNumber},
          {"input_count", int(state_->inputs.size())},
          {"output_count", int(state_->outputs.size())}};
}

QVariantList GPIDeviceController::JSONInputs() const {
  QVariantList list;
  for (const auto& input : state_->inputs) list.append(JSONInputAtIndex(input->index()));
  return list;
}

QVariantMap GPIDeviceController::JSONInputAtIndex(int32_t index) const {
  return {{"index", index}, {"state", getInputStateAtIndex(index)}};
}

QVariantList GPIDeviceController::JSONOutputs() const {
  QVariantList list;
  for (const auto& output : state_->outputs) list.append(JSONOutputAtIndex(output->index()));
  return list;
}

QVariantMap GPIDeviceController::JSONOutputAtIndex(int32_t index) const {
  return {{"index", index}, {"state", getOutputStateAtIndex(index)}};
}

// Gathers all entries into one word and writes once, so the outputs change together. Outputs not
// named keep their state, and for a repeated index the last entry counts. From 0xFFFFFFFF, turning
// on outputs 0 and 1 sends 0xFCFFFFFF.
void GPIDeviceController::setOutputStatesTo(const QVariantList& states) {
  uint32_t word = state_->newReportValue;
  for (const auto& entry : states) {
    const QVariantMap map = entry.toMap();
    // An incomplete entry is skipped, as a missing index would otherwise read as 0 and switch the
    // first output.
    if (!map.contains("index") || !map.contains("state")) continue;
    const int32_t index = map.value("index").toInt();
    if (map.value("state").toBool())
      clearBitAtIndex(kFirstOutputBit + index, &word);
    else
      setBitAtIndex(kFirstOutputBit + index, &word);
  }
  word |= kInputBits;
  setIOWarriorCurrentValues(word);
}

bool GPIControllerInput::state() const { return controller_->getInputStateAtIndex(index_); }

bool GPIControllerOutput::state() const { return controller_->getOutputStateAtIndex(index_); }
void GPIControllerOutput::setState(bool active) { controller_->setOutputState(active, index_); }
// Returns at once; the second half of the pulse comes later through performAfterDelay.
void GPIControllerOutput::handlePulseCommand() { controller_->pulseOutputAtIndex(index_); }

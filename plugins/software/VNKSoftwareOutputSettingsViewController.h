#pragma once

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <mutex>
#include <optional>

#include "VNKSoftwareOutputSettingsView.h"
#include "VNKVideoOutputSettingsViewController.h"

class VNKVideoOutput;

// The software output's settings editor: the display mode, buffer format, channel count and bit
// depth the operator chose, over those of the output. Choices stay here until the player applies
// them (the output's settings then change and are shown again) or they are reverted; a value not
// chosen is the output's own. The view is made
// on first use, where widgets can be made. Edited on the main thread; read from any.
class VNKSoftwareOutputSettingsViewController : public VNKVideoOutputSettingsViewController,
                                                public VNKSoftwareOutputSettingsForm {
 public:
  // `output` owns this editor and outlives it.
  explicit VNKSoftwareOutputSettingsViewController(const VNKVideoOutput& output);
  ~VNKSoftwareOutputSettingsViewController() override;

  QObject* view() override;
  void updateSettingsAndReflectInUI() override;
  void setAllowsSettingsEdition(bool allowsSettingsEdition) override;
  bool areSettingsDirty() const override;
  // The output's settings with the edited values in place of its own.
  std::optional<QVariantMap> settingsDictionary() const override;

  QStringList displayModeNames() const override;
  QStringList bufferFormatNames() const override;
  QList<quint64> numberOfChannelsChoices() const override;
  QList<quint64> bitsPerChannelChoices() const override;
  QString displayModeName() const override;
  QString bufferFormatName() const override;
  quint64 numberOfChannels() const override;
  quint64 bitsPerChannel() const override;
  bool allowsSettingsEdition() const override;
  // Choices outside the output's are ignored.
  void chooseDisplayModeName(const QString& name) override;
  void chooseBufferFormatName(const QString& name) override;
  void chooseNumberOfChannels(quint64 channels) override;
  void chooseBitsPerChannel(quint64 bits) override;

 private:
  struct Choices {
    std::optional<QString> displayModeName;
    std::optional<uint32_t> bufferFormat;
    std::optional<quint64> numberOfChannels;
    std::optional<quint64> bitsPerChannel;
  };
  QString outputDisplayModeName() const;
  Choices choices() const;
  void reflect();

  const VNKVideoOutput& output_;
  mutable std::mutex mutex_;  // guards the two below
  Choices chosen_;
  bool allowsSettingsEdition_ = true;
  QPointer<VNKSoftwareOutputSettingsView> view_;
};

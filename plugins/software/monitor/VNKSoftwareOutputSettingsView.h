#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;

// What the software output's settings view shows and edits: the choices, the values shown and
// whether they may be edited. The view reads it whenever told to reflect it. Main thread.
class VNKSoftwareOutputSettingsForm {
 public:
  virtual ~VNKSoftwareOutputSettingsForm() = default;
  virtual QStringList displayModeNames() const = 0;
  virtual QStringList bufferFormatNames() const = 0;
  virtual QList<quint64> numberOfChannelsChoices() const = 0;
  virtual QList<quint64> bitsPerChannelChoices() const = 0;
  virtual QString displayModeName() const = 0;
  virtual QString bufferFormatName() const = 0;
  virtual quint64 numberOfChannels() const = 0;
  virtual quint64 bitsPerChannel() const = 0;
  virtual bool allowsSettingsEdition() const = 0;
  // The operator's choices.
  virtual void chooseDisplayModeName(const QString& name) = 0;
  virtual void chooseBufferFormatName(const QString& name) = 0;
  virtual void chooseNumberOfChannels(quint64 channels) = 0;
  virtual void chooseBitsPerChannel(quint64 bits) = 0;
};

// The settings view of the software output: display mode, buffer format, audio channels and bits
// per channel, each a pop-up. Thin: it shows the form and hands the operator's choices to it.
class VNKSoftwareOutputSettingsView : public QWidget {
  Q_OBJECT

 public:
  // Null where no widget can be made (no QApplication: tests and tools without widgets).
  static VNKSoftwareOutputSettingsView* make(VNKSoftwareOutputSettingsForm& form);

  explicit VNKSoftwareOutputSettingsView(VNKSoftwareOutputSettingsForm& form, QWidget* parent = nullptr);

  // Reads the form again.
  void reflect();

  QComboBox* displayModePopUpButton() const { return modes_; }
  QComboBox* bufferFormatPopUpButton() const { return formats_; }
  QComboBox* numberOfChannelsPopUpButton() const { return channels_; }
  QComboBox* bitsPerChannelPopUpButton() const { return bits_; }

 private:
  VNKSoftwareOutputSettingsForm& form_;
  QComboBox* modes_ = nullptr;
  QComboBox* formats_ = nullptr;
  QComboBox* channels_ = nullptr;
  QComboBox* bits_ = nullptr;
};

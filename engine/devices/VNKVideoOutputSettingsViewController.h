#pragma once

#include <QVariantMap>

#include <optional>

class QObject;

// The settings editor of one output, made by the output's implementation. The view is whatever
// the interface layer shows for it (a widget there); the output only forwards to this object.
class VNKVideoOutputSettingsViewController {
 public:
  virtual ~VNKVideoOutputSettingsViewController() = default;

  // Null when there is nothing to show.
  virtual QObject* view() = 0;
  // Takes the output's current settings and shows them.
  virtual void updateSettingsAndReflectInUI() = 0;
  virtual void setAllowsSettingsEdition(bool allowsSettingsEdition) = 0;
  // Edited but not applied yet.
  virtual bool areSettingsDirty() const = 0;
  // The settings as shown, in the form of an output settings dictionary; empty when there are none.
  virtual std::optional<QVariantMap> settingsDictionary() const = 0;

 protected:
  VNKVideoOutputSettingsViewController() = default;
  VNKVideoOutputSettingsViewController(const VNKVideoOutputSettingsViewController&) = default;
  VNKVideoOutputSettingsViewController& operator=(const VNKVideoOutputSettingsViewController&) = default;
};
